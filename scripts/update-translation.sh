#!/bin/bash
# Brings the Russian translation source up to date with the texts of the code:
# new texts are added unfinished, texts no longer in the code are dropped.
# A new text then needs its translation written into the one line
#     <translation type="unfinished"></translation>
# of its entry in resources/translations/Localization_ru.ts (the line becomes
# <translation>...</translation>); a text with %n has three plural forms.
# test_resources fails while any text of the code lacks its translation.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
lupdate=/usr/lib/qt5/bin/lupdate
[ -x "$lupdate" ] || lupdate=$(command -v lupdate)
cd "$root"
"$lupdate" -silent -recursive src -ts resources/translations/Localization_ru.ts \
  -target-language ru_RU -no-obsolete -locations none
left=$(grep -c 'type="unfinished"' resources/translations/Localization_ru.ts || true)
echo "resources/translations/Localization_ru.ts: $left text(s) without translation"
