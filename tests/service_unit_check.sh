#!/usr/bin/env bash
# The service unit as systemd judges it: its exposure (systemd-analyze
# security, offline, on the file itself) at most that of Debian's binkd
# unit and a little over, and both units free of complaints. Skipped (77)
# where systemd-analyze is not installed.
#   tests/service_unit_check.sh SERVICE_FILE TIMER_FILE
set -euo pipefail
service=$1
timer=$2
command -v systemd-analyze >/dev/null || { echo "no systemd-analyze: skipped"; exit 77; }
status=0
report=$(systemd-analyze security --offline=true --threshold=25 "$service" 2>&1) || status=1
echo "$report" | tail -1
if ((status != 0)); then echo "$report"; echo "exposure above 2.5 (threshold 25 in tenths)"; fi
# No user namespace: where none can be made (a node in a container),
# systemd would not start the unit at all (status 217, step USER).
if grep -q '^PrivateUsers=' "$service"; then echo "$service: PrivateUsers= is set"; status=1; fi
# The timer: off until enabled, so it names its service in no other way
# than by its own name; its [Install] makes `systemctl enable` work.
for key in "OnCalendar=" "WantedBy=timers.target"; do
  grep -q "^$key" "$timer" || { echo "timer: no $key"; status=1; }
done
exit $status
