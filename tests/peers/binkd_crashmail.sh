#!/usr/bin/env bash
# Three Linux nodes on 127.0.0.1 made of binkd, crashmail and the forwarder,
# each built by running the steps of examples/binkd-crashmail/README.md
# with its own values (spool, address, port, neighbours, uplink). 1/1 and
# 3/3 each know only 2/2 and poll it; after
# every session both ends run the example's after-session hook (crashmail
# TOSS, the forwarder, crashmail SCAN) from their own directories.
#
#   binkd_crashmail.sh HOPCARRY HCMSG SOURCE_DIR
#
# Road A: a netmail attach written at 1/1 for 3/3. Road B: an attach that
# crashmail queued at 1/1 in 3/3's flow file (a ^ line), sent on by the
# forwarder's flow-file export. Road C: its file damaged at 2/2, stopped
# there, then put right. Road D: a stale file under its transit name at
# 3/3, so binkd stores it as NAME.1 and the recorded CRC must pick the
# twin. Road E: written later, with the timer's forwarder run at 2/2
# between its session and the toss. Road F: crashmail SCAN outside the
# lock writes back the header it read over the attach the forwarder has
# forwarded meanwhile. Every file must arrive at 3/3 under
# its own name, byte for byte, as a plain attach from 1/1; a few cycles
# later no transit file or stray copy is left and nothing was sent twice.
#
# Exit 77 (skipped) when binkd or crashmail is missing, unless CI=true.
# KEEP=1 keeps the nodes' directory.
set -uo pipefail
export PATH=$PATH:/usr/sbin:/sbin

# shellcheck source=tests/peers/peer_support.sh
. "$(dirname -- "${BASH_SOURCE[0]}")/peer_support.sh"
take_arguments "$@"
need_programs "apt-get install binkd crashmail" binkd crashmail flock timeout

# Short paths: a subject holds 71 characters.
work=$(mktemp -d /tmp/hcpeers.XXXXXX)
server_pid=
cleanup() {
  stop_server "$server_pid"
  remove_work "$work"
}
trap cleanup EXIT

# A failure belongs to the road whose file (own or transit name) it names.
# A road listed in `expected` with the forwarder defect that stops it
# reports its failures without failing the test.
declare -A expected=()
declare -A transit=()
declare -A xfailed=()
failures=0
road_of() {
  local r
  for r in A B C D E F; do
    if [[ "$1" == *ROAD$r.ZIP* || (-n "${transit[$r]:-}" && "$1" == *"${transit[$r]}"*) ]]; then
      echo "$r"
      return
    fi
  done
}
# fail_as KEY MESSAGE: a failure of the check KEY (a road or "cleanup").
fail_as() {
  local r=$1
  shift
  if [[ -n "$r" && -n "${expected[$r]:-}" ]]; then
    echo "EXPECTED FAILURE (road $r: ${expected[$r]}): $*"
    xfailed[$r]=1
  else
    echo "FAIL: $*"
    failures=$((failures + 1))
  fi
}
fail() { fail_as "$(road_of "$*")" "$@"; }

