#!/usr/bin/env bash
# The examples match the package: examples/cron.txt runs as the service's
# user, in its spool, the hook that the example binkd.cfg's exec starts,
# and the forwarder with the service's own command line; the example
# binkd.cfg logs where Debian's logrotate file for binkd rotates (checked
# where binkd is installed). The unit is read as the Debian package has it.
#   tests/example_cron_check.sh SOURCE_DIR
set -euo pipefail
top=$1
service=$(sed -e 's|@CMAKE_INSTALL_FULL_BINDIR@|/usr/bin|g' -e 's|@HC_CONTROL_FILE@|/etc/hopcarry/Hopcarry.Ctl|g' \
              -e 's|@HC_SPOOL_DIR@|/var/spool/ftn|g' "$top/packaging/hopcarry.service.in")
cron=$top/examples/cron.txt
binkd_cfg=$top/examples/binkd-crashmail/binkd.cfg
status=0
bad() { echo "$*"; status=1; }

user=$(sed -n 's/^User=//p' <<<"$service")
spool=$(sed -n 's/^WorkingDirectory=//p' <<<"$service")
exec_start=$(sed -n 's/^ExecStart=//p' <<<"$service")
hook=$(sed -n 's/^exec "\([^"]*\)".*/\1/p' "$binkd_cfg")
[[ -n $user && -n $spool && -n $exec_start && -n $hook ]] || bad "unit or binkd.cfg unreadable"

# The cron lines, the one commented out for a node without crashmail too.
mapfile -t lines < <(sed -n -E 's/^#?(\*\/15 .*)/\1/p' "$cron")
((${#lines[@]} == 2)) || bad "cron.txt: ${#lines[@]} schedule lines, not the hook's and the forwarder's"
for line in "${lines[@]}"; do
  read -r _ _ _ _ _ who command <<<"$line"
  [[ $who == "$user" ]] || bad "cron.txt runs as '$who', the service as '$user': $line"
  [[ $command == *"$spool"* ]] || bad "cron.txt: not in $spool: $line"
done
[[ ${lines[0]:-} == *" $hook "* ]] || bad "cron.txt: the first line does not run the hook $hook"
[[ ${lines[1]:-} == *"cd $spool && $exec_start "* ]] ||
  bad "cron.txt: the second line does not run '$exec_start' in $spool"

log=$(sed -n 's/^log //p' "$binkd_cfg")
if [[ -r /etc/logrotate.d/binkd ]]; then
  grep -qx "$log {" /etc/logrotate.d/binkd ||
    bad "binkd.cfg logs to '$log'; Debian's logrotate rotates $(grep '{' /etc/logrotate.d/binkd)"
else
  echo "no /etc/logrotate.d/binkd here: binkd.cfg's log not compared"
fi
((status == 0)) && echo "examples match the package"
exit $status
