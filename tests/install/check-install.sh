#!/usr/bin/env bash
# `cmake --install` into a fresh prefix, then two programs outside the tree load the libraries:
# one through find_package(veldar), one through pkg-config. The installed program runs.
#   check-install.sh <build dir> <source dir>
set -euo pipefail
# shellcheck source=fresh-prefix.sh
source "$(dirname "$0")/fresh-prefix.sh"
"$prefix/bin/zendpost" --version | grep -qx "zendpost $(sed -n 's/^project(Zendpost VERSION \([0-9.]*\).*/\1/p' "$src/CMakeLists.txt")"
"$prefix/bin/zendpost" --help | grep -q "man zendpost"
test -f "$prefix/share/man/man1/zendpost.1.gz"
MANPAGER=cat man -l "$prefix/share/man/man1/zendpost.1.gz" | grep -q "SMTP_PassCommand"
# The installed examples read without a problem by the installed program.
mkdir "$work/root"
ZENDPOST_ROOT=$work/root "$prefix/bin/zendpost" check "$prefix"/share/doc/zendpost/examples/*.ini | grep -c ": ok (1 item)$" | grep -qx 5
test -f "$prefix/share/bash-completion/completions/zendpost"

for lib in L02 L01 C01; do
  soname=$(readelf -d "$prefix/lib/libveldar$lib.so" | sed -n 's/.*Library soname: \[\(.*\)\]/\1/p')
  [ "$soname" = "libveldar$lib.so.5" ] || { echo "libveldar$lib: soname '$soname'"; exit 1; }
done

cmake -S "$src/tests/install/consumer" -B "$work/cmake-build" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$work/cmake-build" >/dev/null
LD_LIBRARY_PATH=$prefix/lib "$work/cmake-build/consumer" | tee "$work/cmake.out"
LD_LIBRARY_PATH=$prefix/lib "$work/cmake-build/consumer_l01" | tee -a "$work/cmake.out"
grep -qx "L02: trimmed" "$work/cmake.out"
grep -qx "C01: Text1" "$work/cmake.out"
grep -qx "L01: smaller build" "$work/cmake.out"

export PKG_CONFIG_PATH=$prefix/lib/pkgconfig
pkg-config --exists veldarL02 veldarL01 veldarC01
# shellcheck disable=SC2046
c++ -std=c++20 -fPIC "$src/tests/install/consumer/pkgconfig.cpp" -o "$work/pc-consumer" $(pkg-config --cflags --libs veldarL02)
LD_LIBRARY_PATH=$prefix/lib "$work/pc-consumer" | grep -qx "pkg-config: trimmed"
echo "install checked"
