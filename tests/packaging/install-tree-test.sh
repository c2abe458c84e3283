#!/usr/bin/env bash
# The install tree: `cmake --install` into a fresh prefix puts exactly the
# expected files there with the expected modes; the desktop entry and the
# AppStream metainfo pass their validators; each icon has its folder's size;
# the installed program starts and tells its version.
#
#   install-tree-test.sh BUILD_DIR APP_ID VERSION PROGRAM...
set -uo pipefail
build=$1 id=$2 version=$3
shift 3
programs=("$@")
root=$(cd "$(dirname "$0")/../.." && pwd)
source "$(dirname "$0")/checks.sh"
prefix=$tmp/usr

if ! cmake --install "$build" --prefix "$prefix" >"$tmp/install.log" 2>&1; then
  echo "FAILED: cmake --install"
  cat "$tmp/install.log"
  exit 1
fi

icons=share/icons/hicolor
expected=$(printf '%s\n' "${programs[@]/#/bin/}" "share/applications/$id.desktop" "share/metainfo/$id.metainfo.xml" \
  "$icons/32x32/apps/$id.png" "$icons/48x48/apps/$id.png" "$icons/64x64/apps/$id.png" \
  "$icons/128x128/apps/$id.png" "$icons/256x256/apps/$id.png" "$icons/scalable/apps/$id.svg" | sort)
check "exactly the expected files are installed" \
  diff <(echo "$expected") <(cd "$prefix" && find . -type f -o -type l | sed 's|^\./||' | sort)
for program in "${programs[@]}"; do
  check "$program is executable by everyone, written only by its owner" \
    test "$(stat -c %a "$prefix/bin/$program")" = 755
done
check "every other file is readable by everyone, written only by its owner" \
  bash -c "cd '$prefix' && test -z \"\$(find . -type f ! -path './bin/*' ! -perm 644)\""
check "every folder is 0755" bash -c "test -z \"\$(find '$prefix' -type d ! -perm 755)\""

desktop=$prefix/share/applications/$id.desktop
check "desktop-file-validate accepts the desktop entry" desktop-file-validate "$desktop"
check "the desktop entry starts the program from the PATH" grep -qx 'Exec=purlox' "$desktop"
check "the desktop entry names the icon by the id" grep -qx "Icon=$id" "$desktop"

metainfo=$prefix/share/metainfo/$id.metainfo.xml
check "appstreamcli validate accepts the metainfo" appstreamcli validate --no-net "$metainfo"
check "the metainfo has the id" grep -q "<id>$id</id>" "$metainfo"
check "the metainfo launches the desktop entry" grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$metainfo"
check "the metainfo names this version" grep -q "<release version=\"$version\"" "$metainfo"
for shot in main-window.png about-box.png; do
  check "the metainfo shows $shot, as the README does" \
    bash -c "grep -q '<image>.*/$shot</image>' '$metainfo' && grep -q '(docs/$shot)' '$root/README.md'"
done

check "the 32x32 icon is the program's own image" cmp "$root/app/resources/purlox.png" "$prefix/$icons/32x32/apps/$id.png"
for size in 32 48 64 128 256; do
  check "the ${size}x${size} icon is a ${size} x ${size} PNG" \
    bash -c "file -b '$prefix/$icons/${size}x${size}/apps/$id.png' | grep -q 'PNG image data, $size x $size,'"
done
check "the drawing is an SVG" bash -c "file -b '$prefix/$icons/scalable/apps/$id.svg' | grep -q 'SVG'"

check "the installed program tells its version" \
  bash -c "test \"\$(env -u DISPLAY -u WAYLAND_DISPLAY '$prefix/bin/purlox' --version)\" = 'Purlox $version'"

report "install tree"