# Everything a failure needs to be understood.
dump() {
  local n f
  for n in 1 2 3; do
    echo "======== node $n/$n"
    (cd "$work/n$n" && find . -path ./log -prune -o -type f -printf '%-40p %8s bytes\n' | sort)
    for f in "$work/n$n"/outb/*.?lo; do
      [[ -e "$f" ]] && { echo "---- ${f#"$work"/}"; cat -A "$f"; }
    done
    for f in "$work/n$n"/netmail/*.msg; do
      [[ -e "$f" ]] && "$hcmsg" show "$f"
    done
    for f in "$work/n$n"/log/*; do
      [[ -e "$f" ]] && { echo "---- ${f#"$work"/}"; tail -n 200 "$f"; }
    done
  done
}

# ---- the nodes -----------------------------------------------------------

recipe=$work/recipe.sh
extract_recipe "$examples" "$recipe" crashmail.prefs

# The forwarder under the name the recipe and the hook call it by.
mkdir -p "$work/bin"
ln -s "$hopcarry" "$work/bin/hopcarry"
export PATH=$work/bin:$PATH

# make_node N PORT UPLINK FAR NEIGHBOUR:PORT...: node 1:N/N, built by the
# recipe's steps as the test's user (install's owner options left out).
# binkd's exec line goes: the test starts the hook itself, at the moments
# each road needs.
make_node() {
  local n=$1 port=$2 uplink=$3 far=$4 dir=$work/n$1 nb neighbours=
  shift 4
  for nb in "$@"; do neighbours+=" 1:${nb%%:*}@127.0.0.1:${nb##*:}"; done
  run_recipe "$recipe" "$work/recipe$n.out" FIDO="$dir" ADDR="1:$n/$n" AKAS= POINTS= PORT="$port" \
    NEIGHBOURS="$neighbours" UPLINK="$uplink" FAR="$far" CTL="$dir/Hopcarry.Ctl" \
    BINKD_CFG="$dir/binkd.cfg" EXAMPLES="$examples"
  grep -q '^Warning' "$work/recipe$n.out" && { cat "$work/recipe$n.out"; fail "the check warned at $n/$n"; }
  for_the_test "$dir/binkd.cfg" "$dir/log/binkd.log"
  mkdir -p "$dir/send"
}

# Ports that nothing listens on now; 2/2's server's own start then
# confirms its.
port1=$(free_port); port2=$(free_port); port3=$(free_port)
make_node 1 "$port1" 1:2/2 3/3 "2/2:$port2"
make_node 2 "$port2" "" "" "1/1:$port1" "3/3:$port3"
make_node 3 "$port3" 1:2/2 1/1 "2/2:$port2"

# ---- the programs ----------------------------------------------------------

# hook N: the after-session step at node N, as binkd's exec would start it.
# A forwarder run that printed an error line ends with status 2; which
# error lines are right is checked at the end.
hook() {
  local n=$1 out=$work/n$1/log/hook.out line
  echo "==== after-session at $n/$n (cycle $cycle)" >>"$out"
  timeout 60 "$work/n$n/after-session" >>"$out" 2>"$work/hook.err"
  cat "$work/hook.err" >>"$out"
  while read -r line; do
    [[ "$line" == "after-session: 'hopcarry "*"' ended with exit status 2" ]] ||
      fail "at $n/$n (cycle $cycle): $line"
  done <"$work/hook.err"
}

# forwarder N OPTION...: a forwarder run at node N on its own.
forwarder() {
  local n=$1 out=$work/n$1/log/hook.out
  shift
  echo "==== forwarder $* alone at $n/$n (cycle $cycle)" >>"$out"
  (cd "$work/n$n" && timeout 60 "$hopcarry" "$@" -F "$work/n$n/Hopcarry.Ctl") >>"$out" 2>&1 ||
    fail "the forwarder $* at $n/$n ended with an error (cycle $cycle)"
}

sessions=0
# 2/2's server, on another free port (written into all three nodes) when
# something took the first one meanwhile.
start_server() {
  local try i old
  for try in 1 2 3 4 5; do
    binkd -s "$work/n2/binkd.cfg" >>"$work/n2/log/binkd.out" 2>&1 &
    server_pid=$!
    for i in $(seq 300); do
      grep -q "listen on 127.0.0.1:$port2" "$work/n2/log/binkd.log" 2>/dev/null && return 0
      kill -0 "$server_pid" 2>/dev/null || break
      sleep 0.1
    done
    kill "$server_pid" 2>/dev/null
    wait "$server_pid" 2>/dev/null
    server_pid=
    old=$port2
    port2=$(free_port)
    sed -i "s/127\.0\.0\.1:$old\$/127.0.0.1:$port2/; s/127\.0\.0\.1:$old -\$/127.0.0.1:$port2 -/" \
      "$work"/n?/binkd.cfg
  done
  return 1
}

# poll N: node N calls 2/2 and the session runs to its end on both sides.
poll() {
  local n=$1 i
  if ! timeout 60 binkd -p -P 1:2/2 "$work/n$n/binkd.cfg" >>"$work/n$n/log/binkd.out" 2>&1; then
    fail "binkd at $n/$n could not poll 2/2 (cycle $cycle)"
  fi
  sessions=$((sessions + 1))
  for i in $(seq 200); do
    (($(grep -c 'session closed' "$work/n2/log/binkd.log") >= sessions)) && break
    sleep 0.1
  done
  (($(grep -c "done (to 1:2/2@fidonet, OK" "$work/n$n/log/binkd.log") == sessions_of[n] + 1)) ||
    fail "the session $n/$n -> 2/2 did not end OK (cycle $cycle)"
  sessions_of[n]=$((sessions_of[n] + 1))
}
declare -a sessions_of=(0 0 0 0)

cycle=0
if ! start_server; then
  fail "binkd at 2/2 did not start listening on 127.0.0.1:$port2"
  dump
  exit 1
fi

# ---- the roads -------------------------------------------------------------

# Road B first: the sysop attaches a file for 3/3 and crashmail SCAN queues
# it Direct in 3/3's flow file (^ line, a copy in PACKETDIR); 1/1 never
# calls 3/3, so the forwarder's flow-file export must carry it.
head -c 5000 /dev/urandom >"$work/n1/send/ROADB.ZIP"
"$hcmsg" new "$work/n1/netmail/2.msg" "Sysop One" "Sysop Three" 1/1 3/3 FileAttached,Local \
  "$work/n1/send/ROADB.ZIP" $'Road B for 3/3.\r'
(cd "$work/n1" && crashmail SETTINGS "$work/n1/crashmail.prefs" SCAN) >>"$work/n1/log/hook.out" 2>&1 ||
  fail "crashmail SCAN at 1/1 ended with an error"
grep -qs '^\^.*ROADB.ZIP$' "$work/n1/outb/00030003.dlo" ||
  fail "crashmail did not queue ROADB.ZIP for 3/3 with a ^ line"

# Road A: a netmail attach for 3/3 that the forwarder sends on itself.
head -c 3000 /dev/urandom >"$work/n1/send/ROADA.ZIP"
"$hcmsg" new "$work/n1/netmail/3.msg" "Sysop One" "Sysop Three" 1/1 3/3 FileAttached,Local \
  "$work/n1/send/ROADA.ZIP" $'Road A for 3/3.\r'

# Road C: the file is damaged at 2/2 (one byte, same size) and must stop
# there; once put right it goes on. Road D: 3/3 already holds a stale
# file under the transit name, so binkd stores the real one as NAME.1,
# and the recorded CRC must pick that twin.
head -c 4000 /dev/urandom >"$work/n1/send/ROADC.ZIP"
"$hcmsg" new "$work/n1/netmail/4.msg" "Sysop One" "Sysop Three" 1/1 3/3 FileAttached,Local \
  "$work/n1/send/ROADC.ZIP" $'Road C for 3/3.\r'
head -c 6000 /dev/urandom >"$work/n1/send/ROADD.ZIP"
"$hcmsg" new "$work/n1/netmail/5.msg" "Sysop One" "Sysop Three" 1/1 3/3 FileAttached,Local \
  "$work/n1/send/ROADD.ZIP" $'Road D for 3/3.\r'
for r in a b c d; do cp "$work/n1/send/ROAD${r^^}.ZIP" "$work/road$r.orig"; done
hook 1

# forwarded_attach MSG NAME: the stored message carries the transit kludge
# for NAME from 1/1 to 3/3.
forwarded_attach() { grep -aqF $'\x01HOPCARRY: 1/1 3/3 '"$2"$'\r' "$1"; }

# transit_of NAME: the transit name 1/1 gave the file NAME.
transit_of() {
  local f
  for f in "$work/n1"/netmail/*.msg; do
    if forwarded_attach "$f" "$1"; then
      local subject
      subject=$("$hcmsg" get subject "$f")
      echo "${subject##*[\\/]}"
      return
    fi
  done
}
for r in A B C D; do transit[$r]=$(transit_of ROAD$r.ZIP); done
transit_c=${transit[C]}
transit_d=${transit[D]}
[[ -n "$transit_c" && -n "$transit_d" ]] || fail "1/1 did not originate ROADC.ZIP and ROADD.ZIP"
head -c 777 /dev/urandom >"$work/n3/inb/$transit_d"
cp "$work/n3/inb/$transit_d" "$work/stale.orig"

# Road F: crashmail SCAN, run outside the lock, reads the sysop's letter;
# the forwarder forwards it meanwhile, and crashmail then exports the letter
# as it read it (Direct for 3/3) and writes that old header back over the
# forwarded attach, with Sent. strace holds crashmail between the two (its
# second open of the message), so the race is run every time.
if command -v strace >/dev/null; then
  head -c 3000 /dev/urandom >"$work/n1/send/ROADF.ZIP"
  cp "$work/n1/send/ROADF.ZIP" "$work/roadf.orig"
  "$hcmsg" new "$work/n1/netmail/20.msg" "Sysop One" "Sysop Three" 1/1 3/3 FileAttached,Local \
    "$work/n1/send/ROADF.ZIP" $'Road F for 3/3.\r'
  (cd "$work/n1" && strace -o /dev/null -P "$work/n1/netmail/20.msg" -e trace=openat \
    -e inject=openat:delay_enter=1500000:when=2 \
    crashmail SETTINGS "$work/n1/crashmail.prefs" SCAN) >>"$work/n1/log/hook.out" 2>&1 &
  scan_pid=$!
  sleep 0.5
  forwarder 1 -O -E
  wait "$scan_pid" || fail "crashmail SCAN at 1/1 (road F) ended with an error"
  (($("$hcmsg" get attr "$work/n1/netmail/20.msg") & 0x0008)) ||
    fail "road F: crashmail did not write its old header back over the forwarded ROADF.ZIP"
else
  echo "NOTE: road F skipped (no strace)"
fi

for cycle in 1 2 3 4 5; do
  if ((cycle == 2)); then
    # Road E: a netmail attach written at 1/1 after the first cycle.
    head -c 2000 /dev/urandom >"$work/n1/send/ROADE.ZIP"
    cp "$work/n1/send/ROADE.ZIP" "$work/roade.orig"
    n=$(($(ls "$work/n1/netmail" | sed -n 's/^\([0-9][0-9]*\)\.msg$/\1/p' | sort -n | tail -n 1) + 1))
    "$hcmsg" new "$work/n1/netmail/$n.msg" "Sysop One" "Sysop Three" 1/1 3/3 FileAttached,Local \
      "$work/n1/send/ROADE.ZIP" $'Road E for 3/3.\r'
    hook 1
    transit[E]=$(transit_of ROADE.ZIP)
  fi
  poll 1
  if ((cycle == 1)); then
    # One byte of ROADC.ZIP goes wrong on 2/2's disk.
    if cp "$work/n2/inb/$transit_c" "$work/roadc.good"; then
      printf '\x55' | dd of="$work/n2/inb/$transit_c" bs=1 seek=100 conv=notrunc status=none
      cmp -s "$work/n2/inb/$transit_c" "$work/roadc.good" && printf '\xaa' |
        dd of="$work/n2/inb/$transit_c" bs=1 seek=100 conv=notrunc status=none
    else
      fail "ROADC.ZIP did not reach 2/2 under $transit_c"
    fi
    # The hook's forwarder run at 2/2 while what arrived still waits for
    # its toss.
    forwarder 2 -O -E
  fi
  if ((cycle == 2)); then
    # The damaged file stopped at 2/2; the operator puts it right.
    [[ -e "$work/n3/inb/ROADC.ZIP" ]] && fail "the damaged ROADC.ZIP went on to 3/3"
    grep -qs "$transit_c" "$work/n2"/outb/*.?lo && fail "2/2 queued the damaged $transit_c"
    [[ -e "$work/roadc.good" ]] && cp "$work/roadc.good" "$work/n2/inb/$transit_c"
    # Road E, under way: the timer's run (examples/systemd, -E only) at
    # 2/2 while its netmail still waits in the untossed packet.
    forwarder 2 -E
  fi
  hook 2
  hook 1
  poll 3
  hook 2
  hook 3
done

# ---- what arrived ----------------------------------------------------------

# arrived NAME ORIGINAL: the file is at 3/3 under its own name, byte for
# byte, named by exactly one message there: a plain attach from 1/1.
arrived() {
  local name=$1 orig=$2 f found=0
  if ! cmp -s "$orig" "$work/n3/inb/$name"; then
    fail "$name did not arrive at 3/3 byte for byte"
  fi
  for f in "$work/n3"/netmail/*.msg; do
    [[ -e "$f" ]] || continue
    [[ "$("$hcmsg" get subject "$f")" == *"$name" ]] || continue
    found=$((found + 1))
    [[ "$("$hcmsg" get orig "$f")" == 1/1 && "$("$hcmsg" get dest "$f")" == 3/3 ]] ||
      fail "${f##*/} at 3/3 for $name is not addressed from 1/1 to 3/3"
    (( ($("$hcmsg" get attr "$f") & 0x0010) != 0 )) || fail "${f##*/} at 3/3 for $name is no file attach"
    if grep -aqF $'\x01HOPCARRY:' "$f"; then
      fail "${f##*/} at 3/3 for $name still carries the transit kludge"
    fi
  done
  ((found == 1)) || fail "$found messages at 3/3 name $name (one expected)"
}
arrived ROADA.ZIP "$work/roada.orig"
arrived ROADB.ZIP "$work/roadb.orig"
arrived ROADC.ZIP "$work/roadc.orig"
arrived ROADD.ZIP "$work/roadd.orig"
arrived ROADE.ZIP "$work/roade.orig"
[[ -e "$work/roadf.orig" ]] && arrived ROADF.ZIP "$work/roadf.orig"
cmp -s "$work/stale.orig" "$work/n3/inb/$transit_d" ||
  fail "the stale $transit_d at 3/3 was not left alone"
