#!/bin/bash
# Runs inside the booted container (tests/systemd/units_in_container.sh),
# as root, as a oneshot unit: the package's life under systemd, with
# binkd and crashmail as Debian ships them. Writes "passed" or the failed
# check into /root/hc/result.
set -uo pipefail
hc=/root/hc
touch "$hc/started"
echo "failed: did not finish" >"$hc/result"
spool=/var/spool/ftn
ctl=/etc/hopcarry/Hopcarry.Ctl
link=/etc/systemd/system/timers.target.wants/hopcarry.timer

fail() {
  echo "FAIL: $*"
  echo "failed: $*" >"$hc/result"
  exit 1
}
ok() { echo "ok: $*"; }
step() { printf '\n---- %s\n' "$*"; }
# mark; journal UNIT JOURNALCTL-ARGS...: what the unit logged after the
# mark. (Not by invocation or PID: journald does not always tag a short
# run's lines with its invocation, and a oneshot's PID is gone after it.)
mark() { since=$(date '+%Y-%m-%d %H:%M:%S.%N'); }
journal() { journalctl --no-pager -o cat --since "$since" -u "$@"; }
# seen PATTERN UNIT JOURNALCTL-ARGS...: the unit's last run shows the
# pattern within 20 seconds (journald takes a unit's output a little after
# the unit ended).
seen() {
  local pattern=$1 i
  shift
  for i in $(seq 40); do
    journal "$@" | grep -q -- "$pattern" && return 0
    sleep 0.5
  done
  return 1
}

step "the user ftn: made by binkd's package, then by this one alone"
binkd_user=$(getent passwd ftn) || fail "binkd's package made no user ftn"
echo "binkd's: $binkd_user"
dpkg --purge binkd >/dev/null || fail "binkd could not be purged"
userdel ftn || fail "userdel ftn"
getent group ftn >/dev/null && groupdel ftn
rm -rf "$spool"

dpkg -i "$hc/hopcarry.deb" >/dev/null || fail "the package did not install"
[[ $(getent passwd ftn) == "$binkd_user" ]] || fail "ftn made as '$(getent passwd ftn)', binkd makes '$binkd_user'"
ok "ftn made as binkd's package makes it: $(getent passwd ftn)"
for d in "$spool" "$spool/netmail" "$spool/inb" "$spool/outb"; do
  [[ $(stat -c %U:%G "$d") == ftn:ftn ]] || fail "$d is not ftn's"
done
ok "the spool is ftn's"

step "the timer: off, enabled, kept on an upgrade"
[[ $(systemctl is-enabled hopcarry.timer) == disabled ]] || fail "the timer is not off after the install"
systemctl enable --now hopcarry.timer 2>&1 || fail "systemctl enable --now hopcarry.timer"
systemctl list-timers --no-pager hopcarry.timer
next=$(systemctl show -P NextElapseUSecRealtime hopcarry.timer)
[[ -n $next && $next != n/a ]] || fail "the enabled timer shows no next run"
ok "next run: $next"
dpkg -i "$hc/hopcarry.deb" >/dev/null || fail "the upgrade failed"
[[ $(systemctl is-enabled hopcarry.timer) == enabled && $(systemctl is-active hopcarry.timer) == active ]] ||
  fail "the timer is not on after an upgrade"
ok "the timer is on after an upgrade"

step "remove and purge with the timer enabled"
dpkg -r hopcarry >/dev/null || fail "remove failed"
[[ $(systemctl is-active hopcarry.timer) != active ]] || fail "the timer runs on after remove"
[[ -d $spool/netmail ]] || fail "remove took the spool"
dpkg --purge hopcarry >/dev/null || fail "purge failed"
[[ ! -L $link ]] || fail "purge left $link"
ls /var/lib/systemd/deb-systemd-helper-enabled/ 2>/dev/null | grep -q hopcarry &&
  fail "purge left deb-systemd-helper's state of hopcarry.timer"
[[ ! -e /etc/hopcarry ]] || fail "purge left /etc/hopcarry"
[[ ! -e $spool ]] || fail "purge left the empty spool it made: $(find $spool)"
getent passwd ftn >/dev/null || fail "purge took the user ftn"
ok "purge left no link, no state, no empty spool; ftn stays"

