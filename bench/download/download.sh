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
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
cat > "$work/nginx.conf" <<CONF
daemon off;
master_process off;
worker_processes 1;
pid $work/nginx.pid;
error_log $work/error.log;
events { worker_connections 64; }
http {
  access_log off;
  client_body_temp_path $work/tmp-body;
  proxy_temp_path $work/tmp-proxy;
  fastcgi_temp_path $work/tmp-fcgi;
  uwsgi_temp_path $work/tmp-uwsgi;
  scgi_temp_path $work/tmp-scgi;
  types { text/html html; }
  default_type application/octet-stream;
  server {
    listen 127.0.0.1:$port;
    root $work/www;
    location /dl/ { add_header Content-Disposition attachment; }
  }
}
CONF
nginx -p "$work" -c "$work/nginx.conf" &
server=$!
for _ in $(seq 100); do
  curl -s -o /dev/null "http://127.0.0.1:$port/small.html" && break
  sleep 0.05
done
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
