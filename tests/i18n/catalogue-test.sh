#!/usr/bin/env bash
# The catalogues: each language of po/LINGUAS compiles with `msgfmt --check`,
# has no untranslated and no fuzzy text, keeps each text's placeholders, and
# po/ is exactly what scripts/update-translations.sh makes of today's sources
# (so a text marked in the code but missing from the template, or from a
# catalogue, fails here).
#
#   catalogue-test.sh SOURCE_DIR
set -uo pipefail
root=$1
source "$root/tests/packaging/checks.sh"

none_of() {  # msgattrib option, catalogue: no entry of that kind, or shows them
  local found
  found=$(msgattrib "$1" --no-obsolete "$2") && test -z "$found" || { echo "$found"; return 1; }
}
names_language() {  # language, catalogue
  grep -q "^\"Language: $1\\\\n\"" "$2" && grep -q '^"Plural-Forms: nplurals=[0-9]; plural=' "$2"
}

check "po/ is up to date with the sources (scripts/update-translations.sh --check)" \
  "$root/scripts/update-translations.sh" --check
for lang in $(grep -v '^#' "$root/po/LINGUAS"); do
  po=$root/po/$lang.po
  check "$lang.po compiles with msgfmt --check" msgfmt --check --output-file=/dev/null "$po"
  check "$lang.po has no untranslated text" none_of --untranslated "$po"
  check "$lang.po has no fuzzy text" none_of --only-fuzzy "$po"
  check "$lang.po names its language and plural rule" names_language "$lang" "$po"
  check "$lang.po keeps the placeholders of each English text" /usr/bin/python3 "$root/tests/i18n/check-placeholders.py" "$po"
done
report "catalogues"
