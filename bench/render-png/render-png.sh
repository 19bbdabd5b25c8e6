#!/usr/bin/env bash
# Pages of the Python documentation from loopback nginx rendered to PNG at
# 1024 x 768 by xvelt, Chromium and wkhtmltoimage: the median wall time and
# peak memory of each over a few runs, then the ratio lines.
# Usage: bench/render-png/render-png.sh [--rounds N] [--pages N] [--only xvelt] [build dir]
set -euo pipefail
rounds=5
pages=4
only=
while [ $# -gt 0 ]; do
  case $1 in
    --rounds) rounds=$2; shift 2 ;;
    --pages) pages=$2; shift 2 ;;
    --only) only=$2; shift 2 ;;
    *) break ;;
  esac
done
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../../build}
xvelt=$build/bin/xvelt
[ -x "$xvelt" ] || { echo "build xvelt first: $xvelt" >&2; exit 1; }
docs=/usr/share/doc/python3.11/html
[ -d "$docs" ] || { echo "the pages come from the package python3.11-doc" >&2; exit 1; }
work=$(mktemp -d)
trap 'kill "$server" 2>/dev/null || true; rm -rf "$work"' EXIT

. "$here/../nginx.sh"
nginx_start "$work" "$docs"

all_pages=(tutorial/introduction.html library/json.html glossary.html library/stdtypes.html)
no_sandbox=()
[ "$(id -u)" = 0 ] && no_sandbox=(--no-sandbox)

# "wall seconds peak KiB" of one run of a program on a URL.
run_xvelt() {
  XDG_CONFIG_HOME=$work/config XDG_CACHE_HOME=$work/cache \
    /usr/bin/time -f "%e %M" -o "$work/time" "$xvelt" -s -o "$work/xvelt.png" -w 1024 -H 802 "$1" > /dev/null 2>&1
  cat "$work/time"
}
run_chromium() {
  rm -rf "$work/profile"
  python3 "$here/tree_peak.py" chromium --headless "${no_sandbox[@]}" --user-data-dir="$work/profile" \
    --screenshot="$work/chromium.png" --window-size=1024,768 "$1"
}
run_wkhtmltoimage() {
  /usr/bin/time -f "%e %M" -o "$work/time" wkhtmltoimage --quiet --disable-javascript --width 1024 --height 768 \
    "$1" "$work/wk.png" > /dev/null 2>&1 || true
  cat "$work/time"
}

programs=(xvelt)
if [ "$only" != xvelt ]; then
  if command -v chromium > /dev/null; then programs+=(chromium); else echo "chromium: skipped, install the package chromium"; fi
  if command -v wkhtmltoimage > /dev/null; then
    programs+=(wkhtmltoimage)
  else
    echo "wkhtmltoimage: skipped, install the package wkhtmltopdf"
  fi
fi

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }

declare -A total_s total_kib
printf '%-28s %-14s %10s %12s\n' page program "median s" "peak KiB"
# Each round runs every program once, so that load on the machine falls on all alike.
interleaved() {
  for prog in "${programs[@]}"; do : > "$work/runs.$prog"; done
  for _ in $(seq "$rounds"); do
    for prog in "${programs[@]}"; do "run_$prog" "$1" >> "$work/runs.$prog"; done
  done
}
for page in "${all_pages[@]:0:$pages}"; do
  url=http://127.0.0.1:$port/$page
  interleaved "$url"
  for prog in "${programs[@]}"; do
    s=$(cut -d' ' -f1 "$work/runs.$prog" | median)
    kib=$(cut -d' ' -f2 "$work/runs.$prog" | median)
    printf '%-28s %-14s %10.3f %12d\n' "$page" "$prog" "$s" "$kib"
    total_s[$prog]=$(awk -v a="${total_s[$prog]:-0}" -v b="$s" 'BEGIN { print a + b }')
    total_kib[$prog]=$(( ${total_kib[$prog]:-0} + ${kib%.*} ))
  done
done
# The Node.js API's all-in-one page (8 MB), apart from the totals.
big=/usr/share/doc/nodejs/api
declare -A big_s
if [ -f "$big/all.html" ] && [ "$pages" -ge 4 ]; then
  mkdir -p "$work/big"
  first_server=$server
  nginx_start "$work/big" "$big"
  trap 'kill "$server" "$first_server" 2>/dev/null || true; rm -rf "$work"' EXIT
  interleaved "http://127.0.0.1:$port/all.html"
  for prog in "${programs[@]}"; do
    big_s[$prog]=$(cut -d' ' -f1 "$work/runs.$prog" | median)
    printf '%-28s %-14s %10.3f %12d\n' "node api/all.html" "$prog" "${big_s[$prog]}" "$(cut -d' ' -f2 "$work/runs.$prog" | median)"
  done
elif [ "$pages" -ge 4 ]; then
  echo "node api/all.html: skipped, install the package nodejs"
fi
for prog in "${programs[@]}"; do
  [ "$prog" = xvelt ] && continue
  [ -n "${big_s[xvelt]:-}" ] &&
    awk -v a="${big_s[xvelt]}" -v b="${big_s[$prog]}" -v p="$prog" 'BEGIN { printf "8 MB page xvelt/%s: time ratio %.3f\n", p, a / b }'
done
for prog in "${programs[@]}"; do
  [ "$prog" = xvelt ] && continue
  awk -v xs="${total_s[xvelt]}" -v ps="${total_s[$prog]}" -v xm="${total_kib[xvelt]}" -v pm="${total_kib[$prog]}" \
    -v p="$prog" 'BEGIN { printf "xvelt/%s: time ratio %.3f, memory ratio %.3f\n", p, xs / ps, xm / pm }'
done
echo "xvelt total: ${total_s[xvelt]} s over ${pages} pages"