step "hopcarry first, then binkd"
dpkg -i "$hc/hopcarry.deb" >/dev/null || fail "the second install failed"
dpkg -i /var/cache/apt/archives/binkd_*.deb >/dev/null 2>&1 || fail "binkd did not install after hopcarry"
[[ $(getent passwd ftn) == "$binkd_user" ]] || fail "ftn is now '$(getent passwd ftn)'"
ok "binkd installs after hopcarry; ftn unchanged"

step "the service forwards a message as ftn"
sed -i 's|^;NODE 2/100.*|NODE 2/2|' "$ctl"
echo "ROUTE-TO 3/3 4/4" >>"$ctl"
runuser -u ftn -- hopcarry --check -F "$ctl" || fail "--check refuses the control file"
runuser -u ftn -- sh -c "head -c 5000 /dev/urandom >$spool/inb/DATA.ZIP"
runuser -u ftn -- hcmsg attach -F "$ctl" 4/4 "$spool/inb/DATA.ZIP" || fail "hcmsg attach"
mark
systemctl start hopcarry.service || fail "hopcarry.service failed: $(journal hopcarry)"
seen "Sending to 4/4 via 3/3" hopcarry || fail "the service did not forward the message"
journal hopcarry
transit=$(find "$spool/inb" -name '*.@HC' -user ftn -group ftn)
[[ -n $transit ]] || fail "no transit file of ftn's: $(ls -l $spool/inb)"
ok "forwarded by the service, transit file $transit is ftn's"

step "a run with an error line fails the unit with status 2"
runuser -u ftn -- sh -c "printf 'x\\r\\n' >$spool/outb/README.FLO"
mark
systemctl start hopcarry.service && fail "the unit did not fail"
[[ $(systemctl show -P ExecMainStatus hopcarry.service) == 2 ]] ||
  fail "the run's status is $(systemctl show -P ExecMainStatus hopcarry.service), not 2"
[[ $(systemctl is-failed hopcarry.service) == failed ]] || fail "the unit is not failed"
seen "README.FLO' is not a FLO file name" hopcarry -p err || fail "the error line is not at error priority"
journal hopcarry -p err
ok "failed, status 2, the line at error priority"
rm -f "$spool/outb/README.FLO"
systemctl reset-failed hopcarry.service

step "systemd-analyze security"
for unit in hopcarry.service hopcarry-after-session.service; do
  systemd-analyze security --no-pager --threshold=25 "$unit" | tail -1 ||
    fail "$unit's exposure is above 2.5"
done

