#!/usr/bin/env bash
# The forwarder against the real crashmail, on one node (1/1, which routes
# 3/3 via 2/2), with no mailer.
#
# PACKETDIR: for each PACKETDIR an operator may choose (crashmail's own
# directory, and binkd's outbound as Debian's example.prefs has it), a "#"
# entry for 3/3 is exported, crashmail SCAN packs the new message (copying
# its file into PACKETDIR), and the forwarder runs twice more. crashmail
# must have queued the file whole for 2/2, the transit file must never
# have been emptied, and the runs must be quiet (status 0). Should a
# tosser empty a transit file all the same, the forwarder keeps it and
# reports it (status 2) rather than delete it.
#
# Held: the sysop's attach for 3/3 names a file that is not there yet. The
# after-session steps (crashmail TOSS, the forwarder, crashmail SCAN) must
# queue nothing for anyone; once the file is there, the same steps send it
# on to 2/2 as a forwarded attach, and nothing ever goes to 3/3 directly.
#
#   crashmail_export.sh HOPCARRY HCMSG
#
# Exit 77 (skipped) when crashmail is missing, unless CI=true. KEEP=1 keeps
# the nodes' directory.
set -uo pipefail
export PATH=$PATH:/usr/sbin:/sbin

if (($# != 2)); then
  echo "usage: $0 HOPCARRY HCMSG" >&2
  exit 2
fi
# shellcheck source=tests/peers/peer_support.sh
. "$(dirname -- "${BASH_SOURCE[0]}")/peer_support.sh"
need_programs "apt-get install crashmail" crashmail
hopcarry=$(realpath "$1")
hcmsg=$(realpath "$2")

# Short paths: a subject holds 71 characters.
work=$(mktemp -d /tmp/hccm.XXXXXX)
trap 'remove_work "$work"' EXIT

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

data="bundle for 3/3: $(head -c 3000 /dev/urandom | base64 -w0)"

# make_node DIR PACKETDIR-RELATIVE-TO-THE-NODE
make_node() {
  local n=$1 packets=$2
  mkdir -p "$n"/{netmail,inb,outb,tmp,log,bad,queue,send,"$packets"}
  cat >"$n/crashmail.prefs" <<EOF
SYSOP "Sysop One"
LOGFILE "$n/log/crashmail.log"
LOGLEVEL 3
DEFAULTZONE 1
INBOUND "$n/inb"
OUTBOUND "$n/outb"
PACKETDIR "$n/$packets"
TEMPDIR "$n/tmp"
CREATEPKTDIR "$n/tmp"
FORCEINTL
IMPORTEMPTYNETMAIL
AKA 1:1/1.0
NETMAIL "NETMAIL" 1:1/1.0 MSG "$n/netmail"
AREA "BAD" 1:1/1.0 MSG "$n/bad"
NODE 1:2/2.0 "" ""
ROUTE "1:*" "1:2/2.0" 1:1/1.0
EOF
  cat >"$n/Hopcarry.Ctl" <<EOF
NODE 1/1
MSGS $n/netmail
FILES $n/inb
OUTBOUND $n/outb
ROUTE-TO 2/2 3/3
SEND-TO 2/2
EOF
}

# after_session DIR LOG: the hook's three steps, each also when the one
# before failed; the forwarder's status goes to $forwarder_status.
after_session() {
  local n=$1 log=$2
  (cd "$n" && crashmail SETTINGS "$n/crashmail.prefs" TOSS) >>"$log" 2>&1
  forwarder_status=0
  (cd "$n" && "$hopcarry" -O -E -F "$n/Hopcarry.Ctl") >>"$log" 2>&1 || forwarder_status=$?
  (cd "$n" && crashmail SETTINGS "$n/crashmail.prefs" SCAN) >>"$log" 2>&1
}

# queued_copy DIR: the last file whole with the data that a flow file of
# the node at DIR lists for 2/2; nothing when there is none.
queued_copy() {
  local dir=$1 f line queued=""
  for f in "$dir"/outb/00020002.?lo; do
    [[ -e "$f" ]] || continue
    while IFS= read -r line; do
      line=${line%$'\r'}
      line=${line#[#^~-]}
      [[ -f "$line" && "$(cat -- "$line")" == "$data" ]] && queued=$line
    done <"$f"
  done
  echo "$queued"
}

# run_case NAME PACKETDIR-RELATIVE-TO-THE-NODE
run_case() {
  local name=$1 packets=$2
  local n=$work/$name
  make_node "$n" "$packets"
  printf '%s' "$data" >"$n/queue/BUNDLE.ZIP"
  printf '#%s\n' "$n/queue/BUNDLE.ZIP" >"$n/outb/00030003.flo"

  local out status=0 last=0
  out=$(cd "$n" && "$hopcarry" -O -E -F "$n/Hopcarry.Ctl" 2>&1) || status=$?
  echo "$out" >"$n/log/hopcarry.1"
  ((status == 0)) || fail "$name: the export ended with status $status: $out"
  local t transit
  t=$(cd "$n/outb/HOPCARRY" 2>/dev/null && ls -- 0101*.@HC 2>/dev/null | head -n1)
  [[ -n "$t" ]] || { fail "$name: the export made no transit file"; return; }
  transit=$n/outb/HOPCARRY/$t

  (cd "$n" && crashmail SETTINGS "$n/crashmail.prefs" SCAN) >"$n/log/scan.out" 2>&1 ||
    fail "$name: crashmail SCAN ended with an error"
  if [[ -f "$transit" && "$(cat -- "$transit")" != "$data" ]]; then
    fail "$name: crashmail SCAN changed the transit file $t ($(stat -c %s -- "$transit") bytes)"
  fi
  local run
  for run in 2 3; do
    last=0
    out=$(cd "$n" && "$hopcarry" -O -E -F "$n/Hopcarry.Ctl" 2>&1) || last=$?
    echo "$out" >"$n/log/hopcarry.$run"
    ((last == 0)) || fail "$name: run $run after crashmail SCAN ended with status $last"
  done

  # Where the bytes are now: whole in what crashmail queued for 2/2.
  local queued
  queued=$(queued_copy "$n")
  if [[ -n "$queued" ]]; then
    echo "$name: crashmail queued the file whole ($queued)"
  elif [[ -f "$transit" && "$(cat -- "$transit")" == "$data" ]]; then
    fail "$name: the transit file is whole, but crashmail queued no copy of it for 2/2"
  elif [[ -f "$transit" ]]; then
    # Damaged by the tosser: kept, and said so on every run.
    grep -q "Hopcarry ERROR: Message #[0-9]*: '.*$t' is " "$n/log/hopcarry.3" ||
      fail "$name: the damaged transit file $t was kept without a word"
    fail "$name: crashmail emptied the transit file $t"
  else
    fail "$name: the file's bytes are nowhere: crashmail queued no whole copy and the transit file $t is gone"
  fi
}

# held: an attach for the routed 3/3 whose file is not there yet.
held_case() {
  local n=$work/held f
  make_node "$n" packets
  "$hcmsg" new "$n/netmail/2.msg" "Sysop One" "Sysop Three" 1/1 3/3 FileAttached,Local \
    "$n/send/REPORT.ZIP" $'The report for 3/3.\r'
  after_session "$n" "$n/log/hook.1"
  ((forwarder_status == 2)) || fail "held: the forwarder's run ended with $forwarder_status"
  for f in "$n"/outb/*; do
    [[ -e "$f" ]] && fail "held: crashmail queued ${f#"$n"/} for an attach whose file is not there"
  done
  [[ -f "$n/netmail/2.msg" ]] || fail "held: the sysop's message is gone"

  printf '%s' "$data" >"$n/send/REPORT.ZIP"
  after_session "$n" "$n/log/hook.2"
  ((forwarder_status == 0)) || fail "held: the run after the file came ended with $forwarder_status"
  for f in "$n"/outb/00030003.*; do
    [[ -e "$f" ]] && fail "held: crashmail queued ${f#"$n"/} for 3/3 directly"
  done
  local queued
  queued=$(queued_copy "$n")
  if [[ -z "$queued" ]]; then
    fail "held: once its file was there, nothing carried it to 2/2"
  elif [[ "$(basename -- "$queued")" != 0101*.@HC ]]; then
    fail "held: crashmail queued $queued for 2/2, not a transit file"
  else
    echo "held: kept from crashmail while its file was missing, then sent on to 2/2"
  fi
}

run_case own-dir packets
run_case outbound outb
held_case

if ((failures > 0)); then
  for f in "$work"/*/log/*; do echo "---- ${f#"$work"/}"; cat "$f"; done
  echo "$failures failure(s)"
  exit 1
fi
echo "PASS"
