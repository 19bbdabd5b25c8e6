#!/usr/bin/env bash
# A large attachment from loopback nginx through a shell and through curl,
# in the same run: wall time and peak memory of each, the time ratio, and
# the shell's peak above the same program loading a small page.
# Usage: bench/download/download.sh [--mib N] [build dir]
set -euo pipefail
mib=200
if [ "${1:-}" = "--mib" ]; then
  mib=$2
  shift 2
fi
build=${1:-$(dirname "$0")/../../build}
shell_fetch=$build/bin/download-shell
[ -x "$shell_fetch" ] || { echo "build download-shell first: $shell_fetch" >&2; exit 1; }
work=$(mktemp -d)
trap 'kill "$server" 2>/dev/null || true; rm -rf "$work"' EXIT
mkdir -p "$work/www/dl" "$work/dl" "$work/cache" "$work/curl"
head -c $((mib * 1024 * 1024)) /dev/urandom > "$work/www/dl/big.bin"
echo '<!DOCTYPE html><title>small</title><p>small page</p>' > "$work/www/small.html"
. "$(dirname "$0")/../nginx.sh"
nginx_start "$work" "$work/www" "location /dl/ { add_header Content-Disposition attachment; }"
url=http://127.0.0.1:$port/dl/big.bin

# "wall seconds peak KiB" of one command.
measure() {
  /usr/bin/time -f "%e %M" -o "$work/time" "$@" > /dev/null
  cat "$work/time"
}

read -r shell_s shell_kib < <(XDG_DOWNLOAD_DIR=$work/dl XDG_CACHE_HOME=$work/cache measure "$shell_fetch" "$url")
read -r curl_s curl_kib < <(measure curl -s -o "$work/curl/big.bin" "$url")
read -r page_s page_kib < <(XDG_CACHE_HOME=$work/cache measure "$shell_fetch" --page "http://127.0.0.1:$port/small.html")
cmp -s "$work/www/dl/big.bin" "$work/dl/big.bin" || echo "shell download differs"
cmp -s "$work/www/dl/big.bin" "$work/curl/big.bin" || echo "curl download differs"
echo "file: $mib MiB"
echo "shell: $shell_s s, peak $shell_kib KiB"
echo "curl -o: $curl_s s, peak $curl_kib KiB"
echo "shell on a small page: $page_s s, peak $page_kib KiB"
echo "time ratio shell/curl: $(awk -v a="$shell_s" -v b="$curl_s" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }')"
echo "shell peak above the small page: $((shell_kib - page_kib)) KiB"
