#!/usr/bin/env bash
# Builds the player's engine and probe with ThreadSanitizer in build-tsan/,
# runs the engine's pure tests there, then plays open, seek, pause, loop and
# close cycles through the probe and fails on any race report. (The timed
# checks of the probe tests do not hold at ThreadSanitizer's speed.)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root"
build=${OMBEL_TSAN_BUILD:-build-tsan}
[ -f "$build/build.ninja" ] || cmake -S . -B "$build" -G Ninja -DTSAN=ON -DSANITIZE=OFF
cmake --build "$build" -j "${JOBS:-6}" --target player_engine_test player-probe player-paced-sink
export TSAN_OPTIONS="exitcode=66 suppressions=$root/bench/player/tsan.supp ${TSAN_OPTIONS:-}"
(cd "$build" && ctest -R 'PlayerRules' --output-on-failure)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
ff() { ffmpeg -nostdin -v error -y "$@"; }
ff -f lavfi -i color=blue:s=160x120:r=25:d=2 -f lavfi -i sine=sample_rate=48000:duration=2 \
  -c:v libx264 -pix_fmt yuv420p -c:a aac -shortest "$tmp/a.mp4"
ff -f lavfi -i sine=sample_rate=44100:duration=1 -c:a libmp3lame "$tmp/b.mp3"
probe=$build/bin/player-probe
paced="file:'|$root/$build/tests/player-paced-sink',raw"
status=0
run() {
  local device=$1
  shift
  if ! OMBEL_PLAYER_DEVICE=$device "$probe" "$@" > "$tmp/out" 2> "$tmp/err" || grep -q ThreadSanitizer "$tmp/err"; then
    echo "race or failure: $*"
    cat "$tmp/err"
    status=1
  fi
}
run null --loop list --quit-after 3 "$tmp/a.mp4" "$tmp/b.mp3"
run null --loop file --at 0.2:seek=1 --at 0.4:pause --at 0.6:seek=0.5 --at 0.8:resume --quit-after 1.5 "$tmp/a.mp4"
run "$paced" --at 0.3:pause --at 0.5:seek=1.5 --at 0.7:resume --at 1:seek=0 --quit-after 2 "$tmp/a.mp4" "$tmp/b.mp3"
run nodev --at 0.5:seek=1 --quit-after 1.5 "$tmp/a.mp4"
[ $status = 0 ] && echo "player-tsan: no races in the open, seek, pause, loop and close cycles"
exit $status
