# What the tests against binkd and crashmail share: the check for the
# programs they drive, the steps of the example's recipe, a free port on
# 127.0.0.1, the end of a server binkd and of the nodes' directory.
# Sourced by each test, not run on its own.

# take_arguments "$@": the test's arguments HOPCARRY HCMSG SOURCE_DIR, as
# absolute paths in $hopcarry and $hcmsg, and the example's directory in
# $examples. Exits 2 with the usage line when they are not three.
take_arguments() {
  if (($# != 3)); then
    echo "usage: $0 HOPCARRY HCMSG SOURCE_DIR" >&2
    exit 2
  fi
  hopcarry=$(realpath "$1")
  hcmsg=$(realpath "$2")
  examples=$(realpath "$3")/examples/binkd-crashmail
}

# need_programs HINT PROGRAM...: exits 77 (skipped) when one is missing,
# or 1 when CI=true, where every one must be there. HINT says how to
# install them.
need_programs() {
  local hint=$1 p
  shift
  for p in "$@"; do
    command -v "$p" >/dev/null && continue
    if [[ "${CI:-}" == true ]]; then
      echo "FAIL: $p is not installed (.ci/run installs it)"
      exit 1
    fi
    echo "SKIPPED: $p is not installed ($hint)"
    exit 77
  done
}

# free_port: a port on 127.0.0.1 that nothing listens on now.
free_port() {
  local p
  while :; do
    p=$((20000 + RANDOM % 40000))
    (exec 3<>"/dev/tcp/127.0.0.1/$p") 2>/dev/null || { echo "$p"; return; }
  done
}

# stop_server PID: ends a server binkd that still runs, by force when it
# has not gone after five seconds. An empty PID is none.
stop_server() {
  local pid=$1 i
  [[ -n "$pid" ]] && kill -0 "$pid" 2>/dev/null || return 0
  kill "$pid"
  for i in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  kill -0 "$pid" 2>/dev/null && kill -9 "$pid"
  wait "$pid" 2>/dev/null
}

# remove_work DIR: removes the nodes' directory, or keeps it with KEEP=1.
remove_work() {
  if [[ "${KEEP:-0}" == 1 ]]; then echo "nodes kept in $1"; else rm -rf "$1"; fi
}

# extract_recipe EXAMPLES OUT WORD: the fenced sh blocks of EXAMPLES/README.md
# in order, but for the first (the node's values, which each node brings
# itself), into OUT. Exits 1 when they do not hold WORD.
extract_recipe() {
  awk '/^```sh$/ { inblock = 1; n++; next } /^```$/ { inblock = 0; next }
       inblock && n > 1' "$1/README.md" >"$2"
  grep -q -- "$3" "$2" || { echo "FAIL: no recipe with $3 in $1/README.md"; exit 1; }
}

# run_recipe RECIPE LOG NAME=VALUE...: the recipe's steps with the node's
# values, as the test's user (install's owner options left out), their
# output in LOG. When a step fails: LOG shown, and exit 1. A warning of
# the check at its end is the caller's to judge.
run_recipe() {
  local recipe=$1 log=$2
  shift 2
  if ! (
    install() {
      local args=()
      while (($#)); do
        case $1 in -o | -g) shift 2 ;; *) args+=("$1"); shift ;; esac
      done
      command install "${args[@]}"
    }
    for value in "$@"; do declare "$value"; done
    set -e
    # shellcheck disable=SC1090
    . "$recipe"
  ) >"$log" 2>&1; then
    cat "$log"
    echo "FAIL: the recipe's steps failed (${*:1:2})"
    exit 1
  fi
}

# for_the_test BINKD_CFG LOG: binkd as a test runs it: on 127.0.0.1 only,
# logging where the test reads it, and no exec line (the test starts the
# hook itself, at the moments it needs).
for_the_test() {
  sed -i -e "s|^listen \*:|listen 127.0.0.1:|" -e '/^exec /d' -e "s|^log .*|log $2|" "$1"
}
