#!/usr/bin/env bash
# The road of one file attach, run by run: a sysop at node 1/1 sends a file
# to node 3/3, which 1/1 reaches only through 2/2.
#
#   examples/demo.sh
#
# Builds Hopcarry (Release) in build-demo/ of the checkout, lays out three
# nodes in a fresh temporary directory, and plays everything around the
# forwarder: the sysop who writes the message and the mailer that carries
# message and file from node to node. Each run's output and each node's
# files and messages are printed in between. The checkout is not changed
# (build-demo/ is ignored by git); the temporary directory is removed at the
# end unless KEEP=1 is set.
#
# HOPCARRY_BIN and HCMSG_BIN, when both set, name programs already built and
# skip the build. HOPCARRY_DEMO_BUILD chooses another build directory.
set -euo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)

if [[ -n "${HOPCARRY_BIN:-}" && -n "${HCMSG_BIN:-}" ]]; then
  hopcarry=$(realpath "$HOPCARRY_BIN")
  hcmsg=$(realpath "$HCMSG_BIN")
else
  if [[ ! -f "$top/CMakeLists.txt" ]]; then
    echo "demo.sh: run me from a source checkout (examples/demo.sh)" >&2
    exit 2
  fi
  build=${HOPCARRY_DEMO_BUILD:-$top/build-demo}
  echo "== Building Hopcarry (Release) in $build"
  cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Release \
    -DHOPCARRY_TESTS=OFF -DHOPCARRY_BENCH=OFF >/dev/null
  cmake --build "$build" -j"$(nproc)" --target Hopcarry hcmsg >/dev/null
  hopcarry=$build/forwarder/Hopcarry
  hcmsg=$build/tools/hcmsg/hcmsg
fi

# Under /tmp rather than $TMPDIR: a message subject holds 71 characters, and
# the transit paths are the files directory plus 12.
work=$(mktemp -d /tmp/hcdemo.XXXXXX)
if [[ "${KEEP:-0}" == 1 ]]; then
  echo "== The nodes stay in $work"
else
  trap 'rm -rf "$work"' EXIT
fi

# ---- the three nodes ----------------------------------------------------

# make_node NET/NODE NAME STATEMENT...: the node's directories and control
# file, with absolute host paths.
make_node() {
  local addr=$1 dir=$work/$2
  shift 2
  mkdir -p "$dir/netmail" "$dir/files"
  {
    echo "; Hopcarry.Ctl of node $addr in the demo network"
    echo "NODE $addr"
    echo "MSGS $dir/netmail"
    echo "FILES $dir/files"
    echo "ARCMAIL $dir/files"
    local s
    for s in "$@"; do echo "$s"; done
  } >"$dir/Hopcarry.Ctl"
}

make_node 1/1 node1 "ROUTE-TO 2/2 3/3"
make_node 2/2 node2 "ROUTE-TO 3/3 3/3" "SEND-TO 3/3"
make_node 3/3 node3

section() { printf '\n======== %s ========\n' "$*"; }

show_node() {
  local dir=$work/$1 f
  echo "---- $1: $(grep -m1 '^NODE' "$dir/Hopcarry.Ctl")"
  echo "  files/:"
  if [[ -z "$(ls -A "$dir/files")" ]]; then echo "    (empty)"; fi
  for f in "$dir"/files/*; do
    [[ -e "$f" ]] || continue
    printf '    %-16s %6d bytes\n' "${f##*/}" "$(stat -c %s "$f")"
  done
  echo "  netmail/:"
  if ! compgen -G "$dir/netmail/*.msg" >/dev/null; then echo "    (no messages)"; fi
  for f in "$dir"/netmail/*.msg; do
    [[ -e "$f" ]] || continue
    "$hcmsg" show "$f" | sed -e "s|^$dir/||" -e 's/^/    /'
  done
}

show_all() { show_node node1; show_node node2; show_node node3; }

run_node() {
  local name=$1
  shift
  section "Hopcarry${*:+ $*} at $name"
  (cd "$work/$name" && "$hopcarry" "$@")
}

# mailer FROM TO TO_ADDR: what a mailer does for the session from FROM to TO:
# every unsent file attach addressed to TO_ADDR goes over with its file. The
# receiving side stores the message under its next number with the bare file
# name as subject and Local cleared, the file in its files directory; the
# sending side marks its message Sent.
mailer() {
  local from=$work/$1 to=$work/$2 addr=$3 msg subject name n
  section "Mailer session $1 -> $2"
  for msg in "$from"/netmail/*.msg; do
    [[ -e "$msg" ]] || continue
    [[ "$("$hcmsg" get dest "$msg")" == "$addr" ]] || continue
    (( ($("$hcmsg" get attr "$msg") & 0x0018) == 0x0010 )) || continue  # attach, unsent
    subject=$("$hcmsg" get subject "$msg")
    name=${subject##*[\\/]}
    n=$(($(ls "$to/netmail" | sed -n 's/^\([0-9][0-9]*\)\.msg$/\1/p' | sort -n | tail -n 1) + 1))
    cp "$msg" "$to/netmail/$n.msg"
    "$hcmsg" set "$to/netmail/$n.msg" "subject=$name" -Local
    cp "$from/files/$name" "$to/files/$name"
    "$hcmsg" set "$msg" +Sent
    echo "sent ${msg##*/} with $name; stored as $2/netmail/$n.msg and $2/files/$name"
  done
}

# ---- the road ------------------------------------------------------------

section "The sysop of 1/1 writes a file attach to 3/3"
mkdir -p "$work/node1/send"
for i in $(seq 1 40); do echo "nodelist difference line $i"; done >"$work/node1/send/NODEDIFF.A42"
# The subject is the file's path as written on this host; its own name is
# what follows the last slash (or backslash).
subject="$work/node1/send/NODEDIFF.A42"
"$hcmsg" new "$work/node1/netmail/1.msg" Sysop Sysop 1/1 3/3 FileAttached,Local \
  "$subject" $'This week\'s nodediff for 3/3.\n'
echo "node1/netmail/1.msg: to 3/3, FileAttached and Local, subject $subject"
for n in 1 2 3; do echo "node$n/Hopcarry.Ctl:"; sed 's/^/    /' "$work/node$n/Hopcarry.Ctl"; done
show_all

run_node node1 -E
show_all

mailer node1 node2 2/2
run_node node2
show_all

mailer node2 node3 3/3
run_node node3
show_all

section "Next runs at 1/1 and 2/2: the transit files the mailer has sent go"
run_node node1 -E
run_node node2
show_all

section "Result"
if cmp -s "$work/node1/send/NODEDIFF.A42" "$work/node3/files/NODEDIFF.A42"; then
  echo "NODEDIFF.A42 arrived at 3/3 under its own name, byte for byte."
else
  echo "NODEDIFF.A42 did not arrive at 3/3." >&2
  exit 1
fi
