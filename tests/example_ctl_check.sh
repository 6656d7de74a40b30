#!/usr/bin/env bash
# Reads the example control file with the real forwarder and -D: every
# statement in it must be understood (no complaint about the control file)
# and make the tables its comments promise.
#   tests/example_ctl_check.sh HOPCARRY_BINARY CONTROL_FILE
set -euo pipefail
bin=$1
ctl=$2
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
# What the control file makes: everything before the netmail scan.
out=$(cd "$dir" && { "$bin" -D -F "$ctl" || true; } | sed '/^Scanning NetMail area/,$d')
echo "$out"
status=0
if grep -E "Bad |Unknown statement|Can't Route|ERROR|ERR" <<<"$out"; then
  echo "the example control file draws complaints"
  status=1
fi
for line in "Node statement, Address: 2/100" \
            "Message directory is: /SRV/FIDO/NETMAIL\\" \
            "File directory is: /SRV/FIDO/FILES\\" \
            "ARCmail directory is: /SRV/FIDO/OUTBOUND\\" \
            "Outbound directory is: /SRV/FIDO/OUTBOUND\\" \
            "2/301 will be routed to 2/200" \
            "5/20 will be routed to 5/1" \
            "Forwarded files can be sent to 2/300" \
            "messages from 'SYSOP' will killed" \
            "messages from 'FILEFIX' will killed"; do
  if ! grep -qF -- "$line" <<<"$out"; then
    echo "missing: $line"
    status=1
  fi
done
exit $status
