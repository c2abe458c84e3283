#!/usr/bin/env bash
# The Debian package: `cpack -G DEB` makes purlox_<version>_amd64.deb; its
# control data names the package, version, maintainer and home page and the
# libraries the program needs; lintian finds no error or warning; it holds the
# copyright file, the changelog, the manual pages and the completion; unpacked
# into a temporary folder, its program starts from there and tells its version.
#
#   package-test.sh BUILD_DIR VERSION MAINTAINER HOME_PAGE
set -uo pipefail
build=$1 version=$2 maintainer=$3 homepage=$4
source "$(dirname "$0")/checks.sh"

start=$(date +%s%N)
if ! cpack --config "$build/CPackConfig.cmake" -G DEB -B "$tmp/out-dir" >"$tmp/cpack.log" 2>&1; then
  echo "FAILED: cpack -G DEB"
  cat "$tmp/cpack.log"
  exit 1
fi
echo "cpack took $((($(date +%s%N) - start) / 1000000)) ms"

deb=$tmp/out-dir/purlox_${version}_amd64.deb
check "the package is purlox_${version}_amd64.deb" test -f "$deb"
[ -f "$deb" ] || { ls "$tmp/out-dir"; echo "package: $passed passed, $failed failed"; exit 1; }

field() { dpkg-deb --field "$deb" "$1"; }
dpkg-deb --info "$deb" >"$tmp/info"
check "dpkg-deb --info reads the package" grep -q '^ Package: purlox$' "$tmp/info"
check "Package: purlox" test "$(field Package)" = purlox
check "Version: $version" test "$(field Version)" = "$version"
check "Architecture: amd64" test "$(field Architecture)" = amd64
check "Maintainer from the build" test "$(field Maintainer)" = "$maintainer"
check "Homepage from the build" test "$(field Homepage)" = "$homepage"
depends=$(field Depends)
for library in libc6 libstdc++6 libqt6core6 libqt6gui6 libqt6widgets6 libqt6charts6 libssl3 libgmime-3.0-0 libfmt9 \
  qt6-qpa-plugins; do
  check "Depends names $library (found: $depends)" \
    bash -c "tr ',' '\n' <<<'$depends' | sed 's/^ *//' | grep -q '^$library\\( (>= [0-9][0-9A-Za-z.~+-]*)\\)\\?$'"
done

# Debian's own checks: no error and no warning (informational notes allowed;
# the README lists those that remain).
lintian --fail-on error,warning --tag-display-limit 0 "$deb" >"$tmp/lintian" 2>&1
status=$?
sed 's/^/    lintian: /' "$tmp/lintian"
check "lintian finds no error and no warning (status $status)" \
  bash -c "test $status -eq 0 && ! grep -q '^[EW]: ' '$tmp/lintian'"

check "dpkg-deb -x unpacks it" dpkg-deb -x "$deb" "$tmp/root"
for file in usr/share/doc/purlox/copyright usr/share/doc/purlox/changelog.gz usr/share/man/man1/purlox.1.gz \
  usr/share/man/man1/purlox-cli.1.gz usr/share/bash-completion/completions/purlox-cli \
  $(grep -v '^#' "$(dirname "$0")/../../po/LINGUAS" | sed 's|.*|usr/share/locale/&/LC_MESSAGES/purlox.mo|'); do
  check "the package holds $file" test -f "$tmp/root/$file"
done
for page in purlox purlox-cli; do
  check "man -l renders the packaged $page(1)" \
    bash -c "MANWIDTH=80 man -l '$tmp/root/usr/share/man/man1/$page.1.gz' 2>&1 | grep -q '^NAME'"
done
check "the program is in usr/bin" test -x "$tmp/root/usr/bin/purlox"
check "the unpacked program tells its version" \
  bash -c "test \"\$(env -u DISPLAY -u WAYLAND_DISPLAY '$tmp/root/usr/bin/purlox' --version)\" = 'Purlox $version'"
env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$tmp/root/usr/bin/purlox" >/dev/null 2>"$tmp/no-display"
status=$?
check "the unpacked program refuses to start without a display, plainly (status $status)" \
  bash -c "test $status -eq 1 && grep -q 'no display here' '$tmp/no-display'"

report "package"
