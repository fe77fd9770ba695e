#!/usr/bin/env bash
# Every installed header compiles on its own in a program outside the tree, with nothing but
# what the installed package hands on: once through find_package(veldar), once through
# pkg-config, each time with every library that offers the header.
#   check-headers.sh <build dir> <source dir>
set -euo pipefail
# shellcheck source=fresh-prefix.sh
source "$(dirname "$0")/fresh-prefix.sh"

# The utility libraries' headers come from utillib/, the control library's from controls/.
libraries_of() {
  if [ -f "$src/utillib/$1" ]; then echo "L02 L01"; else echo "C01"; fi
}

mkdir -p "$work/cmake" "$work/pc"
count=0
for header in "$prefix"/include/veldar/*.h; do
  name=$(basename "$header")
  for lib in $(libraries_of "$name"); do
    mkdir -p "$work/cmake/$lib"
    printf '#include <%s>\n' "$name" > "$work/cmake/$lib/${name%.h}.cpp"
    printf '%s %s\n' "$lib" "$name" >> "$work/pc/list"
    count=$((count + 1))
  done
done
[ "$count" -gt 0 ] || { echo "no headers installed"; exit 1; }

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

# pkg-config alone: no -fPIC or include path from the caller, only the language level.
export PKG_CONFIG_PATH=$prefix/lib/pkgconfig
compile() {
  local lib=$1 name=$2
  # shellcheck disable=SC2046
  if ! printf '#include <%s>\n' "$name" | c++ -std=c++20 -fsyntax-only -x c++ - $(pkg-config --cflags "veldar$lib") \
       2>"$PC_WORK/$lib-$name.err"; then
    echo "veldar$lib: $name"; head -5 "$PC_WORK/$lib-$name.err"
    return 1
  fi
}
export -f compile
export PC_WORK=$work/pc
if ! xargs -P 2 -L 1 bash -c 'compile "$@"' _ < "$work/pc/list"; then
  echo "headers: a header does not compile through pkg-config"
  exit 1
fi
echo "headers checked: $count header and library pairs, each through CMake and pkg-config"