# What the operator is told: the damage with both CRCs, and the twin; no
# other error line anywhere.
damage="ERROR: Message #[0-9]*: '.*$transit_c' is 4000 bytes, CRC [0-9A-F]*, the file sent was 4000 bytes, CRC [0-9A-F]*\$"
grep -qs "$damage" "$work/n2/log/hook.out" ||
  fail "2/2 did not report the damaged $transit_c with its CRCs"
for n in 1 2 3; do
  while read -r line; do
    [[ $n == 2 ]] && grep -q "$damage" <<<"$line" && continue
    fail "$n/$n printed: $line"
  done < <(grep -h '^Hopcarry ERR' "$work/n$n/log/hook.out" | sort -u)
done
grep -qs "$transit_d.1' is the file sent; '.*$transit_d' is left alone" "$work/n3/log/hook.out" ||
  fail "3/3 did not say that $transit_d.1 is the file sent"

# No transit file, clash twin or stray copy anywhere (the forwarder's
# export directory in the outbound included), and nothing binkd still has
# queued.
for n in 1 2 3; do
  for f in "$work/n$n"/{inb,outb,outb/HOPCARRY,packets,partial}/*; do
    [[ -d "$f" && $f == */outb/HOPCARRY ]] && continue
    [[ -e "$f" ]] || continue
    case ${f##*/} in
      *.bsy | *.csy) fail_as cleanup "busy flag ${f#"$work"/} left behind" ;;
      *.[Pp][Kk][Tt]) fail_as cleanup "packet ${f#"$work"/} never tossed" ;;
      *.?[Uu][Tt]) ;;  # a netmail packet queued for a node: binkd's and crashmail's matter
      *.?[Ll][Oo]) [[ -s "$f" ]] && fail_as cleanup "flow file ${f#"$work"/} still names $(tr '\r\n' '  ' <"$f")" ;;
      ROAD?.ZIP) [[ $n == 3 && $f == */inb/* ]] || fail_as cleanup "stray copy ${f#"$work"/}" ;;
      "$transit_d") [[ $n == 3 && $f == */inb/* ]] || fail_as cleanup "${f#"$work"/} left behind" ;;
      *) fail_as cleanup "${f#"$work"/} left behind" ;;
    esac
  done
done

# Nothing travelled twice: one forwarded attach per file at 1/1 and at
# 2/2, binkd received every file once, and crashmail never had to delete
# a netmail of kludges only.
for n in 1 2; do
  for r in A B C D E F; do
    found=0
    for f in "$work/n$n"/netmail/*.msg; do
      [[ -e "$f" ]] && forwarded_attach "$f" "ROAD$r.ZIP" && found=$((found + 1))
    done
    ((found <= 1)) || fail "$found forwarded attaches for ROAD$r.ZIP at $n/$n"
  done
done
for n in 1 2 3; do
  # (binkd gives each netmail packet a name of its own choosing; only
  # files are compared.)
  for f in $(grep -o 'rcvd: [^ ]*' "$work/n$n/log/binkd.log" | grep -v '\.pkt$' | sort | uniq -d); do
    [[ $f == rcvd: ]] || fail "$n/$n received ${f} twice"
  done
  if grep -qs 'Killed empty netmail' "$work/n$n/log/crashmail.log" "$work/n$n/log/hook.out"; then
    fail "crashmail at $n/$n killed an empty netmail"
  fi
  # crashmail's own complaints, and mail it had to put in BAD.
  while read -r line; do
    fail "crashmail at $n/$n: $line"
  done < <(grep -hE '^(Error|Unable to)|Bad messages: +[1-9]' "$work/n$n/log/hook.out" | sort -u)
done

# ---- a randomised schedule ------------------------------------------------

# Letters with files written at 1/1 and 3/3 for each other, while at random
# moments and in random order every node runs crashmail SCAN or TOSS (under
# the node's lock, as the recipe tells), the hook, the timer's unit command
# (the same hook) and binkd sessions, some of them side by side. Then a few
# quiet cycles, and every file and letter is counted: lost, duplicated,
# stuck. SEED replays a set; CYCLES sets its length (30 by default, the
# set CI runs; a long set by hand: CYCLES=150).
seed=${SEED:-$RANDOM}
cycles=${CYCLES:-30}
RANDOM=$seed
echo "randomised schedule: seed $seed, $cycles cycles"
declare -A letter_to=()
# UNLOCKED=1 runs crashmail as an operator who ignores the recipe would:
# without the node's lock.
crashmail_locked() {  # crashmail_locked N COMMAND
  local lock=(flock "$work/n$1/netmail/HOPCARRY.LCK")
  [[ "${UNLOCKED:-0}" == 1 ]] && lock=()
  (cd "$work/n$1" && "${lock[@]}" \
    crashmail SETTINGS "$work/n$1/crashmail.prefs" "$2") >>"$work/n$1/log/hook.out" 2>&1
}
new_letter() {  # new_letter FROM TO ID
  local from=$1 to=$2 id=$3 dir=$work/n$1 m
  head -c $((1000 + RANDOM % 5000)) /dev/urandom >"$dir/send/$id.ZIP"
  cp "$dir/send/$id.ZIP" "$work/$id.orig"
  m=$(($(ls "$dir/netmail" | sed -n 's/^\([0-9][0-9]*\)\.msg$/\1/p' | sort -n | tail -n 1) + 1))
  ((m >= 2)) || m=2
  "$hcmsg" new "$dir/netmail/$m.msg" "Sysop $from" "Sysop $to" "$from/$from" "$to/$to" \
    FileAttached,Local "$dir/send/$id.ZIP" "Letter $id."$'\r'
  letter_to[$id]=$to
}
act() {  # one action at a random node
  local n=$((1 + RANDOM % 3))
  case $((RANDOM % 5)) in
    0) crashmail_locked "$n" SCAN ;;
    1) crashmail_locked "$n" TOSS ;;
    2 | 3) hook "$n" ;;
    4) ((n == 2)) && n=$((1 + 2 * (RANDOM % 2))); rpoll "$n" ;;
  esac
}
# rpoll N: a session as cron starts one; one that meets a busy node (a
# session of the same pair going on) simply ends, as binkd's do.
rpoll() {
  timeout 60 binkd -p -P 1:2/2 "$work/n$1/binkd.cfg" >>"$work/n$1/log/binkd.out" 2>&1 ||
    fail_as random "binkd at $1/$1 could not poll 2/2 (cycle $cycle)"
  sleep 0.3  # the server's side of the session ends too
}
for ((cycle = 100; cycle < 100 + cycles; cycle++)); do
  if ((RANDOM % 2)); then new_letter 1 3 "R${cycle}A"; else new_letter 3 1 "R${cycle}C"; fi
  for ((k = RANDOM % 4; k >= 0; k--)); do
    if ((RANDOM % 3 == 0)); then
      act &
      sleep "0.$((RANDOM % 10))"
      act
      wait $!
    else
      act
    fi
  done
done
for ((cycle = 200; cycle < 204; cycle++)); do
  hook 1; hook 3; rpoll 1; hook 2; rpoll 3; hook 2; rpoll 1; hook 1; hook 3
done
lost=0 twice=0 stuck=0 letters_lost=0
# crashmail names a packet after the time; binkd takes a packet whose name,
# size and time match one still untossed in its inbound for that one and
# skips it ("already have"). A schedule this fast can make two such
# packets, and the netmail of the second is lost between those two
# programs: such a loss is reported, not counted against the forwarder.
lost_as=random
if grep -qs 'already have .*\.pkt' "$work"/n?/log/binkd.log; then
  lost_as=pktname
  expected[pktname]="binkd skipped a new packet under the name of an untossed one"
  grep -h 'already have .*\.pkt' "$work"/n?/log/binkd.log
fi
for id in "${!letter_to[@]}"; do
  to=${letter_to[$id]}
  cmp -s "$work/$id.orig" "$work/n$to/inb/$id.ZIP" || { lost=$((lost + 1)); fail_as "$lost_as" "$id.ZIP did not arrive at $to/$to"; }
  found=0
  for f in "$work/n$to"/netmail/*.msg; do
    [[ -e "$f" && "$("$hcmsg" get subject "$f")" == *"$id.ZIP" ]] && found=$((found + 1))
  done
  ((found > 1)) && { twice=$((twice + 1)); fail_as random "$found messages at $to/$to name $id.ZIP"; }
  grep -laqF "Letter $id." "$work/n$to"/netmail/*.msg 2>/dev/null ||
    { letters_lost=$((letters_lost + 1)); fail_as "$lost_as" "the letter $id never reached $to/$to"; }
  for n in 1 2 3; do
    grep -qs "$id" "$work/n$n"/outb/*.?lo && { stuck=$((stuck + 1)); fail_as random "$id.ZIP still queued at $n/$n"; }
  done
done
for n in 1 2 3; do
  for f in $(grep -o 'rcvd: [^ ]*' "$work/n$n/log/binkd.log" | grep -v '\.pkt$' | sort | uniq -d); do
    [[ $f == rcvd: ]] || { twice=$((twice + 1)); fail_as random "$n/$n received ${f} twice"; }
  done
done
# What the programs said meanwhile: the forwarder's error lines but the
# damage reported above, and crashmail's complaints.
for n in 1 2 3; do
  # (A session going on while the forwarder runs leaves that node's flow
  # files for the next run, as it says.)
  while read -r line; do
    [[ $n == 2 ]] && grep -q "$damage" <<<"$line" && continue
    [[ "$line" == "Hopcarry ERROR: "*.?lo" is busy, left for the next run" ]] && continue
    fail_as random "$n/$n printed: $line"
  done < <(grep -h '^Hopcarry ERR' "$work/n$n/log/hook.out" | sort -u)
  while read -r line; do
    fail_as random "crashmail at $n/$n: $line"
  done < <(grep -hE '^(Error|Unable to)|Bad messages: +[1-9]|Killed empty' "$work/n$n/log/hook.out" | sort -u)
done
echo "randomised schedule (seed $seed): ${#letter_to[@]} files and letters; files lost $lost, duplicated $twice, stuck $stuck; letters lost $letters_lost"

for r in "${!expected[@]}"; do
  [[ -n "${xfailed[$r]:-}" || $r == pktname ]] || echo "NOTE: road $r passes now; its expected failure can go"
done

if ((failures > 0)); then
  echo "---- the programs' complaints"
  grep -hE "ERR|No such file|Killed|bounced" "$work"/n?/log/* | sort | uniq -c
  dump
  exit 1
fi
if ((${#xfailed[@]} > 0)); then
  echo "passed, but for the expected failures of road(s) ${!xfailed[*]}"
else
  echo "every road arrived at 3/3; nothing left behind, nothing sent twice"
fi
