#!/bin/bash
# ombel-files beside pcmanfm on a folder of N files (default 20,000), each
# under its own Xvfb, session bus and fresh home: milliseconds from launch to
# ombel-files' status "N items", then the resident and proportional memory
# (kB) of each program once it has loaded the folder and gone quiet.
# Usage: bench/files_load.sh [BUILD_DIR] [N]   (default: build, 20000)
set -eu
build=$(realpath "${1:-$(dirname "$0")/../build}")
count=${2:-20000}
program=$build/bin/ombel-files
[ -x "$program" ] || { echo "files_load: no $program" >&2; exit 1; }

tmp=$(mktemp -d /tmp/ombel-bench-files.XXXXXX)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$tmp"
}
trap cleanup EXIT

mkdir -p "$tmp/big"
(cd "$tmp/big" && seq -f 'file%05g.txt' 1 "$count" | xargs touch)
cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
# Waits until PID has used no CPU for 1 s.
quiet() {
  local last same=0 now
  last=$(cpu_ticks "$1")
  while [ "$same" -lt 10 ]; do
    sleep 0.1
    now=$(cpu_ticks "$1")
    if [ "$now" = "$last" ]; then same=$((same + 1)); else same=0; last=$now; fi
  done
}
memory() {
  local rss pss
  rss=$(awk '/^Rss:/ {print $2}' "/proc/$2/smaps_rollup")
  pss=$(awk '/^Pss:/ {print $2}' "/proc/$2/smaps_rollup")
  printf '%-11s rss_kb %7d  pss_kb %7d\n' "$1" "$rss" "$pss"
}

# One program under a display of its own: NAME LOG COMMAND...; sets $pid.
start() {
  local name=$1 run=$tmp/$1
  shift
  mkdir -p "$run/home" "$run/config" "$run/cache" "$run/data"
  Xvfb -displayfd 3 -screen 0 1024x768x24 3>"$run/display" >/dev/null 2>&1 &
  pids+=($!)
  for _ in $(seq 200); do [ -s "$run/display" ] && break; sleep 0.05; done
  dbus-daemon --session --nofork --print-address=1 >"$run/bus" 2>/dev/null &
  pids+=($!)
  for _ in $(seq 200); do [ -s "$run/bus" ] && break; sleep 0.05; done
  env HOME="$run/home" XDG_CONFIG_HOME="$run/config" XDG_CACHE_HOME="$run/cache" XDG_DATA_HOME="$run/data" \
    DISPLAY=":$(cat "$run/display")" DBUS_SESSION_BUS_ADDRESS="$(head -1 "$run/bus")" OMBEL_FILES_DEBUG=1 \
    "$@" 2>"$run/log" >/dev/null &
  pid=$!
  pids+=("$pid")
}

began=$(date +%s%N)
start ombel-files "$program" "$tmp/big"
for _ in $(seq 6000); do
  grep -qs "status \"$count items\"" "$tmp/ombel-files/log" && break
  sleep 0.01
done
loaded=$(date +%s%N)
grep -qs "status \"$count items\"" "$tmp/ombel-files/log" || { echo "files_load: no status line" >&2; exit 1; }
echo "files_load_${count}_ms $(((loaded - began) / 1000000))"
quiet "$pid"
memory ombel-files "$pid"
if command -v pcmanfm >/dev/null; then
  start pcmanfm pcmanfm --no-desktop "$tmp/big"
  # pcmanfm prints nothing when done: wait for a window, then for quiet.
  for _ in $(seq 6000); do
    DISPLAY=":$(cat "$tmp/pcmanfm/display")" xdotool search --onlyvisible --pid "$pid" >/dev/null 2>&1 && break
    sleep 0.01
  done
  quiet "$pid"
  memory pcmanfm "$pid"
else
  echo "pcmanfm     not installed"
fi
