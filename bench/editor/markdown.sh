#!/bin/bash
# The Markdown renderer beside cmark over the README.md files under
# /usr/share/doc (or the files given), each concatenated N times: the total
# size, and milliseconds and milliseconds per MB for ombel-md-dump's printing
# sink, its text-buffer sink (under xvfb-run) and cmark -t xml.
# Usage: bench/editor/markdown.sh [BUILD_DIR] [ROUNDS] [FILE...]
set -eu
build=$(realpath "${1:-$(dirname "$0")/../../build}")
rounds=${2:-20}
shift $(( $# > 2 ? 2 : $# ))
dump="$build/bin/ombel-md-dump"
[ -x "$dump" ] || { echo "markdown: no $dump" >&2; exit 1; }
files=("$@")
[ ${#files[@]} -gt 0 ] || mapfile -t files < <(find /usr/share/doc -name README.md | sort)
tmp=$(mktemp -d /tmp/ombel-bench-md.XXXXXX)
trap 'rm -rf "$tmp"' EXIT
for ((i = 0; i < rounds; i++)); do cat "${files[@]}"; done > "$tmp/corpus.md"
bytes=$(stat -c %s "$tmp/corpus.md")

ms() {
  local start end
  start=$(date +%s%N)
  "$@" > /dev/null
  end=$(date +%s%N)
  echo $(( (end - start) / 1000000 ))
}
report() {
  awk -v name="$1" -v ms="$2" -v b="$bytes" 'BEGIN { printf "%-10s %6d ms  %8.1f ms/MB\n", name, ms, ms / (b / 1048576) }'
}
printf "corpus: %d files x %d, %.2f MB\n" "${#files[@]}" "$rounds" "$(awk -v b="$bytes" 'BEGIN { print b / 1048576 }')"
report sink "$(ms "$dump" "$tmp/corpus.md")"
command -v xvfb-run > /dev/null && report buffer "$(ms xvfb-run -a "$dump" --buffer "$tmp/corpus.md")"
command -v cmark > /dev/null && report cmark "$(ms cmark -t xml "$tmp/corpus.md")"
exit 0
