#!/usr/bin/env bash
# Every error line the programs can print must be explained in the
# DIAGNOSTICS section of a manual page: the forwarder's in Hopcarry(1), the
# control file's in Hopcarry.Ctl(5), the converter's in FixOldHC(1). Each
# error text in the sources (split at its printf conversions; literals that
# C++ joins are joined first) must stand, piece by piece, on one line of those
# sections (roff's font changes and escapes taken out). Lines put together
# from pieces at run time are listed whole in tests/troubleshooting_lines.txt
# and checked the same way; each literal piece of those must still be found in
# the sources. hcmsg's lines are checked against hcmsg(1).
#   tests/troubleshooting_check.sh SOURCE_DIR
set -euo pipefail
top=$1
section=$(for page in "$top/doc/Hopcarry.1" "$top/doc/Hopcarry.Ctl.5" "$top/doc/FixOldHC.1"; do
            sed -n '/^\.SH DIAGNOSTICS/,/^\.SH /p' "$page"
          done | sed -e 's/\\f[BIPR]//g' -e 's/\\-/-/g' -e 's/\\e/\\/g' -e 's/\\&//g' -e 's/""/"/g')
# The sources' string literals, with adjacent ones ("a " "b") joined.
sources=$(find "$top/common" "$top/forwarder" "$top/converter" -name '*.cc' ! -name '*_test.cc' \
            -exec cat {} + | perl -0pe 's/"\s*\n\s*"//g')
# The literal pieces between conversions such as %d, %s, %zu.
pieces_of() { sed -E 's/%[-0-9.]*(l|z|ll)?[a-z]/\n/g' <<<"$1" | sed '/^$/d'; }
status=0
checked=0
explained() {
  local text=$1 lines=$section piece
  mapfile -t pieces < <(pieces_of "$text")
  for piece in "${pieces[@]}"; do
    lines=$(grep -F -- "$piece" <<<"$lines" || true)
  done
  checked=$((checked + 1))
  if [[ -z "$lines" ]]; then
    echo "not in the manual pages' DIAGNOSTICS: \"$text\""
    status=1
  fi
}
while IFS= read -r text; do
  text=${text#\"}
  text=${text%\"}
  text=${text%\\n}
  explained "$text"
done < <(grep -oE '"(Hopcarry ERR|FixOldHC ERR|Bad |Unknown statement |Can.t Route|Warning: )[^"]*"' \
           <<<"$sources" | sort -u)
while IFS= read -r text; do
  [[ -z "$text" || "$text" == \#* ]] && continue
  explained "$text"
  mapfile -t pieces < <(pieces_of "$text")
  for piece in "${pieces[@]}"; do
    # A piece may span two literals of the source ("'" + path + "' is ",
    # "Message #%d: " + why): each part between quotes, ", " and ": " must
    # be found.
    while IFS= read -r part; do
      [[ -z "$part" ]] && continue
      if ! grep -qF -- "$part" <<<"$sources"; then
        echo "tests/troubleshooting_lines.txt: \"$part\" of \"$text\" is in no source text"
        status=1
      fi
    done < <(sed -E "s/'|, |: /\n/g" <<<"$piece")
  done
done <"$top/tests/troubleshooting_lines.txt"
# hcmsg's own lines: "hcmsg: " and the text handed to Fail (or kept as the
# reason why a message could not be loaded), in hcmsg(1).
section=$(sed -n '/^\.SH DIAGNOSTICS/,/^\.SH /p' "$top/doc/hcmsg.1" |
            sed -e 's/\\f[BIPR]//g' -e 's/\\-/-/g' -e 's/\\e/\\/g' -e 's/\\&//g' -e 's/""/"/g')
while IFS= read -r found; do
  text=${found#*\"}
  text=${text%\"}
  # A text behind a piece of its own (path + " is not marked Orphan").
  [[ "$found" == *'+ "'* ]] && text="%s$text"
  explained "hcmsg: $text"
done < <(find "$top/tools/hcmsg" -name '*.cc' ! -name '*_test.cc' -exec cat {} + |
           perl -0pe 's/"\s*\n\s*"//g' |
           grep -oE '(Fail\([a-z>-]+, |why = )[^";]*"[^"]*"' | sort -u)
echo "$checked error texts checked"
if ((checked == 0)); then echo "no error texts found"; status=1; fi
exit $status
