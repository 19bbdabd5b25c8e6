#!/usr/bin/env bash
# Real-time playback figures: a 1920x1080 30 fps file with sound played
# through player-probe into a sink that takes the samples in real time; prints
# the frames shown and dropped each second after the first (the decoder's
# start) and the share dropped. Usage: paced.sh [BUILD_DIR] [SECONDS]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
seconds=${2:-10}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
ffmpeg -nostdin -v error -y -f lavfi -i "testsrc2=s=1920x1080:r=30:d=$seconds" \
  -f lavfi -i "sine=sample_rate=48000:duration=$seconds" -c:v libx264 -pix_fmt yuv420p -c:a aac "$tmp/hd.mp4"
OMBEL_PLAYER_DEVICE="file:'|$build/tests/player-paced-sink',raw" \
  "$build/bin/player-probe" --quit-after "$((seconds - 1))" "$tmp/hd.mp4" 2> "$tmp/err" > /dev/null
grep -o 'clock [0-9.]* shown [0-9]* dropped [0-9]*' "$tmp/err" | tail -n +2 | awk '
  { print; shown += $4; dropped += $6 }
  END { total = shown + dropped; printf "after the first second: %d shown, %d dropped (%.2f %%)\n",
        shown, dropped, total ? 100 * dropped / total : 0 }'
