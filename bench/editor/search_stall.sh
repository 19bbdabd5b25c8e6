#!/bin/bash
# Search as you type: a four-letter word typed into the find bar of
# ombel-edit and of mousepad, each on 1, 10 and 100 MB documents under its
# own Xvfb, session bus and home, the two interleaved over several rounds
# (SEARCH_STALL_ROUNDS, 3; both under SEARCH_STALL_NICE, 0). Prints per key
# the longest main-loop stall in ms (how long a D-Bus call to the program's
# actions waited) for each round, then per size the median and range of the
# rounds; then for ombel-edit the view after Ctrl+End pressed as soon as the
# window shows (a screenshot path and the last line's text, to be compared
# by eye). SEARCH_STALL_PEER=no leaves mousepad out.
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


# The window of a program just started on a file: its id in $win.
window_of() {
  local file=$1
  win=""
  for _ in $(seq 60000); do
    win=$(env "${envs[@]}" xdotool search --onlyvisible --name "$(basename "$file")" 2>/dev/null | head -1) && [ -n "$win" ] && break
    sleep 0.01
  done
}

# One program on one file: NAME APP_ID FILE COMMAND...; each key's stall
# goes to $tmp/stalls as "NAME MB KEY MS".
measure() {
  local name=$1 id=$2 file=$3
  shift 3
  local run=$tmp/$name-$(basename "$file")
  rm -rf "$run"
  bench_session "$run"
  envs=("${run_env[@]}" NO_AT_BRIDGE=1)
  env "${envs[@]}" nice -n "$niceness" "$@" "$file" >"$run/log" 2>&1 &
  local pid=$!
  pids+=("$pid")
  window_of "$file"
  wait_quiet "$pid"
  env "${envs[@]}" xdotool windowfocus --sync "$win" key ctrl+f
  wait_quiet "$pid"
  local stalls="" letter stall mb=$(($(stat -c %s "$file") / 1000000))
  for letter in $(echo "$word" | fold -w1); do
    stall=$(env "${envs[@]}" "$build/bin/edit-loop-probe" "$id" 1000 600 -- xdotool key "$letter")
    stalls+=" $stall"
    echo "$name $mb $letter $stall" >>"$tmp/stalls"
  done
  printf '%-10s %4s MB  round %d  stall_ms per key:%s\n' "$name" "$mb" "$round" "$stalls"
  kill "$pid" "${session_pids[@]}" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
}

# Ctrl+End in ombel-edit pressed as soon as its window shows (while GTK
# still lays the lines out), then the view once the program is quiet.
ctrl_end() {
  local file=$1 mb=$(($(stat -c %s "$1") / 1000000))
  local run=$tmp/ctrl-end-$(basename "$file")
  bench_session "$run"
  envs=("${run_env[@]}" NO_AT_BRIDGE=1)
  env "${envs[@]}" "$build/bin/ombel-edit" "$file" >"$run/log" 2>&1 &
  local pid=$!
  pids+=("$pid")
  window_of "$file"
  env "${envs[@]}" xdotool windowfocus --sync "$win" key ctrl+End
  wait_quiet "$pid"
  local shot=$tmp/../ombel-bench-ctrl-end-$(basename "$file").png
  env "${envs[@]}" import -window root "$shot" 2>/dev/null || true
  printf '%-10s %4s MB  Ctrl+End at once, view once quiet: %s (last line: "%s")\n' ombel-edit "$mb" \
    "$(realpath "$shot")" "$(tail -1 "$file")"
  kill "$pid" "${session_pids[@]}" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
}

# Per program and key: the median of the rounds' longest stalls and their range.
summary() {
  local mb=$1
  awk -v mb="$mb" '$2 == mb { v[$1 " " $3] = v[$1 " " $3] " " $4; if (!($1 in seen)) { seen[$1] = 1; order[++n] = $1 } }
    END {
      for (i = 1; i <= n; i++) {
        name = order[i]; line = ""; worst = 0
        split("'"$(echo "$word" | fold -w1 | tr '\n' ' ')"'", keys, " ")
        for (k = 1; k in keys; k++) {
          m = split(v[name " " keys[k]], x, " ")
          for (a = 1; a <= m; a++) for (b = a + 1; b <= m; b++) if (x[b] + 0 < x[a] + 0) { t = x[a]; x[a] = x[b]; x[b] = t }
          med = m % 2 ? x[(m + 1) / 2] : (x[m / 2] + x[m / 2 + 1]) / 2
          if (med > worst) worst = med
          line = line sprintf("  %s %.1f [%s-%s]", keys[k], med, x[1], x[m])
        }
        printf "%-10s %4s MB  longest stall per key, median [range] of %d rounds:%s  worst key %.1f ms\n", name, mb, m, line, worst
      }
    }' "$tmp/stalls"
}

rounds=${SEARCH_STALL_ROUNDS:-3}
niceness=${SEARCH_STALL_NICE:-0}
: >"$tmp/stalls"
for mb in "${sizes[@]}"; do
  make_text "$mb" "$tmp/text-${mb}mb.txt"
  for round in $(seq "$rounds"); do
    measure ombel-edit org.norvane.ombel.edit "$tmp/text-${mb}mb.txt" "$build/bin/ombel-edit"
    if [ "${SEARCH_STALL_PEER:-yes}" = no ]; then
      :
    elif command -v mousepad >/dev/null; then
      measure mousepad org.xfce.mousepad "$tmp/text-${mb}mb.txt" mousepad
    else
      echo "mousepad   not installed"
    fi
  done
  summary "$mb"
  ctrl_end "$tmp/text-${mb}mb.txt"
  rm -f "$tmp/text-${mb}mb.txt"
done
