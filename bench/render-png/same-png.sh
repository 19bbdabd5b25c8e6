#!/usr/bin/env bash
# Renders a corpus of real pages (the Python documentation from loopback
# nginx, and the Node.js API pages when installed) to PNG with two builds of
# xvelt and checks that every pair of files is byte-identical.
# Usage: bench/render-png/same-png.sh [--pages N] BEFORE-BUILD AFTER-BUILD
set -euo pipefail
pages=60
while [ $# -gt 0 ]; do
  case $1 in
    --pages) pages=$2; shift 2 ;;
    *) break ;;
  esac
done
[ $# -eq 2 ] || { echo "usage: $0 [--pages N] BEFORE-BUILD AFTER-BUILD" >&2; exit 2; }
before=$1/bin/xvelt after=$2/bin/xvelt
for x in "$before" "$after"; do [ -x "$x" ] || { echo "no xvelt at $x" >&2; exit 2; }; done
here=$(cd "$(dirname "$0")" && pwd)
docs=/usr/share/doc/python3.11/html
[ -d "$docs" ] || { echo "the pages come from the package python3.11-doc" >&2; exit 2; }
work=$(mktemp -d)
trap 'kill "$server" 2>/dev/null || true; rm -rf "$work"' EXIT
mkdir -p "$work/root"
ln -s "$docs" "$work/root/python"
node=/usr/share/doc/nodejs/api
[ -d "$node" ] && ln -s "$node" "$work/root/node"
. "$here/../nginx.sh"
nginx_start "$work" "$work/root" "disable_symlinks off;"

# Every k-th page of the sorted list, so that the corpus spans the folders.
mapfile -t all < <(cd "$work/root" && find -L python -name '*.html' | sort)
step=$(( ${#all[@]} / pages )); [ "$step" -ge 1 ] || step=1
list=()
for ((i = 0; i < ${#all[@]} && ${#list[@]} < pages; i += step)); do list+=("${all[i]}"); done
if [ -d "$node" ]; then list+=(node/fs.html node/http.html node/all.html); fi

render() {
  XDG_CONFIG_HOME=$work/config XDG_CACHE_HOME=$work/cache timeout 300 "$1" -s -o "$2" -w 1024 -H 802 "$3" \
    > /dev/null 2>&1 || echo "exit $? for $3" >> "$work/errors"
}
same=0 differ=0
for page in "${list[@]}"; do
  url=http://127.0.0.1:$port/$page
  render "$before" "$work/a.png" "$url"
  render "$after" "$work/b.png" "$url"
  if cmp -s "$work/a.png" "$work/b.png"; then
    same=$((same + 1))
  else
    differ=$((differ + 1))
    echo "differs: $page"
  fi
done
[ -f "$work/errors" ] && cat "$work/errors"
echo "$same of $((same + differ)) pages byte-identical"
[ "$differ" -eq 0 ]
