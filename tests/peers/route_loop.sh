#!/usr/bin/env bash
# A routing loop between two Linux nodes made of binkd, crashmail and the
# forwarder on 127.0.0.1, configured from examples/binkd-crashmail/: 1/1
# routes 3/3 through 2/2, and 2/2 routes it back through 1/1. An attach
# written at 1/1 for 3/3 goes to 2/2, is passed back, and must stop at
# 1/1, its start node: marked Orphan with the error line that names the
# loop, its file kept, shown by hcmsg list, and never sent again however
# many sessions follow.
#
#   route_loop.sh HOPCARRY HCMSG SOURCE_DIR
#
# Exit 77 (skipped) when binkd or crashmail is missing, unless CI=true.
# KEEP=1 keeps the nodes' directory.
set -uo pipefail
export PATH=$PATH:/usr/sbin:/sbin

# shellcheck source=tests/peers/peer_support.sh
. "$(dirname -- "${BASH_SOURCE[0]}")/peer_support.sh"
take_arguments "$@"
need_programs "apt-get install binkd crashmail" binkd crashmail flock timeout

work=$(mktemp -d /tmp/hcloop.XXXXXX)
server_pid=
cleanup() {
  stop_server "$server_pid"
  remove_work "$work"
}
trap cleanup EXIT

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# make_node N PORT NEIGHBOUR:PORT
make_node() {
  local n=$1 port=$2 nb=$3 dir=$work/n$1
  mkdir -p "$dir"/{inb,outb,partial,netmail,tmp,bad,log,send}
  sed -e "s|/var/spool/ftn|$dir|g" -e "s|^log .*|log $dir/log/binkd.log|" -e '/^node /d' -e '/^exec /d' \
      -e "s|^address .*|address 1:$n/$n@fidonet|" \
      -e "s|^listen .*|listen 127.0.0.1:$port|" \
      "$examples/binkd.cfg" >"$dir/binkd.cfg"
  echo "node 1:${nb%%:*}@fidonet 127.0.0.1:${nb##*:} -" >>"$dir/binkd.cfg"
  sed -e '/^NODE /d' -e '/^ROUTE /d' -e "s|/var/spool/ftn|$dir|g" \
      -e "s|1:2/2\.0|1:$n/$n.0|g" \
      "$examples/crashmail.prefs" >"$dir/crashmail.prefs"
  {
    echo "NODE 1:${nb%%:*}.0 \"\" \"\""
    echo "ROUTE \"*:*/*.*\" \"1:${nb%%:*}.0\" 1:$n/$n.0"
  } >>"$dir/crashmail.prefs"
  sed -e '/^NODE /d' -e '/^ROUTE-TO /d' -e '/^SEND-TO /d' -e "s|/var/spool/ftn|$dir|g" \
      "$examples/Hopcarry.Ctl" >"$dir/Hopcarry.Ctl"
  echo "NODE $n/$n" >>"$dir/Hopcarry.Ctl"
  cp "$examples/after-session" "$dir/after-session"
}

port1=$(free_port); port2=$(free_port)
make_node 1 "$port1" "2/2:$port2"
make_node 2 "$port2" "1/1:$port1"
# The mistake: each node routes 3/3 through the other.
echo "ROUTE-TO 2/2 3/3" >>"$work/n1/Hopcarry.Ctl"
echo "ROUTE-TO 1/1 3/3" >>"$work/n2/Hopcarry.Ctl"

# hook N: the after-session step at node N. Status 2 (an error line) is
# the forwarder's report; which lines are right is checked at the end.
hook() {
  local n=$1 out=$work/n$1/log/hook.out line
  echo "==== after-session at $n/$n (cycle $cycle)" >>"$out"
  FIDO=$work/n$n HOPCARRY_CTL=$work/n$n/Hopcarry.Ctl HOPCARRY=$hopcarry timeout 60 \
    "$work/n$n/after-session" >>"$out" 2>"$work/hook.err"
  cat "$work/hook.err" >>"$out"
  while read -r line; do
    [[ "$line" == "after-session: '$hopcarry "*"' ended with exit status 2" ]] ||
      fail "at $n/$n (cycle $cycle): $line"
  done <"$work/hook.err"
}

