#!/usr/bin/env bash
# Builds the player's engine and probe with ThreadSanitizer in build-tsan/ and
# runs the engine tests there (open, seek, pause, loop and close cycles).
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${OMBEL_TSAN_BUILD:-build-tsan}
[ -f "$build/build.ninja" ] || cmake -S . -B "$build" -G Ninja -DTSAN=ON -DSANITIZE=OFF
cmake --build "$build" -j "${JOBS:-6}" --target player_engine_test player_probe_test player-probe player-paced-sink
cd "$build"
# A race report makes the probe exit with 66, which fails its test.
export TSAN_OPTIONS="exitcode=66 halt_on_error=1 ${TSAN_OPTIONS:-}"
exec ctest -j "${JOBS:-4}" -R 'Player(Rules|Probe)' --output-on-failure
