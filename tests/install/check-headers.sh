#!/usr/bin/env bash
# Every installed header compiles on its own in a program outside the tree, with nothing but
# what the installed package hands on: once through find_package(veldar), once through
# pkg-config.
#   check-headers.sh <build dir> <source dir>
set -euo pipefail
# shellcheck source=fresh-prefix.sh
source "$(dirname "$0")/fresh-prefix.sh"

# Each header of the utility libraries alone with veldarL02, those of the control library alone
# with veldarC01; the smaller build's headers, under its own define, together in one file.
mkdir -p "$work/cmake/L02" "$work/cmake/C01" "$work/cmake/L01" "$work/pc"
count=0
: >"$work/cmake/L01/all.cpp"
for header in "$prefix"/include/veldar/*.h; do
  name=$(basename "$header")
  if [ -f "$src/utillib/$name" ]; then lib=L02; else lib=C01; fi
  printf '#include <%s>\n' "$name" > "$work/cmake/$lib/${name%.h}.cpp"
  printf '%s %s\n' "$lib" "${name%.h}.cpp" >> "$work/pc/list"
  [ "$lib" = L02 ] && printf '#include <%s>\n' "$name" >> "$work/cmake/L01/all.cpp"
  count=$((count + 1))
done
[ "$count" -gt 0 ] || { echo "no headers installed"; exit 1; }
echo "L01 all.cpp" >> "$work/pc/list"

cat > "$work/cmake/CMakeLists.txt" <<'CM'
cmake_minimum_required(VERSION 3.25)
project(VeldarHeaders LANGUAGES CXX)
set(CMAKE_CXX_STANDARD 20)
find_package(veldar 5 REQUIRED)
foreach(lib L02 L01 C01)
  file(GLOB sources ${CMAKE_CURRENT_SOURCE_DIR}/${lib}/*.cpp)
  add_library(headers_${lib} OBJECT ${sources})
  target_link_libraries(headers_${lib} PRIVATE veldar::${lib})
endforeach()
CM
cmake -S "$work/cmake" -B "$work/cmake-build" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
if ! cmake --build "$work/cmake-build" -- -k 0 >"$work/cmake.log" 2>&1; then
  grep -E "error|FAILED" "$work/cmake.log" | head -40
  echo "headers: a header does not compile through find_package(veldar)"
  exit 1
fi

# pkg-config alone, with the language level and the position-independent code that Qt asks of
# every program using it (Qt's own pkg-config files leave -fPIC to the program too).
export PKG_CONFIG_PATH=$prefix/lib/pkgconfig
compile() {
  local lib=$1 file=$2
  # shellcheck disable=SC2046
  if ! c++ -std=c++20 -fPIC -fsyntax-only "$CM_SOURCES/$lib/$file" $(pkg-config --cflags "veldar$lib") \
       2>"$PC_WORK/$lib-$file.err"; then
    echo "veldar$lib: $file"; head -5 "$PC_WORK/$lib-$file.err"
    return 1
  fi
}
export -f compile
export PC_WORK=$work/pc CM_SOURCES=$work/cmake
if ! xargs -P 2 -L 1 bash -c 'compile "$@"' _ < "$work/pc/list"; then
  echo "headers: a header does not compile through pkg-config"
  exit 1
fi
echo "headers checked: $count headers, each alone through CMake and pkg-config, and the smaller build's together"
