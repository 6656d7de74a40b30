#!/usr/bin/env bash
# Every error line the programs can print must be explained in the
# DIAGNOSTICS section of a manual page: the forwarder's in Hopcarry(1), the
# control file's in Hopcarry.Ctl(5), the converter's in FixOldHC(1). Each
# error text in the sources (split at its printf conversions) must stand,
# piece by piece, on one line of those sections (roff's font changes and
# escapes taken out).
#   tests/troubleshooting_check.sh SOURCE_DIR
set -euo pipefail
top=$1
section=$(for page in "$top/doc/Hopcarry.1" "$top/doc/Hopcarry.Ctl.5" "$top/doc/FixOldHC.1"; do
            sed -n '/^\.SH DIAGNOSTICS/,/^\.SH /p' "$page"
          done | sed -e 's/\\f[BIPR]//g' -e 's/\\-/-/g' -e 's/\\e/\\/g' -e 's/\\&//g' -e 's/""/"/g')
status=0
checked=0
while IFS= read -r text; do
  text=${text#\"}
  text=${text%\"}
  text=${text%\\n}
  # The literal pieces between conversions such as %d, %s, %zu.
  mapfile -t pieces < <(sed -E 's/%[-0-9.]*(l|z|ll)?[a-z]/\n/g' <<<"$text" | sed '/^$/d')
  lines=$section
  for piece in "${pieces[@]}"; do
    lines=$(grep -F -- "$piece" <<<"$lines" || true)
  done
  checked=$((checked + 1))
  if [[ -z "$lines" ]]; then
    echo "not in the manual pages' DIAGNOSTICS: \"$text\""
    status=1
  fi
done < <(grep -rhoE '"(Hopcarry ERR|FixOldHC ERR|Bad |Unknown statement |Can.t Route)[^"]*"' \
           "$top/common" "$top/forwarder" "$top/converter" --include='*.cc' | sort -u)
echo "$checked error texts checked"
if ((checked == 0)); then echo "no error texts found"; status=1; fi
exit $status
