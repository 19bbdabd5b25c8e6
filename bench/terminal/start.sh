#!/bin/bash
# jovterm beside the least GTK+VTE terminal window (vte-floor), each under
# its own Xvfb, session bus and fresh home: milliseconds from the start to
# the mapped window, the median of RUNS starts, and their ratio.
# Usage: bench/terminal/start.sh [BUILD_DIR] [RUNS]   (default: build, 7)
set -eu
build=$(realpath "${1:-$(dirname "$0")/../../build}")
runs=${2:-7}
for p in jovterm vte-floor; do
  [ -x "$build/bin/$p" ] || { echo "terminal_start: no $build/bin/$p" >&2; exit 1; }
done
# shellcheck source=bench/session.sh
. "$(dirname "$0")/../session.sh"
bench_begin ombel-bench-term

bench_session "$tmp"
display=$run_display

# Milliseconds until PROGRAM's window is mapped: PROGRAM ARGS...
mapped_ms() {
  local run=$tmp/run.$RANDOM
  bench_home "$run"
  local start end pid
  start=$(date +%s%N)
  # The run's display and bus, with a fresh home of this start's own.
  env "${run_env[@]}" "${home_env[@]}" SHELL=/bin/sh "$@" >"$run/log" 2>&1 &
  pid=$!
  for _ in $(seq 3000); do
    DISPLAY="$display" xdotool search --onlyvisible --pid "$pid" >/dev/null 2>&1 && break
    sleep 0.005
  done
  end=$(date +%s%N)
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  echo $(((end - start) / 1000000))
}
median() { sort -n | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'; }

# Alternate the two so that load changes touch both alike.
: >"$tmp/jovterm"
: >"$tmp/floor"
mapped_ms "$build/bin/jovterm" >/dev/null # warm the caches
mapped_ms "$build/bin/vte-floor" >/dev/null
for ((i = 0; i < runs; i++)); do
  mapped_ms "$build/bin/jovterm" >>"$tmp/jovterm"
  mapped_ms "$build/bin/vte-floor" >>"$tmp/floor"
done
j=$(median <"$tmp/jovterm")
f=$(median <"$tmp/floor")
echo "jovterm mapped: $j ms"
echo "vte-floor mapped: $f ms"
awk -v j="$j" -v f="$f" 'BEGIN { printf "ratio jovterm/vte-floor: %.2f\n", j / f }'
