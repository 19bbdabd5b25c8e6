#!/bin/bash
# ombel-edit beside mousepad on generated C files (10 MB and 100 MB unless
# sizes are given), each under its own Xvfb, session bus and fresh home:
# milliseconds to the mapped window, to the moment the process stops using
# CPU (no CPU for 1 s), its CPU seconds and its peak RSS (VmHWM, kB); then
# ombel-edit's in-process highlighting figures for the first size.
# With ROUNDS=N (default 1) each size is measured N times, the two programs
# in turn, and a line per program gives the medians and ranges.
# Usage: [ROUNDS=N] bench/editor/start.sh [BUILD_DIR] [BYTES...]   (default: build, 10000000 100000000)
set -eu
build=$(realpath "${1:-$(dirname "$0")/../../build}")
shift || true
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(10000000 100000000)
rounds=${ROUNDS:-1}
[ -x "$build/bin/ombel-edit" ] || { echo "editor_start: no $build/bin/ombel-edit" >&2; exit 1; }
[ -x "$build/bin/edit-highlight" ] || { echo "editor_start: no $build/bin/edit-highlight" >&2; exit 1; }
tick=$(getconf CLK_TCK)

# shellcheck source=bench/session.sh
. "$(dirname "$0")/../session.sh"
bench_begin ombel-bench-edit

# One program: NAME COMMAND...; the figures' line also goes to $tmp/NAME.runs.
measure() {
  local name=$1
  shift
  local run=$tmp/$name-$bytes
  rm -rf "$run"
  bench_session "$run"
  local start end
  start=$(date +%s%N)
  env "${run_env[@]}" NO_AT_BRIDGE=1 "$@" "$tmp/big.c" >"$run/log" 2>&1 &
  local pid=$!
  pids+=("$pid")
  for _ in $(seq 60000); do
    DISPLAY="$run_display" xdotool search --onlyvisible --name "big.c" >/dev/null 2>&1 && break
    sleep 0.01
  done
  end=$(date +%s%N)
  local mapped_ms=$(((end - start) / 1000000))
  local quiet_ms
  wait_quiet "$pid"
  quiet_ms=$((($(date +%s%N) - start) / 1000000 - 1000))
  local cpu rss
  cpu=$(awk -v t="$tick" '{printf "%.2f", ($14 + $15) / t}' "/proc/$pid/stat")
  rss=$(awk '/^VmHWM:/ {print $2}' "/proc/$pid/status")
  printf '%-10s mapped_ms %6d  quiet_ms %6d  cpu_s %6s  peak_rss_kb %7d\n' "$name" "$mapped_ms" "$quiet_ms" "$cpu" "$rss" |
    tee -a "$tmp/$name.runs"
  kill "$pid" 2>/dev/null || true
  kill "${session_pids[@]}" 2>/dev/null || true
}

# The median and range of each figure of NAME's runs.
medians() {
  local name=$1
  [ -s "$tmp/$name.runs" ] || return 0
  local line="$name median"
  local col
  for col in 3 5 7 9; do
    local label values n
    label=$(awk -v c="$col" 'NR == 1 {print $(c - 1)}' "$tmp/$name.runs")
    values=$(awk -v c="$col" '{print $c}' "$tmp/$name.runs" | sort -g)
    n=$(echo "$values" | wc -l)
    line+=" $label $(echo "$values" | sed -n "$(((n + 1) / 2))p") ($(echo "$values" | head -1)..$(echo "$values" | tail -1))"
  done
  echo "$line"
}

for bytes in "${sizes[@]}"; do
  "$build/bin/edit-highlight" --bytes "$bytes" --write "$tmp/big.c"
  echo "file: $bytes bytes of C"
  rm -f "$tmp"/*.runs
  for _ in $(seq "$rounds"); do
    measure ombel-edit "$build/bin/ombel-edit"
    if command -v mousepad >/dev/null; then
      measure mousepad mousepad
    else
      echo "mousepad   not installed"
    fi
  done
  if [ "$rounds" -gt 1 ]; then
    medians ombel-edit
    medians mousepad
  fi
  rm -rf "$tmp"/*-"$bytes"
done
xvfb-run -a "$build/bin/edit-highlight" --bytes "${sizes[0]}"
