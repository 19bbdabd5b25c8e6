#!/bin/bash
# ombel-edit beside mousepad on generated C files (10 MB and 100 MB unless
# sizes are given), each under its own Xvfb, session bus and fresh home:
# milliseconds to the mapped window, to the moment the process stops using
# CPU (no CPU for 1 s), its CPU seconds and its peak RSS (kB); then
# ombel-edit's in-process highlighting figures for the first size.
# Usage: bench/editor/start.sh [BUILD_DIR] [BYTES...]   (default: build, 10000000 100000000)
set -eu
build=$(realpath "${1:-$(dirname "$0")/../../build}")
shift || true
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(10000000 100000000)
[ -x "$build/bin/ombel-edit" ] || { echo "editor_start: no $build/bin/ombel-edit" >&2; exit 1; }
[ -x "$build/bin/edit-highlight" ] || { echo "editor_start: no $build/bin/edit-highlight" >&2; exit 1; }
tick=$(getconf CLK_TCK)

# shellcheck source=bench/session.sh
. "$(dirname "$0")/../session.sh"
bench_begin ombel-bench-edit

# One program: NAME COMMAND...
measure() {
  local name=$1
  shift
  local run=$tmp/$name-$bytes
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
  printf '%-10s mapped_ms %6d  quiet_ms %6d  cpu_s %6s  peak_rss_kb %7d\n' "$name" "$mapped_ms" "$quiet_ms" "$cpu" "$rss"
  kill "$pid" 2>/dev/null || true
}

for bytes in "${sizes[@]}"; do
  "$build/bin/edit-highlight" --bytes "$bytes" --write "$tmp/big.c"
  echo "file: $bytes bytes of C"
  measure ombel-edit "$build/bin/ombel-edit"
  if command -v mousepad >/dev/null; then
    measure mousepad mousepad
  else
    echo "mousepad   not installed"
  fi
  rm -rf "$tmp"/*-"$bytes"
done
xvfb-run -a "$build/bin/edit-highlight" --bytes "${sizes[0]}"