start_server() {
  local i
  binkd -s "$work/n2/binkd.cfg" >>"$work/n2/log/binkd.out" 2>&1 &
  server_pid=$!
  for i in $(seq 300); do
    grep -q "listen on 127.0.0.1:$port2" "$work/n2/log/binkd.log" 2>/dev/null && return 0
    kill -0 "$server_pid" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}

sessions=0
# poll: 1/1 calls 2/2 and the session runs to its end on both sides.
poll() {
  local i
  timeout 60 binkd -p -P 1:2/2 "$work/n1/binkd.cfg" >>"$work/n1/log/binkd.out" 2>&1 ||
    fail "binkd at 1/1 could not poll 2/2 (cycle $cycle)"
  sessions=$((sessions + 1))
  for i in $(seq 200); do
    (($(grep -c 'session closed' "$work/n2/log/binkd.log") >= sessions)) && break
    sleep 0.1
  done
}

cycle=0
if ! start_server; then
  echo "FAIL: binkd at 2/2 did not start listening on 127.0.0.1:$port2"
  exit 1
fi

head -c 3000 /dev/urandom >"$work/n1/send/ROUND.ZIP"
cp "$work/n1/send/ROUND.ZIP" "$work/round.orig"
"$hcmsg" new "$work/n1/netmail/2.msg" "Sysop One" "Sysop Three" 1/1 3/3 FileAttached,Local \
  "$work/n1/send/ROUND.ZIP" $'For 3/3, round and round.\r'
hook 1
subject=$("$hcmsg" get subject "$work/n1/netmail/2.msg")
transit=${subject##*[\\/]}
[[ "$transit" == *.@HC ]] || fail "1/1 did not originate ROUND.ZIP (subject $subject)"

for cycle in 1 2 3 4; do
  poll
  hook 2
  hook 1
done

# 2/2 passed it on once, back to 1/1; 1/1 stopped it, named the loop.
count() { grep -c -- "$1" "$2" 2>/dev/null; }
(($(count "In-Transit from 1/1 to 3/3 via 1/1" "$work/n2/log/hook.out") == 1)) ||
  fail "2/2 did not pass the attach on exactly once"
loop="Hopcarry ERROR: Message #[0-9]*: routing loop, it has passed 1/1 before, kept as Orphan with its file"
(($(grep -c "^$loop\$" "$work/n1/log/hook.out") == 1)) ||
  fail "1/1 did not report the loop exactly once"
for n in 1 2; do
  while read -r line; do
    [[ $n == 1 ]] && grep -q "^$loop\$" <<<"$line" && continue
    fail "$n/$n printed: $line"
  done < <(grep -h '^Hopcarry ERR' "$work/n$n/log/hook.out" | sort -u)
done

# Kept at 1/1, its file with it, and shown there.
stopped=
for f in "$work/n1"/netmail/*.msg; do
  [[ "$("$hcmsg" get subject "$f")" == *"$transit" ]] || continue
  (( ($("$hcmsg" get attr "$f") & 0x0008) != 0 )) || continue  # the one received back
  (( ($("$hcmsg" get attr "$f") & 0x0040) != 0 )) && stopped=$f
done
[[ -n "$stopped" ]] || fail "no message at 1/1 marked Orphan for $transit"
cmp -s "$work/round.orig" "$work/n1/inb/$transit" ||
  fail "the file of the stopped loop is not kept at 1/1 byte for byte"
(cd "$work/n1" && "$hcmsg" list -F "$work/n1/Hopcarry.Ctl") >"$work/list.out" 2>&1
grep -q "stopped: a routing loop, it has passed 1/1 before" "$work/list.out" ||
  fail "hcmsg list at 1/1 does not show the stopped loop"

# binkd carried the file twice (there and back), never more.
received=$(grep -h "rcvd: $transit" "$work"/n?/log/binkd.log | wc -l)
((received == 2)) || fail "the file went $received times between the nodes (2 expected)"

if ((failures > 0)); then
  for n in 1 2; do
    echo "======== node $n/$n"
    (cd "$work/n$n" && find . -path ./log -prune -o -type f -printf '%-40p %8s bytes\n' | sort)
    tail -n 150 "$work/n$n/log/hook.out"
    cat "$work/list.out" 2>/dev/null
  done
  exit 1
fi
echo "the loop stopped at its start node, its file kept; nothing went round again"
