#!/usr/bin/env bash
# Start-up benchmark of the utility under Xvfb: cold start to the main window shown (mapped and
# painted, with the emulated mouse attached) and the resident memory of the whole process 3 s
# later. One X server for all runs; the probe (bench_startup_probe) stays connected to it as the
# other client, so the server keeps its state between runs. One warm-up run and five measured
# runs; prints the medians. SCALE 2 runs it on a screen scaled two times (QT_SCALE_FACTOR=2).
#   bench/startup.sh [BUILD_DIR] [SCALE]        (defaults: build, 1)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build}"
scale="${2:-1}"
exe="$build/bin/kt57"
probe="$build/bin/bench_startup_probe"
[ -x "$exe" ] || { echo "no $exe: build first" >&2; exit 2; }
[ -x "$probe" ] || { echo "no $probe: build it (it needs the X11 headers, libx11-dev)" >&2; exit 2; }
command -v xvfb-run >/dev/null || { echo "xvfb-run is missing (package xvfb)" >&2; exit 2; }

# A scratch home: the runs neither read nor change the user's settings, and a running copy of
# the user's own is not asked to show itself instead. The program runs on the X server (the test
# command sets QT_QPA_PLATFORM=offscreen for its other stages).
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
mkdir -m 700 "$scratch/runtime"
out="$(env -u QT_QPA_PLATFORM QT_SCALE_FACTOR="$scale" HOME="$scratch" XDG_CONFIG_HOME="$scratch/.config" XDG_DATA_HOME="$scratch/.local/share" \
         XDG_RUNTIME_DIR="$scratch/runtime" \
         xvfb-run -a -s "-screen 0 1600x1000x24" "$probe" --runs 6 --settle-ms 3000 -- "$exe" --emulate)"
times=(); mems=()
i=0
while read -r t m; do
  i=$((i + 1))
  [ "$i" -eq 1 ] && continue  # warm-up
  times+=("$t"); mems+=("$m")
  echo "run $((i - 1)): ${t} ms to the main window, $((m / 1024)) MiB resident" >&2
done <<< "$out"
[ "${#times[@]}" -eq 5 ] || { echo "the probe did not finish its runs" >&2; exit 1; }
median() { printf '%s\n' "$@" | sort -n | sed -n 3p; }
t=$(median "${times[@]}"); m=$(median "${mems[@]}")
echo "startup median at ${scale}x: ${t} ms (target < 150 ms); resident median: $((m / 1024)) MiB (target < 70 MiB)"
