#!/usr/bin/env bash
# The Debian package of a build: made by CPack, clean for lintian (no errors), with the files a
# desktop, a user service and `man` need; the desktop entry and the unit pass their own checks.
#   check-package.sh <build dir> <source dir>
set -euo pipefail
build=$(cd "$1" && pwd)
src=$(cd "$2" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

desktop-file-validate "$src/dist/zendpost.desktop"

# The unit as installed, with the program where this build has it.
sed "s|^ExecStart=zendpost |ExecStart=$build/bin/zendpost |" "$src/dist/zendpost.service" > "$work/zendpost.service"
grep -q "^ExecStart=$build/bin/zendpost HIDDEN$" "$work/zendpost.service"
systemd-analyze verify --man=no "$work/zendpost.service"

(cd "$work" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" >/dev/null)
deb=$(ls "$work"/out/zendpost_*_amd64.deb)
echo "package: $(basename "$deb")"

lintian --fail-on error --suppress-tags pkg-config-unavailable-for-cross-compilation "$deb" | tee "$work/lintian.txt"
if grep -q '^E:' "$work/lintian.txt"; then exit 1; fi

dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\./|/|' > "$work/files.txt"
for f in /usr/bin/zendpost /usr/share/man/man1/zendpost.1.gz /usr/lib/systemd/user/zendpost.service \
         /usr/share/applications/zendpost.desktop /usr/share/icons/hicolor/scalable/apps/zendpost.svg \
         /usr/share/icons/hicolor/48x48/apps/zendpost.png /usr/share/zendpost/translations/zendpost_nl.qm \
         /usr/share/doc/zendpost/copyright /usr/share/doc/zendpost/changelog.gz \
         /usr/share/bash-completion/completions/zendpost /usr/share/doc/zendpost/examples/send-mail.ini \
         /usr/lib/libveldarL02.so.5 /usr/lib/libveldarL01.so.5 /usr/lib/libveldarC01.so.5 \
         /usr/lib/cmake/veldar/veldarConfig.cmake /usr/lib/pkgconfig/veldarL02.pc /usr/include/veldar/StateMchn.h; do
  grep -qx -- "$f" "$work/files.txt" || { echo "missing in the package: $f"; exit 1; }
done

# Dependencies found from the libraries the program loads, and no private search path.
dpkg-deb -f "$deb" Depends | tee "$work/depends.txt"
for dep in libc6 libqt6widgets6 libcurl4 libgmime-3.0-0 libzip4 libsqlite3-0; do
  grep -q "$dep" "$work/depends.txt" || { echo "no dependency on $dep"; exit 1; }
done
mkdir "$work/root"
dpkg-deb -x "$deb" "$work/root"
if readelf -d "$work/root/usr/bin/zendpost" | grep -Eq 'RPATH|RUNPATH'; then
  echo "the packaged program carries a library search path"; exit 1
fi
echo "package checked"
