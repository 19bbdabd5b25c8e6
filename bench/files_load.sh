#!/bin/bash
# ombel-files beside pcmanfm on a folder of N files (default 20,000), each
# under its own Xvfb, session bus and fresh home: milliseconds from launch to
# ombel-files' status "N items", then the resident and proportional memory
# (kB) of each program once it has loaded the folder and gone quiet. With
# ROUNDS above 1 the two run in turn that many times and the medians follow.
# Usage: bench/files_load.sh [BUILD_DIR] [N] [ROUNDS]   (default: build, 20000, 1)
set -eu
build=$(realpath "${1:-$(dirname "$0")/../build}")
count=${2:-20000}
rounds=${3:-1}
program=$build/bin/ombel-files
[ -x "$program" ] || { echo "files_load: no $program" >&2; exit 1; }

# shellcheck source=bench/session.sh
. "$(dirname "$0")/session.sh"
bench_begin ombel-bench-files

mkdir -p "$tmp/big"
(cd "$tmp/big" && seq -f 'file%05g.txt' 1 "$count" | xargs touch)
# memory NAME PID: prints the line and appends "rss pss" to $tmp/NAME.mem.
memory() {
  local rss pss
  rss=$(awk '/^Rss:/ {print $2}' "/proc/$2/smaps_rollup")
  pss=$(awk '/^Pss:/ {print $2}' "/proc/$2/smaps_rollup")
  printf '%-11s rss_kb %7d  pss_kb %7d\n' "$1" "$rss" "$pss"
  echo "$rss $pss" >>"$tmp/$1.mem"
}

# One program under a display of its own: RUN COMMAND...; sets $pid.
start() {
  local run=$tmp/$1
  shift
  rm -rf "$run"
  bench_session "$run" 1024x768x24
  env "${run_env[@]}" OMBEL_FILES_DEBUG=1 "$@" 2>"$run/log" >/dev/null &
  pid=$!
  pids+=("$pid")
}

# Ends the measured program and its display and bus, and forgets them, so
# that the clean-up on exit signals no reused process number.
stop() {
  local gone=("$pid" "${session_pids[@]}") kept=() p g
  kill "${gone[@]}" 2>/dev/null || true
  wait "${gone[@]}" 2>/dev/null || true
  for p in "${pids[@]}"; do
    for g in "${gone[@]}"; do [ "$p" = "$g" ] && continue 2; done
    kept+=("$p")
  done
  pids=("${kept[@]}")
}

median() { sort -n | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }

for round in $(seq "$rounds"); do
  [ "$rounds" -gt 1 ] && echo "round $round"
  began=$(date +%s%N)
  start ombel-files "$program" "$tmp/big"
  for _ in $(seq 6000); do
    grep -qs "status \"$count items\"" "$tmp/ombel-files/log" && break
    sleep 0.01
  done
  loaded=$(date +%s%N)
  grep -qs "status \"$count items\"" "$tmp/ombel-files/log" || { echo "files_load: no status line" >&2; exit 1; }
  echo "files_load_${count}_ms $(((loaded - began) / 1000000))"
  wait_quiet "$pid"
  memory ombel-files "$pid"
  stop
  if command -v pcmanfm >/dev/null; then
    start pcmanfm pcmanfm --no-desktop "$tmp/big"
    # pcmanfm prints nothing when done: wait for a window, then for quiet.
    for _ in $(seq 6000); do
      DISPLAY="$run_display" xdotool search --onlyvisible --pid "$pid" >/dev/null 2>&1 && break
      sleep 0.01
    done
    wait_quiet "$pid"
    memory pcmanfm "$pid"
    stop
  else
    echo "pcmanfm     not installed"
  fi
done

if [ "$rounds" -gt 1 ]; then
  for name in ombel-files pcmanfm; do
    [ -s "$tmp/$name.mem" ] || continue
    printf '%-11s median rss_kb %7d  pss_kb %7d  (rss %s to %s)\n' "$name" \
      "$(cut -d' ' -f1 "$tmp/$name.mem" | median)" "$(cut -d' ' -f2 "$tmp/$name.mem" | median)" \
      "$(cut -d' ' -f1 "$tmp/$name.mem" | sort -n | head -1)" "$(cut -d' ' -f1 "$tmp/$name.mem" | sort -n | tail -1)"
  done
fi
