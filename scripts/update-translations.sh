#!/usr/bin/env bash
# Regenerates the translation template po/purlox.pot from the program's
# sources (the texts marked with Tr, TrPlural, TrFormat, TrPluralFormat and
# TrNoop, and in Qt code QTr, QTrFormat and QTrPluralFormat), the desktop
# entry and the AppStream metainfo, and merges it into every catalogue named
# in po/LINGUAS (new texts come in untranslated, or "fuzzy" with the
# translation of a similar text, for a translator to check).
#
#   scripts/update-translations.sh           update po/ in place
#   scripts/update-translations.sh --check   change nothing; fail when po/ is
#                                            not what an update would make
#
# The build runs the first as the target `purlox_pot`; the catalogue test runs
# the second.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
po=$root/po
check=false
[ "${1:-}" = --check ] && check=true

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The product's own folders: each top folder that declares a library
# (purlox_add_library), so that a new one is read without being listed here;
# the tests, benchmarks and fuzz targets are never shown to a user.
cd "$root"
mapfile -t folders < <(find . -mindepth 2 -maxdepth 3 -name CMakeLists.txt -not -path './build*' \
  -exec grep -l '^purlox_add_library(' {} + | cut -d/ -f2 | grep -vx -e tests -e bench -e fuzz | LC_ALL=C sort -u)
mapfile -t sources < <(find "${folders[@]}" -type f \( -name '*.cpp' -o -name '*.h' \) | LC_ALL=C sort)

# File names without line numbers, so that an edit elsewhere in a file does not
# change the template.
common=(--force-po --from-code=UTF-8 --add-comments=TRANSLATORS: --add-location=file --package-name=purlox
        --msgid-bugs-address=support@example.com)
xgettext "${common[@]}" --language=C++ --keyword --keyword=Tr --keyword=TrPlural:1,2 --keyword=TrFormat \
  --keyword=TrPluralFormat:1,2 --keyword=TrNoop --keyword=QTr --keyword=QTrFormat --keyword=QTrPluralFormat:1,2 --keyword=RulePhrase:2 --keyword=RulePluralPhrase:2,3 \
  --output="$work/purlox.pot" "${sources[@]}"
xgettext "${common[@]}" --join-existing --output="$work/purlox.pot" \
  packaging/purlox.desktop.in packaging/purlox.metainfo.xml.in

# The creation date is the only line that changes on every run.
without_date() { grep -v '^"POT-Creation-Date: ' "$1"; }

status=0
if $check; then
  if ! diff -u <(without_date "$po/purlox.pot") <(without_date "$work/purlox.pot"); then
    echo "po/purlox.pot is not the template of the sources: run scripts/update-translations.sh" >&2
    status=1
  fi
else
  if ! cmp -s <(without_date "$po/purlox.pot" 2>/dev/null) <(without_date "$work/purlox.pot"); then
    cp "$work/purlox.pot" "$po/purlox.pot"
  fi
fi

for lang in $(grep -v '^#' "$po/LINGUAS"); do
  # Texts gone from the sources are dropped (git keeps their history).
  msgmerge --quiet --previous --add-location=file --output-file=- "$po/$lang.po" "$work/purlox.pot" |
    msgattrib --no-obsolete --add-location=file --output-file="$work/$lang.po"
  if $check; then
    if ! diff -u <(without_date "$po/$lang.po") <(without_date "$work/$lang.po"); then
      echo "po/$lang.po is not merged with the template: run scripts/update-translations.sh" >&2
      status=1
    fi
  elif ! cmp -s <(without_date "$po/$lang.po") <(without_date "$work/$lang.po"); then
    cp "$work/$lang.po" "$po/$lang.po"
  fi
done
exit $status
