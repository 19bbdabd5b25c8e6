# Sourced by the benchmarks that start desktop programs: a temporary folder
# removed on exit together with every process started, a home, X display and
# session bus of a run's own, and waiting for a process to go quiet.

# bench_begin PREFIX: sets tmp to a new folder and pids to none; both are
# cleaned up on exit.
bench_begin() {
  tmp=$(mktemp -d "/tmp/$1.XXXXXX")
  pids=()
  trap bench_cleanup EXIT
}

bench_cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$tmp"
}

# bench_home RUN: a fresh home under the folder RUN; sets home_env to the
# variables that name it.
bench_home() {
  local run=$1
  mkdir -p "$run/home" "$run/config" "$run/cache" "$run/data"
  home_env=(HOME="$run/home" XDG_CONFIG_HOME="$run/config" XDG_CACHE_HOME="$run/cache" XDG_DATA_HOME="$run/data")
}

# bench_session RUN [SCREEN]: a home, an Xvfb and a session bus under the
# folder RUN; sets run_env to the environment a program of the run starts
# with, run_display to its display and session_pids to the server's and the
# bus's processes.
bench_session() {
  local run=$1 screen=${2:-1280x1024x24}
  bench_home "$run"
  Xvfb -displayfd 3 -screen 0 "$screen" 3>"$run/display" >/dev/null 2>&1 &
  session_pids=($!)
  for _ in $(seq 200); do [ -s "$run/display" ] && break; sleep 0.05; done
  dbus-daemon --session --nofork --print-address=1 >"$run/bus" 2>/dev/null &
  session_pids+=($!)
  pids+=("${session_pids[@]}")
  for _ in $(seq 200); do [ -s "$run/bus" ] && break; sleep 0.05; done
  run_display=":$(cat "$run/display")"
  run_env=("${home_env[@]}" DISPLAY="$run_display" DBUS_SESSION_BUS_ADDRESS="$(head -1 "$run/bus")")
}

cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }

# wait_quiet PID: until PID has used no CPU for 1 s (ten samples 0.1 s apart).
wait_quiet() {
  local last same=0 now
  last=$(cpu_ticks "$1")
  while [ "$same" -lt 10 ]; do
    sleep 0.1
    now=$(cpu_ticks "$1")
    if [ "$now" = "$last" ]; then same=$((same + 1)); else same=0; last=$now; fi
  done
}
