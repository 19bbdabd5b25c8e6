#!/bin/bash
# Search as you type: a four-letter word typed into the find bar of
# ombel-edit and of mousepad, each on 1, 10 and 100 MB documents under its
# own Xvfb, session bus and home. Prints per key the longest main-loop stall
# in ms (how long a D-Bus call to the program's actions waited), then for
# ombel-edit the view after Ctrl+End in each document (a screenshot path and
# the last line's text, to be compared by eye).
# Usage: bench/editor/search_stall.sh [BUILD_DIR] [SIZES_MB...]   (default: build, 1 10 100)
set -eu
build=$(realpath "${1:-$(dirname "$0")/../../build}")
shift || true
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(1 10 100)
for p in ombel-edit edit-loop-probe; do
  [ -x "$build/bin/$p" ] || { echo "search_stall: no $build/bin/$p" >&2; exit 1; }
done
word=word

# shellcheck source=bench/session.sh
. "$(dirname "$0")/../session.sh"
bench_begin ombel-bench-find

# MB of prose lines; one line in 500 holds the word, the last line says so.
make_text() {
  awk -v mb="$1" -v w="$word" 'BEGIN {
    line = "the quick brown fox jumps over the lazy dog and keeps running far away"
    n = int(mb * 1000000 / (length(line) + 8))
    for (i = 1; i < n; i++) printf "%06d %s%s\n", i % 1000000, line, (i % 500 ? "" : " " w)
    printf "the last line %d\n", n
  }' >"$2"
}


# One program on one file: NAME APP_ID FILE COMMAND...
measure() {
  local name=$1 id=$2 file=$3
  shift 3
  local run=$tmp/$name-$(basename "$file")
  bench_session "$run"
  local -a envs=("${run_env[@]}" NO_AT_BRIDGE=1)
  env "${envs[@]}" "$@" "$file" >"$run/log" 2>&1 &
  local pid=$!
  pids+=("$pid")
  local win=""
  for _ in $(seq 60000); do
    win=$(env "${envs[@]}" xdotool search --onlyvisible --name "$(basename "$file")" 2>/dev/null | head -1) && [ -n "$win" ] && break
    sleep 0.01
  done
  wait_quiet "$pid"
  env "${envs[@]}" xdotool windowfocus --sync "$win" key ctrl+f
  wait_quiet "$pid"
  local stalls="" letter
  for letter in $(echo "$word" | fold -w1); do
    stalls+=" $(env "${envs[@]}" "$build/bin/edit-loop-probe" "$id" 1000 600 -- xdotool key "$letter")"
  done
  printf '%-10s %4s MB  stall_ms per key:%s\n' "$name" "$(($(stat -c %s "$file") / 1000000))" "$stalls"
  if [ "$name" = ombel-edit ]; then
    env "${envs[@]}" xdotool key Escape
    local stall
    stall=$(env "${envs[@]}" "$build/bin/edit-loop-probe" "$id" 1000 600 -- xdotool key ctrl+End)
    sleep 1
    local shot=$tmp/../ombel-bench-ctrl-end-$(basename "$file").png
    env "${envs[@]}" import -window root "$shot" 2>/dev/null || true
    printf '%-10s %4s MB  Ctrl+End stall_ms %s, view: %s (last line: "%s")\n' "$name" \
      "$(($(stat -c %s "$file") / 1000000))" "$stall" "$(realpath "$shot")" "$(tail -1 "$file")"
  fi
  kill "$pid" "${session_pids[@]}" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
}

for mb in "${sizes[@]}"; do
  make_text "$mb" "$tmp/text-${mb}mb.txt"
  measure ombel-edit org.norvane.ombel.edit "$tmp/text-${mb}mb.txt" "$build/bin/ombel-edit"
  if [ "${SEARCH_STALL_PEER:-yes}" = no ]; then
    :
  elif command -v mousepad >/dev/null; then
    measure mousepad org.xfce.mousepad "$tmp/text-${mb}mb.txt" mousepad
  else
    echo "mousepad   not installed"
  fi
done
