#!/usr/bin/env bash
# Generated pages (flat, table, flex, grid, nested) at 10k, 100k and 300k
# elements: velt's full style and layout, one class change, one text change
# and a relayout of the unchanged page, beside headless Chromium's times for
# the same steps measured inside the page (performance.now() around a forced
# layout). Medians over the rounds; ratios are velt / Chromium.
# Usage: bench/layout/layout-pages.sh [--rounds N] [--sizes a,b] [--kinds k,l] [build dir]
set -euo pipefail
rounds=3
sizes=10000,100000,300000
kinds=flat,table,flex,grid,nested
while [ $# -gt 0 ]; do
  case $1 in
    --rounds) rounds=$2; shift 2 ;;
    --sizes) sizes=$2; shift 2 ;;
    --kinds) kinds=$2; shift 2 ;;
    *) break ;;
  esac
done
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../../build}
prog=$build/bin/layout-pages
[ -x "$prog" ] || { echo "build layout-pages first: $prog" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$prog" --kinds "$kinds" --sizes "$sizes" --rounds "$rounds" > "$work/velt"
chromium=1
if ! command -v chromium > /dev/null; then
  echo "chromium: skipped, install the package chromium"
  chromium=0
fi
no_sandbox=()
[ "$(id -u)" = 0 ] && no_sandbox=(--no-sandbox)
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }

printf '%-8s %7s %-9s %10s %10s %10s %10s\n' page elements program "full s" "class s" "text s" "same s"
while read -r kind size _ _ full _ cls _ text _ same; do
  printf '%-8s %7s %-9s %10.4f %10.4f %10.4f %10.4f\n' "$kind" "$size" velt "$full" "$cls" "$text" "$same"
  [ "$chromium" = 1 ] || continue
  "$prog" --kinds "$kind" --sizes "$size" --write "$work"
  : > "$work/runs"
  for _ in $(seq "$rounds"); do
    rm -rf "$work/profile"
    chromium --headless "${no_sandbox[@]}" --user-data-dir="$work/profile" --disable-gpu --dump-dom \
      "file://$work/$kind-$size.html" 2> /dev/null | grep -o 'times [0-9. ]*' | head -1 >> "$work/runs" || true
  done
  if [ ! -s "$work/runs" ]; then
    echo "chromium: no figures for $kind-$size"
    continue
  fi
  c=()
  for col in 2 3 4 5; do c+=("$(cut -d' ' -f$col "$work/runs" | median)"); done
  printf '%-8s %7s %-9s %10.4f %10.4f %10.4f %10.4f\n' "$kind" "$size" chromium "${c[@]}"
  awk -v a="$full" -v b="$cls" -v c="$text" -v d="$same" -v e="${c[0]}" -v f="${c[1]}" -v g="${c[2]}" -v h="${c[3]}" \
    -v k="$kind" -v n="$size" 'function r(x, y) { return y > 0 ? sprintf("%10.2f", x / y) : "         -" }
    BEGIN { printf "%-8s %7s %-9s %s %s %s %s\n", k, n, "ratio", r(a, e), r(b, f), r(c, g), r(d, h) }'
done < "$work/velt"
