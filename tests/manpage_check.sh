#!/usr/bin/env bash
# Renders each manual page given and fails on any warning of the formatter
# or of mandoc's checker (style hints included),
# and on a page without its EXAMPLES section or its section on Linux paths
# and letter case.
#   tests/manpage_check.sh PAGE...
set -euo pipefail
status=0
for page in "$@"; do
  warnings=$(groff -man -Tutf8 -ww -z "$page" 2>&1 >/dev/null || echo "groff failed on $page")
  if [[ -n "$warnings" ]]; then
    echo "$page: formatter warnings:"
    echo "$warnings"
    status=1
  fi
  lint=$(mandoc -Tlint -W style "$page" 2>&1 || true)
  if [[ -n "$lint" ]]; then
    echo "$page: mandoc -Tlint:"
    echo "$lint"
    status=1
  fi
  text=$(groff -man -Tutf8 -P-c "$page" 2>/dev/null | sed 's/.\x08//g')
  for heading in NAME SYNOPSIS DESCRIPTION EXAMPLES "PATHS AND LETTER CASE"; do
    if ! grep -q "^$heading" <<<"$text"; then
      echo "$page: no section $heading"
      status=1
    fi
  done
  echo "$page: $( [[ $status == 0 ]] && echo ok || echo FAILED )"
done
exit $status
