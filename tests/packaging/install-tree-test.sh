#!/usr/bin/env bash
# The install tree: `cmake --install` into a fresh prefix puts exactly the
# expected files there with the expected modes; the desktop entry and the
# AppStream metainfo pass their validators; each icon has its folder's size;
# `man -l` renders each manual page; the bash completion completes; the
# installed program starts and tells its version.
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
mapfile -t languages < <(grep -v '^#' "$root/po/LINGUAS")
catalogues=("${languages[@]/#/share/locale/}")
expected=$(printf '%s\n' "${programs[@]/#/bin/}" "share/applications/$id.desktop" "share/metainfo/$id.metainfo.xml" \
  "$icons/32x32/apps/$id.png" "$icons/48x48/apps/$id.png" "$icons/64x64/apps/$id.png" \
  "$icons/128x128/apps/$id.png" "$icons/256x256/apps/$id.png" "$icons/scalable/apps/$id.svg" \
  share/man/man1/purlox.1.gz share/man/man1/purlox-cli.1.gz share/bash-completion/completions/purlox-cli \
  share/doc/purlox/copyright share/doc/purlox/changelog.gz \
  lib/systemd/user/purlox-run.service lib/systemd/user/purlox-run.timer \
  lib/systemd/user/purlox-run@.service lib/systemd/user/purlox-run@.timer \
  "${catalogues[@]/%//LC_MESSAGES/purlox.mo}" | sort)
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
for lang in "${languages[@]}"; do
  for key in Name GenericName Comment Keywords; do
    check "the desktop entry has $key[$lang]" grep -q "^$key\[$lang\]=." "$desktop"
  done
done

metainfo=$prefix/share/metainfo/$id.metainfo.xml
check "appstreamcli validate accepts the metainfo" appstreamcli validate --no-net "$metainfo"
check "the metainfo has the id" grep -q "<id>$id</id>" "$metainfo"
check "the metainfo launches the desktop entry" grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$metainfo"
check "the metainfo names this version" grep -q "<release version=\"$version\"" "$metainfo"
for lang in "${languages[@]}"; do
  check "the metainfo has the summary, the description and the captions in $lang" \
    bash -c "test \$(grep -c 'xml:lang=\"$lang\"' '$metainfo') -ge 6 && grep -q '<summary xml:lang=\"$lang\">' '$metainfo'"
done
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

for page in purlox purlox-cli; do
  check "man -l renders $page(1) with its name and synopsis" \
    bash -c "MANWIDTH=80 man -l '$prefix/share/man/man1/$page.1.gz' >'$tmp/$page.txt' 2>'$tmp/$page.err' &&
             ! test -s '$tmp/$page.err' && grep -q '^NAME' '$tmp/$page.txt' && grep -q '^SYNOPSIS' '$tmp/$page.txt' &&
             grep -q '$page - ' '$tmp/$page.txt'"
done
check "purlox-cli(1) lists every option of --help" \
  bash -c "for option in \$('$prefix/bin/purlox-cli' --help | grep -o -- '--[a-z-]*' | sort -u); do
             grep -q -- \"\$option\" '$tmp/purlox-cli.txt' || { echo \"missing \$option\"; exit 1; }; done"

# The completion as bash-completion loads it: commands, options, files.
complete_words() {  # the words typed so far, the last one being completed
  bash -c 'source /usr/share/bash-completion/bash_completion && source "$1" && shift &&
           COMP_WORDS=("$@") && COMP_CWORD=$((${#COMP_WORDS[@]} - 1)) && COMP_LINE="$*" && COMP_POINT=${#COMP_LINE} &&
           { _purlox_cli purlox-cli "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD-1]}" 2>/dev/null; true; } &&
           printf "%s\n" "${COMPREPLY[@]}"' sh "$prefix/share/bash-completion/completions/purlox-cli" "$@"
  # (compopt, which keeps the cursor after "--password-file=", works only under a real completion.)
}
check "the completion offers the commands" \
  test "$(complete_words purlox-cli '' | sort | tr '\n' ' ')" = "account count empty history list run "
check "the completion offers the account actions" \
  test "$(complete_words purlox-cli account '' | sort | tr '\n' ' ')" = "add list remove show "
check "the completion completes --password-" \
  test "$(complete_words purlox-cli empty --password- | sort | tr '\n' ' ')" = "--password-command= --password-file= --password-stdin "
offered_options=$(complete_words purlox-cli empty -)
every_option_is_offered() {
  local option
  for option in $("$prefix/bin/purlox-cli" --help | grep -o -- '--[a-z-]*' | sort -u); do
    grep -qx -- "$option=\?" <<<"$offered_options" || { echo "missing $option"; return 1; }
  done
}
check "the completion offers every option of --help" every_option_is_offered
mkdir -p "$tmp/files" && touch "$tmp/files/secret.txt"
check "the completion offers files after --password-file" \
  test "$(cd "$tmp/files" && complete_words purlox-cli empty --password-file se)" = secret.txt
check "the completion offers the login methods after --auth" \
  test "$(complete_words purlox-cli empty --auth SCRAM | sort | tr '\n' ' ')" = "SCRAM-SHA-1 SCRAM-SHA-256 "

units=$prefix/lib/systemd/user
check "the service runs the installed purlox-cli on every account" \
  grep -qx "ExecStart=$prefix/bin/purlox-cli run --all --jobs 4" "$units/purlox-run.service"
check "the template service runs the installed purlox-cli on its account" \
  grep -qx "ExecStart=$prefix/bin/purlox-cli run %I" "$units/purlox-run@.service"
# Offline: no user manager needs to run. The template is checked as an instance of it.
cp "$units/purlox-run@.service" "$tmp/purlox-run@work.service"
cp "$units/purlox-run@.timer" "$tmp/purlox-run@work.timer"
check "systemd-analyze verify accepts the units" \
  bash -c "out=\$(systemd-analyze verify --man=no '$units/purlox-run.service' '$units/purlox-run.timer' \
             '$tmp/purlox-run@work.service' '$tmp/purlox-run@work.timer' 2>&1) && test -z \"\$out\" || { echo \"\$out\"; false; }"

check "the installed program tells its version" \
  bash -c "test \"\$(env -u DISPLAY -u WAYLAND_DISPLAY '$prefix/bin/purlox' --version)\" = 'Purlox $version'"

report "install tree"
