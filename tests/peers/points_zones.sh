#!/usr/bin/env bash
# Points and zones on a network of binkd, crashmail and the forwarder on
# 127.0.0.1, each system built by the steps of
# examples/binkd-crashmail/README.md with its own values:
#
#   point 1:1/1.5 -- 1:1/1 -- 1:2/2 = 2:2/2 -- 2:5/5
#                               |
#                             1:3/3 -- point 1:3/3.7
#
# 1/1 and 3/3 poll 2/2, 5/5 polls 2/2 in zone 2, each point polls its boss.
# After each session the polling side and the polled side run the hook
# (crashmail TOSS, the forwarder, crashmail SCAN).
#
#   points_zones.sh HOPCARRY HCMSG SOURCE_DIR
#
# Road P: the point 1:1/1.5 (its own crashmail and forwarder) sends a file
# to the point 1:3/3.7. It arrives at 3/3 under its own name, the letter
# names the point (TOPT), crashmail at 3/3 packs it into point 7's
# outbound, and point 7 receives the file when it polls.
# Road Z: 1/1 sends a file to 2:5/5 through the zone gate 2/2.
# Road H: 1/1 writes an attach for the routed 3/3 whose file its user cannot
# read: the hook's forwarder fails on it, and crashmail SCAN must not pack
# it; once the file is readable, a later hook sends it on, and it arrives
# once.
# At the end every file is where it belongs, byte for byte, no transit
# file or stray copy is left and nothing was sent twice.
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
work=$(mktemp -d /tmp/hc4d.XXXXXX)
declare -A server_pid=()
cleanup() {
  local s
  for s in "${!server_pid[@]}"; do stop_server "${server_pid[$s]}"; done
  remove_work "$work"
}
trap cleanup EXIT

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# The systems, by their directory: address, and who each polls.
declare -A addr=([n1]=1:1/1 [n2]=1:2/2 [n3]=1:3/3 [n5]=2:5/5 [p15]=1:1/1.5 [p37]=1:3/3.7)
systems="n1 n2 n3 n5 p15 p37"