step "the binkd + crashmail hook, from binkd's exec in binkd's unit"
ex=$hc/examples
hook=$(sed -n 's/^exec "\([^"]*\)".*/\1/p' "$ex/binkd.cfg")
[[ -n $hook ]] || fail "the example binkd.cfg has no exec line"
# The directories the example files name (a name with a dot is a file).
for p in $(grep -ohE '/var/spool/ftn/[A-Za-z0-9_./-]+' "$ex/binkd.cfg" "$ex/crashmail.prefs" | sort -u); do
  [[ $p == "$hook" ]] && continue
  [[ ${p##*/} == *.* ]] && p=${p%/*}
  install -d -o ftn -g ftn "$p"
done
# The node of the examples starts with an empty spool: the message the
# service forwarded above went by a route that their control file lacks.
find "$spool/netmail" "$spool/inb" "$spool/outb" -mindepth 1 -delete
install -o ftn -g ftn -m 0755 "$ex/after-session" "$hook"
install -o ftn -g ftn -m 0644 "$ex/crashmail.prefs" "$spool/crashmail.prefs"
install -m 0644 "$ex/Hopcarry.Ctl" "$ctl"
sed -e 's|^listen .*|listen 127.0.0.1:24554|' -e '/^node /d' "$ex/binkd.cfg" >/etc/binkd/binkd.cfg
echo "node 1:3/3@fidonet 127.0.0.1:24555 -" >>/etc/binkd/binkd.cfg
grep -q '^log /var/log/binkd/' /etc/binkd/binkd.cfg || fail "binkd's log is not where logrotate rotates it"
systemctl restart binkd.service || fail "binkd did not start: $(journal binkd)"

# Node 3/3, a binkd that calls 2/2 with a packet of type 2 from 1:3/3 to
# 1:2/2 holding one netmail to the sysop.
client=/srv/client
mkdir -p "$client/outb" "$client/inb"
cat >"$client/binkd.cfg" <<EOF
log $client/binkd.log
domain fidonet $client/outb 1
address 1:3/3@fidonet
sysname "Node three"
sysop "Sysop Three"
location "Somewhere else"
nodeinfo 115200,TCP,BINKP
inbound $client/inb
node 1:2/2@fidonet 127.0.0.1:24554 -
EOF
le16() { printf "\\x$(printf %02x $(($1 & 255)))\\x$(printf %02x $(($1 >> 8)))"; }
{
  le16 3; le16 2; le16 2027; le16 0; le16 2; le16 10; le16 0; le16 0; le16 0; le16 2
  le16 3; le16 2; printf '\xfe\x00'; printf '\0\0\0\0\0\0\0\0'; le16 1; le16 1
  head -c 20 /dev/zero
  le16 2; le16 3; le16 2; le16 3; le16 2; le16 0; le16 0
  printf '02 Jan 27  09:00:00\0Sysop Two\0Sysop Three\0Hello\0'
  printf '\001INTL 1:2/2 1:3/3\r\001MSGID: 1:3/3 00000001\rHello from 3/3.\r\0'
  printf '\0\0'
} >"$client/outb/00020002.out"
for i in $(seq 20); do
  grep -qs "listen on 127.0.0.1:24554" /var/log/binkd/binkd && break
  sleep 0.5
done
timeout 60 binkd -p -P 1:2/2 "$client/binkd.cfg" >/dev/null 2>&1
cat "$client/binkd.log"
# The hook is a child of binkd's: its lines are binkd's unit's, and
# binkd's unit never ran the forwarder before.
for i in $(seq 60); do
  journalctl -u binkd -o cat | grep -q "Processing FLO files" && break
  sleep 0.5
done
journalctl -u binkd -o cat --no-pager | tail -25
journalctl -u binkd -o cat | grep -q "Processing FLO files" ||
  fail "the hook's forwarder run did not show in binkd's journal"
journalctl -u binkd -o cat | grep "after-session: '.*hopcarry" && fail "the forwarder failed in binkd's unit"
ok "the hook ran from binkd's exec, the forwarder in binkd's unit"

step "the hook's unit, as the timer starts it, with crashmail, as ftn"
# binkd's run of the hook is over once its lock is free. crashmail's log
# made anew shows whose the run was.
flock "$spool/netmail/HOPCARRY.LCK" true || fail "the node's lock cannot be taken"
cmlog=$spool/log/crashmail.log
rm -f "$cmlog"
mark
systemctl start hopcarry-after-session.service ||
  fail "hopcarry-after-session.service failed: $(journal hopcarry-after-session)"
[[ $(systemctl show -P Result hopcarry-after-session.service) == success ]] ||
  fail "the hook's unit ended: $(systemctl show -P Result hopcarry-after-session.service)"
seen "Processing FLO files" hopcarry-after-session || fail "the hook's unit ran no forwarder"
journal hopcarry-after-session
journal hopcarry-after-session | grep "after-session: '" && fail "a step of the hook's unit failed"
[[ -s $cmlog ]] || fail "the hook's unit ran no crashmail (no $cmlog)"
[[ $(stat -c %U:%G "$cmlog") == ftn:ftn ]] || fail "crashmail ran as $(stat -c %U:%G "$cmlog"), not ftn"
tail -5 "$cmlog"
ok "the hook's unit tossed, forwarded and scanned as ftn"

step "purge keeps mail and binkd's directories"
systemctl stop binkd.service
dpkg --purge hopcarry >/dev/null || fail "purge failed"
ls "$spool/netmail"/*.msg >/dev/null 2>&1 || fail "purge took the mail"
for d in "$spool" "$spool/inb" "$spool/outb"; do [[ -d $d ]] || fail "purge took binkd's $d"; done
[[ ! -L $link ]] || fail "purge left $link"
ok "mail and binkd's spool kept"

echo passed >"$hc/result"
echo "all checks passed"
