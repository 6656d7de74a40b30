#!/usr/bin/env bash
# Builds the fuzz targets with clang (libFuzzer, AddressSanitizer,
# UndefinedBehaviorSanitizer) and runs each for a bounded time on a copy of
# its seed corpus. A crash, a leak or a sanitizer report fails the script.
#   tests/fuzz/run.sh [seconds-per-target]   (default 12)
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
secs=${1:-12}
build=${FUZZ_BUILD_DIR:-$top/build-fuzz}

cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_COMPILER=clang++ -DHOPCARRY_FUZZ=ON -DHOPCARRY_TESTS=OFF \
  -DHOPCARRY_BENCH=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0
for target in control_file message_file flo_file converter_body node_run; do
  corpus="$work/$target"
  mkdir -p "$corpus"
  cp "$top/tests/fuzz/corpus/$target/"* "$corpus/"
  log="$work/$target.log"
  if "$build/tests/fuzz/${target}_fuzz" -max_total_time="$secs" -max_len=16384 \
      -timeout=10 -rss_limit_mb=2048 -artifact_prefix="$work/$target-" \
      "$corpus" >"$log" 2>&1; then
    runs=$(grep -o 'Done [0-9]* runs' "$log" | tail -n 1 || true)
    echo "fuzz $target: ok (${runs:-no count})"
  else
    echo "fuzz $target: FAILED"
    tail -n 40 "$log"
    status=1
  fi
done
exit $status