dump() {
  local s f
  for s in $systems; do
    echo "======== $s (${addr[$s]})"
    (cd "$work/$s" && find . -path ./log -prune -o -type f -printf '%-44p %8s bytes\n' | sort)
    for f in "$work/$s"/outb*/*.?lo "$work/$s"/outb*/*.pnt/*.?lo; do
      [[ -e "$f" ]] && { echo "---- ${f#"$work"/}"; cat -A "$f"; }
    done
    for f in "$work/$s"/netmail/*.msg; do
      [[ -e "$f" ]] && "$hcmsg" show "$f"
    done
    for f in "$work/$s"/log/*; do
      [[ -e "$f" ]] && { echo "---- ${f#"$work"/}"; tail -n 150 "$f"; }
    done
  done
}

recipe=$work/recipe.sh
extract_recipe "$examples" "$recipe" POINTS

mkdir -p "$work/bin"
ln -s "$hopcarry" "$work/bin/hopcarry"
export PATH=$work/bin:$PATH

# make_system DIR PORT UPLINK FAR AKAS POINTS NEIGHBOUR@PORT...
make_system() {
  local s=$1 port=$2 uplink=$3 far=$4 akas=$5 points=$6 dir=$work/$1 nb neighbours=
  shift 6
  for nb in "$@"; do neighbours+=" ${nb%%@*}@127.0.0.1:${nb##*@}"; done
  run_recipe "$recipe" "$work/recipe.$s.out" FIDO="$dir" ADDR="${addr[$s]}" AKAS="$akas" \
    PORT="$port" NEIGHBOURS="$neighbours" UPLINK="$uplink" FAR="$far" POINTS="$points" \
    CTL="$dir/Hopcarry.Ctl" BINKD_CFG="$dir/binkd.cfg" EXAMPLES="$examples"
  grep -q '^Warning' "$work/recipe.$s.out" && { cat "$work/recipe.$s.out"; fail "the check warned at ${addr[$s]}"; }
  for_the_test "$dir/binkd.cfg" "$dir/log/binkd.log"
  mkdir -p "$dir/send"
}

declare -A port=()
for s in n1 n2 n3; do port[$s]=$(free_port); done
make_system n1 "${port[n1]}" 1:2/2 "3/3 2:5/5" "" 1:1/1.5 "1:2/2@${port[n2]}"
make_system n2 "${port[n2]}" "" "" 2:2/2 "" "1:1/1@${port[n1]}" "1:3/3@${port[n3]}" "2:5/5@0"
make_system n3 "${port[n3]}" 1:2/2 1/1 "" 1:3/3.7 "1:2/2@${port[n2]}"
make_system n5 0 2:2/2 1:1/1 "" "" "2:2/2@${port[n2]}"
make_system p15 0 1:1/1 "3/3 2:5/5" "" "" "1:1/1@${port[n1]}"
make_system p37 0 1:3/3 "" "" "" "1:3/3@${port[n3]}"
# 5/5 and the points are never called: they poll.
sed -i 's|^\(node 2:5/5@fidonet\) [^ ]*|\1 -|' "$work/n2/binkd.cfg"

# ---- the programs ----------------------------------------------------------

# The systems' user may not read what its mode forbids: a root test drops
# the capabilities that let root read anything.
as_user=()
if ((EUID == 0)); then
  as_user=(setpriv --bounding-set=-dac_override,-dac_read_search --)
fi

hook() {  # hook DIR: the after-session step there
  local s=$1 out=$work/$1/log/hook.out line
  echo "==== after-session at ${addr[$s]} ($step)" >>"$out"
  timeout 60 "${as_user[@]}" "$work/$s/after-session" >>"$out" 2>"$work/hook.err"
  cat "$work/hook.err" >>"$out"
  while read -r line; do
    [[ "$line" == "after-session: 'hopcarry "*"' ended with exit status 2" ]] ||
      fail "at ${addr[$s]} ($step): $line"
  done <"$work/hook.err"
}

start_server() {  # start_server DIR
  local s=$1 i
  binkd -s "$work/$s/binkd.cfg" >>"$work/$s/log/binkd.out" 2>&1 &
  server_pid[$s]=$!
  for i in $(seq 300); do
    grep -q "listen on 127.0.0.1:${port[$s]}" "$work/$s/log/binkd.log" 2>/dev/null && return 0
    kill -0 "${server_pid[$s]}" 2>/dev/null || break
    sleep 0.1
  done
  fail "binkd at ${addr[$s]} did not start listening on 127.0.0.1:${port[$s]}"
  dump
  exit 1
}

# poll DIR SERVERDIR [ADDRESS]: a session from DIR to SERVERDIR (by its
# ADDRESS in DIR's zone), then the hook at both.
declare -A sessions=()
poll() {
  local s=$1 t=$2 a=${3:-${addr[$2]}} i want
  timeout 60 binkd -p -P "$a" "$work/$s/binkd.cfg" >>"$work/$s/log/binkd.out" 2>&1 ||
    fail "binkd at ${addr[$s]} could not poll $a ($step)"
  sessions[$t]=$((${sessions[$t]:-0} + 1))
  for i in $(seq 200); do
    (($(grep -c 'session closed' "$work/$t/log/binkd.log") >= sessions[$t])) && break
    sleep 0.1
  done
  sessions[$s.$t]=$((${sessions[$s.$t]:-0} + 1))
  want=${sessions[$s.$t]}
  (($(grep -c "done (to $a@fidonet, OK" "$work/$s/log/binkd.log") == want)) ||
    fail "the session ${addr[$s]} -> $a did not end OK ($step)"
  hook "$t"
  hook "$s"
}

for s in n1 n2 n3; do start_server "$s"; done

# letter DIR TO NAME SIZE: a sysop's attach at DIR for TO, as a tosser
# writes a letter for a point or another zone (INTL, FMPT, TOPT).
letter() {
  local s=$1 to=$2 name=$3 size=$4 from=${addr[$1]} m kludges=
  head -c "$size" /dev/urandom >"$work/$s/send/$name"
  cp "$work/$s/send/$name" "$work/$name.orig"
  m=$(($(ls "$work/$s/netmail" | sed -n 's/^\([0-9][0-9]*\)\.msg$/\1/p' | sort -n | tail -n 1) + 1))
  ((m >= 2)) || m=2
  kludges=$'\x01'"INTL ${to%.*} ${from%.*}"$'\r'
  [[ $from == *.* ]] && kludges+=$'\x01'"FMPT ${from##*.}"$'\r'
  [[ $to == *.* ]] && kludges+=$'\x01'"TOPT ${to##*.}"$'\r'
  local o=${from#*:} d=${to#*:}
  "$hcmsg" new "$work/$s/netmail/$m.msg" "Sysop $s" "Sysop $to" "${o%.*}" "${d%.*}" \
    FileAttached,Local "$work/$s/send/$name" "${kludges}File $name for $to."$'\r'
}

# ---- the roads -------------------------------------------------------------

step="writing"
letter p15 1:3/3.7 ROADP.ZIP 3000
letter n1 2:5/5 ROADZ.ZIP 4000
letter n1 1:3/3 ROADH.ZIP 5000
held=$(grep -laF 'File ROADH.ZIP' "$work/n1"/netmail/*.msg)
chmod 000 "$work/n1/send/ROADH.ZIP"

hook p15
hook n1
# Road H: the forwarder could not read the file; crashmail must not have
# packed the letter, nor queued its file.
grep -qs 'ERR.*ROADH.ZIP' "$work/n1/log/hook.out" ||
  fail "road H: the forwarder did not report the unreadable ROADH.ZIP"
grep -qs ROADH "$work/n1"/outb*/*.?lo "$work/n1"/outb*/*/*.?lo &&
  fail "road H: crashmail queued ROADH.ZIP though the forwarder could not read it"
[[ -f "$held" ]] || fail "road H: the letter is gone"

for step in 1 2 3; do
  ((step == 2)) && chmod 644 "$work/n1/send/ROADH.ZIP"
  poll p15 n1
  poll n1 n2
  poll n3 n2
  poll n5 n2 2:2/2
  poll p37 n3
done

# ---- what arrived ----------------------------------------------------------

# letter_at DIR NAME: the one message at DIR whose subject names NAME.
letter_at() {
  local f found=()
  for f in "$work/$1"/netmail/*.msg; do
    [[ -e "$f" && "$("$hcmsg" get subject "$f")" == *"$2" ]] && found+=("$f")
  done
  ((${#found[@]} == 1)) || { fail "${#found[@]} messages at $1 name $2 (one expected)"; return 1; }
  echo "${found[0]}"
}
has_kludge() { grep -aqF $'\x01'"$2"$'\r' "$1"; }

# Road P at 3/3: the file under its own name, the letter for point 7.
if ! cmp -s "$work/ROADP.ZIP.orig" "$work/n3/inb/ROADP.ZIP"; then
  fail "road P: ROADP.ZIP did not arrive at 3/3 byte for byte"
fi
if m=$(letter_at n3 ROADP.ZIP); then
  has_kludge "$m" "TOPT 7" || fail "road P: the letter at 3/3 does not name point 7"
  has_kludge "$m" "FMPT 5" || fail "road P: the letter at 3/3 does not name point 5 as its sender"
  grep -aqF $'\x01HOPCARRY:' "$m" && fail "road P: the letter at 3/3 still carries the transit kludge"
fi
# ... and at point 7, which received both from 3/3's point outbound.
grep -qs 'rcvd: ROADP.ZIP' "$work/p37/log/binkd.log" ||
  fail "road P: point 7 did not receive ROADP.ZIP from 3/3"
cmp -s "$work/ROADP.ZIP.orig" "$work/p37/inb/ROADP.ZIP" ||
  fail "road P: ROADP.ZIP did not arrive at 1:3/3.7 byte for byte"
if m=$(letter_at p37 ROADP.ZIP); then
  [[ "$("$hcmsg" get orig "$m")" == 1/1 && "$("$hcmsg" get dest "$m")" == 3/3 ]] ||
    fail "road P: the letter at point 7 is not addressed from 1/1 to 3/3"
  has_kludge "$m" "FMPT 5" || fail "road P: the letter at point 7 lost its sender's point"
fi

# Road Z at 2:5/5.
cmp -s "$work/ROADZ.ZIP.orig" "$work/n5/inb/ROADZ.ZIP" ||
  fail "road Z: ROADZ.ZIP did not arrive at 2:5/5 byte for byte"
if m=$(letter_at n5 ROADZ.ZIP); then
  [[ "$("$hcmsg" get orig "$m")" == 1/1 && "$("$hcmsg" get dest "$m")" == 5/5 ]] ||
    fail "road Z: the letter at 2:5/5 is not addressed from 1/1 to 5/5"
  has_kludge "$m" "INTL 2:5/5 1:1/1" || fail "road Z: the letter at 2:5/5 has no INTL 2:5/5 1:1/1"
  grep -aqF $'\x01HOPCARRY:' "$m" && fail "road Z: the letter at 2:5/5 still carries the transit kludge"
fi

# Road H at 3/3, once.
cmp -s "$work/ROADH.ZIP.orig" "$work/n3/inb/ROADH.ZIP" ||
  fail "road H: ROADH.ZIP did not arrive at 3/3 byte for byte once readable"
letter_at n3 ROADH.ZIP >/dev/null

# The forwarder's only error lines are road H's, before its file was readable.
for s in $systems; do
  while read -r line; do
    [[ $s == n1 && $line == *ROADH.ZIP* ]] && continue
    fail "${addr[$s]} printed: $line"
  done < <(grep -h '^Hopcarry ERR' "$work/$s/log/hook.out" | sort -u)
  while read -r line; do
    fail "crashmail at ${addr[$s]}: $line"
  done < <(grep -hE '^(Error|Unable to)|Bad messages: +[1-9]|Killed empty' "$work/$s/log/hook.out" | sort -u)
done

# Nothing left behind: no transit file, no stray copy, nothing queued; and
# binkd received every file once.
for s in $systems; do
  while IFS= read -r f; do
    case ${f##*/} in
      *.bsy | *.csy) fail "busy flag ${f#"$work"/} left behind" ;;
      *.[Pp][Kk][Tt]) fail "packet ${f#"$work"/} never tossed" ;;
      *.?[Uu][Tt]) ;;
      *.?[Ll][Oo]) [[ -s "$f" ]] && fail "flow file ${f#"$work"/} still names $(tr '\r\n' '  ' <"$f")" ;;
      ROADP.ZIP) [[ $f == "$work"/n3/inb/* || $f == "$work"/p37/inb/* ]] || fail "stray copy ${f#"$work"/}" ;;
      ROADZ.ZIP) [[ $f == "$work"/n5/inb/* ]] || fail "stray copy ${f#"$work"/}" ;;
      ROADH.ZIP) [[ $f == "$work"/n3/inb/* ]] || fail "stray copy ${f#"$work"/}" ;;
      *) fail "${f#"$work"/} left behind" ;;
    esac
  done < <(find "$work/$s"/{inb,outb*,packets,partial} -type f 2>/dev/null)
  for f in $(grep -o 'rcvd: [^ ]*' "$work/$s/log/binkd.log" 2>/dev/null | grep -v '\.pkt$' | sort | uniq -d); do
    [[ $f == rcvd: ]] || fail "${addr[$s]} received ${f} twice"
  done
done

if ((failures > 0)); then
  echo "---- the programs' complaints"
  grep -hE "ERR|No such file|Killed|bounced" "$work"/*/log/* | sort | uniq -c
  dump
  exit 1
fi
echo "every road arrived: the point's file at point 7, the gate's at 2:5/5, the held one once"
