#!/usr/bin/env bash
# Hostile pages, images and answers through velt-render and xvelt -o with a
# 1 MiB stack: exit status, seconds and peak memory of each, for this build
# and, with --before, for another build side by side.
# Usage: bench/hostile/hostile.sh [--before BUILD] [--depth N] [BUILD]
# (BUILD defaults to build-asan when it exists, else build.)
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
before=
depth=1000000
while [ $# -gt 0 ]; do
  case $1 in
    --before) before=$2; shift 2 ;;
    --depth) depth=$2; shift 2 ;;
    *) break ;;
  esac
done
build=${1:-}
if [ -z "$build" ]; then
  build=$here/../../build-asan
  [ -x "$build/bin/velt-render" ] || build=$here/../../build
fi
work=$(mktemp -d)
server=
trap '[ -n "$server" ] && kill "$server" 2>/dev/null; rm -rf "$work"' EXIT
python3 "$here/make_inputs.py" "$work" "$depth"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1}

# A loopback server for the gzip answer: it answers at most 20 requests and
# ends after 600 s whatever happens.
python3 - "$work" > "$work/port" <<'PY' &
import socket, sys, time
srv = socket.socket()
srv.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
srv.bind(("127.0.0.1", 0))
srv.listen(8)
srv.settimeout(600)
print(srv.getsockname()[1], flush=True)
body = open(sys.argv[1] + "/deep.html.gz", "rb").read()
for _ in range(20):
    try:
        c, _ = srv.accept()
    except socket.timeout:
        break
    c.settimeout(30)
    try:
        c.recv(65536)
        c.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Encoding: gzip\r\n"
                  b"Content-Length: %d\r\nConnection: close\r\n\r\n" % len(body) + body)
    except OSError:
        pass
    c.close()
PY
server=$!
for _ in $(seq 50); do [ -s "$work/port" ] && break; sleep 0.1; done
port=$(cat "$work/port")

# "rc seconds peak-MiB reports" of one command under a 1 MiB stack.
run() {
  local log=$work/log
  (ulimit -s 1024; /usr/bin/time -f "%x %e %M" -o "$work/time" timeout 600 "$@" > "$log" 2>&1)
  local reports
  reports=$(grep -c -E 'runtime error|ERROR: AddressSanitizer' "$log")
  read -r rc s kib < "$work/time"
  printf '%s %s %d %s' "$rc" "$s" $((kib / 1024)) "$reports"
}

row() {  # name, then the command with @B@ for the build
  local name=$1
  shift
  local line
  line=$(printf '%-26s' "$name")
  for b in "$build" $before; do
    local cmd=()
    for a in "$@"; do cmd+=("${a//@B@/$b}"); done
    read -r rc s mib rep < <(run "${cmd[@]}")
    line+=$(printf ' | rc %3s %7s s %6s MiB %s reports' "$rc" "$s" "$mib" "$rep")
  done
  echo "$line"
}

echo "build: $build${before:+ | before: $before}"
for k in div span b table svg-g; do
  row "velt-render deep-$k" @B@/bin/velt-render -o "$work/out.png" "$work/deep-$k.html"
  row "xvelt -o deep-$k" @B@/bin/xvelt -o "$work/out.png" "file://$work/deep-$k.html"
done
row "xvelt -o gzip answer" @B@/bin/xvelt -o "$work/out.png" "http://127.0.0.1:$port/deep.html"
row "xvelt -o tall page" @B@/bin/xvelt -o "$work/out.png" "file://$work/tall.html"
for p in gif-bombs gif-small png-big jpeg-big jpeg-scans; do
  [ -f "$work/$p.html" ] && row "velt-render $p" @B@/bin/velt-render -o "$work/out.png" "$work/$p.html"
done
for n in 100000 200000 400000; do
  row "velt-render path-$n" @B@/bin/velt-render -w 400 -H 400 -o "$work/out.png" "$work/path-$n.html"
done
row "velt-render counters" @B@/bin/velt-render -o "$work/out.png" "$work/counters.html"
