#!/usr/bin/env bash
# run-detection-test.sh KT57CTL RUN_SCRIPT
#
# scripts/run's check for a plugged-in KT57, run with the real kt57ctl against emulated device
# lists: a KT57 at the default USB ids is found (also one whose firmware is too old, which the
# utility can still update), a device with other ids is not, --usb-id finds that one, and a
# kt57ctl that refuses its command line is told apart from "no mouse".
set -uo pipefail
ctl="$1"
run_script="$2"

failures=0
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
export HOME="$scratch/home" XDG_CONFIG_HOME="$scratch/home/.config"
export XDG_DATA_HOME="$scratch/home/.local/share" XDG_RUNTIME_DIR="$scratch/runtime"
mkdir -p "$HOME" && mkdir -m 700 "$XDG_RUNTIME_DIR"

# shellcheck source=/dev/null
source "$run_script"
if ! declare -F kt57_plugged_in >/dev/null; then
  echo "FAIL: $run_script defines no kt57_plugged_in"
  exit 1
fi

# The emulated mice: fresh ones from kt57ctl, one of them given another vendor's id.
"$ctl" emulator init "$scratch/kt57.json" >/dev/null || { echo "FAIL: emulator init"; exit 1; }
"$ctl" emulator init "$scratch/old-firmware.json" --firmware 0x0300 >/dev/null ||
  { echo "FAIL: emulator init --firmware"; exit 1; }
sed 's/"vendorId": *[0-9]*/"vendorId": 4660/' "$scratch/kt57.json" >"$scratch/other.json"
grep -q '"vendorId": 4660' "$scratch/other.json" || { echo "FAIL: no vendorId to change"; exit 1; }

# expected status | kt57ctl options
cases=(
  "0|--emulate=$scratch/kt57.json"
  "0|--emulate=$scratch/old-firmware.json"
  "1|--emulate=$scratch/other.json"
  "0|--usb-id 1234:5701 --emulate=$scratch/other.json"
  "2|--no-such-option --emulate=$scratch/kt57.json"
)
for c in "${cases[@]}"; do
  want="${c%%|*}"
  read -r -a options <<<"${c#*|}"
  got=0
  kt57_plugged_in "$ctl" --config-dir "$scratch/config" "${options[@]}" 2>"$scratch/err" || got=$?
  if [ "$got" != "$want" ]; then
    echo "FAIL: kt57ctl ${options[*]}: status $got, want $want ($(head -c 300 "$scratch/err"))"
    failures=$((failures + 1))
  fi
done

if [ "$failures" -ne 0 ]; then
  echo "$failures cases failed"
  exit 1
fi
echo "all cases passed"
