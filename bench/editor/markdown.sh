#!/bin/bash
# The Markdown renderer beside cmark over the README.md files under
# /usr/share/doc (or the files given), each concatenated N times: the total
# size, and milliseconds and milliseconds per MB for ombel-md-dump's printing
# sink, the building of its text-buffer page (under xvfb-run, timed inside
# the process) and cmark -t xml; then the same corpus at twice the rounds,
# and how the buffer's time grew. The buffer and cmark run in turn RUNS
# times (default 3) and their medians are shown.
# Usage: bench/editor/markdown.sh [BUILD_DIR] [ROUNDS] [FILE...]  (RUNS in the environment)
set -eu
build=$(realpath "${1:-$(dirname "$0")/../../build}")
rounds=${2:-20}
runs=${RUNS:-3}
shift $(( $# > 2 ? 2 : $# ))
dump="$build/bin/ombel-md-dump"
[ -x "$dump" ] || { echo "markdown: no $dump" >&2; exit 1; }
files=("$@")
[ ${#files[@]} -gt 0 ] || mapfile -t files < <(find /usr/share/doc -name README.md | sort)
tmp=$(mktemp -d /tmp/ombel-bench-md.XXXXXX)
trap 'rm -rf "$tmp"' EXIT

ms() {
  local start end
  start=$(date +%s%N)
  "$@" > /dev/null
  end=$(date +%s%N)
  echo $(( (end - start) / 1000000 ))
}
report() {
  awk -v name="$1" -v ms="$2" -v b="$bytes" 'BEGIN { printf "%-10s %8.1f ms  %8.1f ms/MB\n", name, ms, ms / (b / 1048576) }'
}
# The page's building time inside the process, in ms.
buffer_ms() {
  xvfb-run -a "$dump" --time-only "$1" 2>&1 > /dev/null | sed -n 's/.*page built in \([0-9.]*\) ms/\1/p'
}
median() {
  printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'
}
built=()
for n in "$rounds" $((rounds * 2)); do
  for ((i = 0; i < n; i++)); do cat "${files[@]}"; done > "$tmp/corpus.md"
  bytes=$(stat -c %s "$tmp/corpus.md")
  printf "corpus: %d files x %d, %.2f MB\n" "${#files[@]}" "$n" "$(awk -v b="$bytes" 'BEGIN { print b / 1048576 }')"
  report sink "$(ms "$dump" "$tmp/corpus.md")"
  buffers=() cmarks=()
  for ((r = 0; r < runs; r++)); do
    command -v xvfb-run > /dev/null && buffers+=("$(buffer_ms "$tmp/corpus.md")")
    command -v cmark > /dev/null && cmarks+=("$(ms cmark -t xml "$tmp/corpus.md")")
  done
  if [ ${#buffers[@]} -gt 0 ]; then
    b=$(median "${buffers[@]}")
    built+=("$b")
    report buffer "$b"
  fi
  [ ${#cmarks[@]} -gt 0 ] && report cmark "$(median "${cmarks[@]}")"
done
[ ${#built[@]} -eq 2 ] && awk -v a="${built[0]}" -v b="${built[1]}" 'BEGIN { printf "buffer growth at twice the size: %.2f\n", b / a }'
exit 0
