# What the tests against binkd and crashmail share: the check for the
# programs they drive, a free port on 127.0.0.1, the end of a server binkd
# and of the nodes' directory. Sourced by each test, not run on its own.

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
