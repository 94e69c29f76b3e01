#!/usr/bin/env bash
# Start-up benchmark of the utility under Xvfb: cold start to the main window shown (with the
# emulated mouse attached) and the resident memory of the whole process 3 s later. One X server
# for all runs, with one other client kept connected so the server keeps its state between runs;
# one warm-up run and five measured runs; prints the medians.
#   bench/startup.sh [BUILD_DIR]        (default: build)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build}"
exe="$build/bin/kt57"
[ -x "$exe" ] || { echo "no $exe: build first" >&2; exit 2; }
command -v xvfb-run >/dev/null || { echo "xvfb-run is missing (package xvfb)" >&2; exit 2; }
command -v xwininfo >/dev/null || { echo "xwininfo is missing (package x11-utils)" >&2; exit 2; }
command -v xprop >/dev/null || { echo "xprop is missing (package x11-utils)" >&2; exit 2; }

if [ "${KT57_BENCH_INSIDE:-}" != 1 ]; then
  KT57_BENCH_INSIDE=1 exec xvfb-run -a -s "-screen 0 1600x1000x24" "$0" "$@"
fi

# The other client: watches the root window until the benchmark ends.
xprop -root -spy >/dev/null 2>&1 &
keeper=$!
trap 'kill $keeper 2>/dev/null || true' EXIT

run_once() {
  local tmp cfg run start pid shown rss
  tmp="$(mktemp -d)"
  cfg="$tmp/config"; run="$tmp/run"
  mkdir -p "$cfg" "$run"; chmod 700 "$run"
  start=$(date +%s%N)
  XDG_RUNTIME_DIR="$run" "$exe" --emulate --config-dir "$cfg" >/dev/null 2>&1 &
  pid=$!
  # The window a copy that finished start-up shows carries this name; "NxM" means it is mapped.
  until xwininfo -root -tree 2>/dev/null | grep -q "QZ KT57 Gaming Software Semaphore\".*[0-9]x[0-9]"; do
    kill -0 $pid 2>/dev/null || { echo "FAIL" >&2; exit 1; }
    if [ $(( ($(date +%s%N) - start) / 1000000 )) -gt 20000 ]; then
      echo "TIMEOUT" >&2; kill $pid; exit 1
    fi
    sleep 0.002
  done
  shown=$(( ($(date +%s%N) - start) / 1000000 ))
  sleep 3
  rss=$(awk '/VmRSS/ {print $2}' /proc/$pid/status)
  kill $pid; wait $pid 2>/dev/null || true
  rm -rf "$tmp"
  echo "$shown $rss"
}

run_once >/dev/null  # warm-up
times=(); mems=()
for i in 1 2 3 4 5; do
  read -r t m < <(run_once)
  times+=("$t"); mems+=("$m")
  echo "run $i: ${t} ms to the main window, $((m / 1024)) MiB resident" >&2
done
median() { printf '%s\n' "$@" | sort -n | sed -n 3p; }
t=$(median "${times[@]}"); m=$(median "${mems[@]}")
echo "startup median: ${t} ms (target < 150 ms); resident median: $((m / 1024)) MiB (target < 70 MiB)"
