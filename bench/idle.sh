#!/usr/bin/env bash
# Idle benchmark of the utility: wake-ups per second and processor time of the real kt57 on the
# emulated mouse, left alone for a while, on a private Xvfb with openbox (the window manager
# gives it the foreground, as on a desktop). Two runs at each scale: "shown" (the main window
# opens on the mouse and stays in front) and "hidden" (started with Hide: it lives in the tray).
# A wake-up is a context switch of any of the process's threads (voluntary or not, from
# /proc/PID/task/*/status); processor time is user + system from /proc/PID/stat. Each run waits
# for start-up to settle, then samples over the measured window.
#   bench/idle.sh [BUILD_DIR] [SECONDS]     (defaults: build, 30)
# KT57_IDLE_SCALES="1 2" picks the scales (QT_SCALE_FACTOR), KT57_IDLE_SETTLE the settle time.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build}"
seconds="${2:-30}"
settle="${KT57_IDLE_SETTLE:-5}"
scales="${KT57_IDLE_SCALES:-1 2}"
exe="$build/bin/kt57"
[ -x "$exe" ] || { echo "no $exe: build first" >&2; exit 2; }
for tool in Xvfb openbox; do
  command -v "$tool" >/dev/null || { echo "$tool is missing" >&2; exit 2; }
done

scratch="$(mktemp -d)"
xvfb=""; wm=""; app=""
cleanup() {
  for pid in $app $wm $xvfb; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$scratch"
}
trap cleanup EXIT

exec 3> "$scratch/display"
Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
exec 3>&-
for _ in $(seq 100); do [ -s "$scratch/display" ] && break; sleep 0.05; done
[ -s "$scratch/display" ] || { echo "Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$(head -n1 "$scratch/display")"
openbox --sm-disable >/dev/null 2>&1 &
wm=$!
sleep 1

ticks="$(getconf CLK_TCK)"
# Context switches of all threads, and user + system ticks, of one process.
switches() {
  local total=0 n
  for f in /proc/"$1"/task/*/status; do
    n=$(awk '/ctxt_switches/ {s += $2} END {print s + 0}' "$f" 2>/dev/null || echo 0)
    total=$((total + n))
  done
  echo "$total"
}
cputicks() { awk '{print $14 + $15}' "/proc/$1/stat"; }

run() {  # scale, label, extra arguments...
  local scale="$1" label="$2"; shift 2
  local config="$scratch/config-$label-$scale"
  mkdir -p "$config" "$scratch/run-$label-$scale"
  chmod 700 "$scratch/run-$label-$scale"
  env -u QT_QPA_PLATFORM QT_SCALE_FACTOR="$scale" XDG_RUNTIME_DIR="$scratch/run-$label-$scale" \
    "$exe" --emulate --config-dir "$config" "$@" >/dev/null 2>&1 &
  app=$!
  sleep "$settle"
  kill -0 "$app" 2>/dev/null || { echo "kt57 ended during start-up" >&2; exit 1; }
  local s0 c0 s1 c1
  s0=$(switches "$app"); c0=$(cputicks "$app")
  sleep "$seconds"
  s1=$(switches "$app"); c1=$(cputicks "$app")
  kill "$app" 2>/dev/null || true
  wait "$app" 2>/dev/null || true
  app=""
  awk -v s=$((s1 - s0)) -v c=$((c1 - c0)) -v t="$seconds" -v hz="$ticks" -v l="$label" -v k="$scale" \
    'BEGIN {printf "%s at %sx over %d s: %.2f wake-ups/s, %.2f %% of a core\n", l, k, t, s / t, 100 * c / hz / t}'
}

for scale in $scales; do
  run "$scale" shown
  run "$scale" hidden Hide
done
