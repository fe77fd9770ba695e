# Sourced by the install checks with <build dir> <source dir> as arguments: sets $build and
# $src, makes a work folder that goes on exit, and installs the build into $prefix inside it.
build=$(cd "$1" && pwd)
src=$(cd "$2" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null
