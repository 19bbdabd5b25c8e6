#!/usr/bin/env bash
# Time and peak memory of laying out grid items placed at far lines with wide
# spans. Usage: bench/grid_far_lines.sh [build dir] (default: build).
set -euo pipefail
build=${1:-$(dirname "$0")/../build}
dump=$build/bin/velt-dump
[ -x "$dump" ] || { echo "build velt-dump first: $dump" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for area in "9000 / 9000 / span 1000 / span 1000" "10000 / 10000 / span 10000 / span 10000"; do
  printf '<div style="display:grid"><div style="grid-area: %s"></div><div></div><div style="grid-row:2"></div></div>' \
    "$area" > "$work/page.html"
  /usr/bin/time -f "%e %M" -o "$work/time" "$dump" --layout --fixed-metrics "$work/page.html" > /dev/null
  read -r secs kb < "$work/time"
  echo "grid-area: $area: $secs s, $((kb / 1024)) MiB peak"
done
