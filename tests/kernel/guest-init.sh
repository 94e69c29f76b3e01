#!/bin/sh
# /init of the kernel test's guest: loads the HID, USB and 9p modules and runs kt57ctl twice
# against the hidraw nodes of the emulated KT57: served through /dev/uhid by kt57-uhid, then as a
# USB device (a FunctionFS gadget on dummy_hcd, enumerated by usbcore and usbhid) by kt57-usb;
# then kt57 on the USB mouse, in the host's root shared over 9p (guest-desktop.sh). Every step
# prints "STEP <name>: ok" or "STEP <name>: FAILED ..." on the serial console; the last line
# is "KT57-KERNEL-TEST: PASS" or "KT57-KERNEL-TEST: FAIL". The host judges by these lines.
export PATH=/bin:/sbin:/opt/kt57
mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t devtmpfs devtmpfs /dev
mount -t tmpfs tmpfs /tmp
mount -t tmpfs tmpfs /run
exec </dev/console >/dev/console 2>&1

failed=0
cfg=/tmp/config
ctl=/run/uhid.ctl
front_log=/tmp/uhid.log
transfer_log=/tmp/transfers.log
mkdir -p "$cfg"

finish() {
  if [ "$failed" -eq 0 ]; then
    echo "KT57-KERNEL-TEST: PASS"
  else
    echo "KT57-KERNEL-TEST: FAIL"
  fi
  sync
  poweroff -f
  echo o >/proc/sysrq-trigger
  sleep 30
}

# The run's prefix of the step names: "" for the uhid run, "usb-" for the USB one.
tag=""
front_program=kt57-uhid
step_ok() { echo "STEP $tag$1: ok"; }
step_failed() {
  echo "STEP $tag$1: FAILED: $2"
  failed=1
}

# Polls a condition (a shell command) every 0.1 s, at most $1 times (bounds of 30 s or so: a
# loaded host slows the guest down).
wait_for() {
  tenths="$1"
  shift
  while [ "$tenths" -gt 0 ]; do
    if eval "$@"; then return 0; fi
    sleep 0.1
    tenths=$((tenths - 1))
  done
  eval "$@"
}

# Runs kt57ctl with the test's configuration folder; keeps its output in /tmp/out.txt.
ctl57() {
  kt57ctl --config-dir "$cfg" "$@" >/tmp/out.txt 2>/tmp/err.txt
  rc=$?
  return $rc
}
show_output() {
  sed 's/^/    out: /' /tmp/out.txt
  sed 's/^/    err: /' /tmp/err.txt
}

# Runs kt57ctl as a step that must succeed.
step() {
  name="$1"
  shift
  if ctl57 "$@"; then
    step_ok "$name"
  else
    step_failed "$name" "kt57ctl $* exited with $rc"
    show_output
  fi
}

hidraw_count() { ls /dev/hidraw* 2>/dev/null | wc -l; }

# Starts the uhid front (extra options: $@) and waits for both interfaces' nodes.
start_front() {
  rm -f "$ctl" "$front_log"
  mkfifo "$ctl"
  "$front_program" --control "$ctl" "$@" >"$front_log" 2>&1 &
  front_pid=$!
  wait_for 300 'grep -q "^ready" "$front_log" 2>/dev/null' && wait_for 300 '[ "$(hidraw_count)" -ge 2 ]'
}

# Sends a command to the front and waits for its answer (the n-th "ok"/"error" line).
answers=0
front() {
  echo "$*" >"$ctl"
  answers=$((answers + 1))
  wait_for 300 '[ "$(grep -c -E "^(ok|error)" "$front_log")" -ge "$answers" ]'
  tail -n 1 "$front_log" | grep -q "^ok"
}

stop_front() {
  echo quit >"$ctl"
  wait "$front_pid"
  front_rc=$?
  answers=0
  wait_for 300 '[ "$(hidraw_count)" -eq 0 ]'
}

echo "== kernel $(uname -r)"
while read -r ko; do
  if ! insmod "/lib/kt57-modules/$ko"; then
    step_failed modules "insmod $ko failed"
    finish
  fi
done </lib/kt57-modules/order
wait_for 150 '[ -c /dev/uhid ]' || { step_failed modules "no /dev/uhid"; finish; }
mount -t configfs configfs /sys/kernel/config
wait_for 150 '[ -n "$(ls /sys/class/udc 2>/dev/null)" ]' ||
  { step_failed modules "no USB device controller (dummy_hcd)"; finish; }
step_ok modules

# Where the node kt57ctl lists (path in /tmp/out.txt) sits on the USB device: the interface
# number and the device's numbers as usbcore read them from the descriptors.
usb_place() {
  node="$(sed -n 's/.*"path": "\/dev\/\(hidraw[0-9]*\)".*/\1/p' /tmp/out.txt)"
  [ -n "$node" ] || return 1
  intf="$(dirname "$(readlink -f "/sys/class/hidraw/$node/device")")"
  usbdev="$(dirname "$intf")"
  echo "    $node: interface $(cat "$intf/bInterfaceNumber" 2>/dev/null) of $(cat "$usbdev/idVendor" 2>/dev/null):$(cat "$usbdev/idProduct" 2>/dev/null) bcdDevice $(cat "$usbdev/bcdDevice" 2>/dev/null), $(grep HID_ID "/sys/class/hidraw/$node/device/uevent")"
  [ "$(cat "$intf/bInterfaceNumber" 2>/dev/null)" = "01" ] &&
    [ "$(cat "$usbdev/idVendor" 2>/dev/null)" = "3a57" ] &&
    [ "$(cat "$usbdev/idProduct" 2>/dev/null)" = "5701" ] &&
    [ "$(cat "$usbdev/bcdDevice" 2>/dev/null)" = "$1" ] &&
    grep -q '^HID_ID=0003:' "/sys/class/hidraw/$node/device/uevent"
}

# One run of every kt57ctl step against the front named by $front_program.
run_suite() {
transfer_log="/tmp/transfers-$front_program.log"
if start_front --log "$transfer_log"; then
  step_ok plug
else
  step_failed plug "no hidraw nodes for the emulated mouse"
  cat "$front_log"
  dmesg | tail -n 20 | sed 's/^/    kernel: /'
  kill "$front_pid" 2>/dev/null
  wait "$front_pid"
  answers=0
  return
fi
ls -l /dev/hidraw*
for n in /sys/class/hidraw/*; do
  echo "    $(basename "$n"): $(grep -E 'HID_ID|HID_NAME' "$n/device/uevent" | tr '\n' ' ')"
done

# devices: exactly the vendor interface, with the mouse's ids and firmware version.
if ctl57 --json devices && [ "$(grep -c '"path"' /tmp/out.txt)" -eq 1 ] &&
  grep -q '"vendorId": "3a57"' /tmp/out.txt && grep -q '"firmware": "5.00"' /tmp/out.txt &&
  grep -q '"path": "/dev/hidraw' /tmp/out.txt; then
  step_ok devices
else
  step_failed devices "not one KT57 interface with firmware 5.00 on a hidraw node"
  show_output
fi
if [ "$front_program" = kt57-usb ]; then
  if usb_place 0500; then
    step_ok enumeration
  else
    step_failed enumeration "the node is not interface 1 of a USB device 3a57:5701 with bcdDevice 0500"
  fi
fi

step info info
if grep -q '5.00' /tmp/out.txt; then :; else step_failed info-version "info shows no 5.00"; show_output; fi
# The transfers of each command are counted in the front's transfer log (input reports aside),
# to place the unplug below in the middle of apply's writing.
# (grep -c prints 0 and fails when no line matches: the count is taken as printed.)
transfers() {
  n="$(grep -c -v ' input ' "$transfer_log" 2>/dev/null)"
  echo "${n:-0}"
}
t0="$(transfers)"
step read read
t1="$(transfers)"
step apply apply --force
t2="$(transfers)"
read_transfers=$((t1 - t0))
apply_transfers=$((t2 - t1))
echo "    read: $read_transfers transfers, apply: $apply_transfers"
step reset reset
step read-again read

# monitor: the interface present, then an unplug and a re-plug.
kt57ctl --config-dir "$cfg" --json monitor --count 3 >/tmp/monitor.txt 2>/tmp/monitor.err &
monitor_pid=$!
if wait_for 300 'grep -q "\"arrived\"" /tmp/monitor.txt' && front unplug &&
  wait_for 300 'grep -q "\"removed\"" /tmp/monitor.txt' && front plug &&
  wait_for 300 '[ "$(grep -c "\"arrived\"" /tmp/monitor.txt)" -ge 2 ]'; then
  wait "$monitor_pid"
  monitor_rc=$?
  if [ "$monitor_rc" -eq 0 ] && [ "$(wc -l </tmp/monitor.txt)" -eq 3 ]; then
    step_ok monitor
  else
    step_failed monitor "monitor exited with $monitor_rc"
  fi
else
  kill "$monitor_pid" 2>/dev/null
  step_failed monitor "the unplug or the re-plug was not seen"
fi
sed 's/^/    monitor: /' /tmp/monitor.txt /tmp/monitor.err
wait_for 300 '[ "$(hidraw_count)" -ge 2 ]'

# An unplug in the middle of apply: the command fails, every profile file is whole (it decodes,
# no temporary file is left) and holds what a successful apply of the same profile leaves, the
# settings file marks the profile as not yet on the mouse (PendingEdits), and the next run writes
# it and clears the mark. Only the profiles a command loads have files: here the active one.
config_sums() { (cd "$cfg" && md5sum Default*.KT57Mx 2>/dev/null); }
pending_mark() { sed -n 's/^PendingEdits=//p' "$cfg/Config_KT57Mx.ini" 2>/dev/null | tr -d '\r'; }
unplug_at=$((read_transfers + (apply_transfers - read_transfers) / 2))
if [ "$apply_transfers" -gt "$read_transfers" ] && front unplug-at "$unplug_at"; then
  if ctl57 apply --force; then
    step_failed unplug-in-apply "apply succeeded although the mouse left"
  elif grep -q 'No KT57 found' /tmp/err.txt; then
    step_failed unplug-in-apply "the mouse left before apply began writing"
  else
    step_ok unplug-in-apply
  fi
  show_output
else
  step_failed unplug-in-apply "no unplug placed in apply (read $read_transfers, apply $apply_transfers transfers)"
fi
sums_after_failure="$(config_sums)"
whole=1
if [ "$(pending_mark)" != "1" ]; then
  whole=0
  echo "    after the failed apply the settings file does not mark profile 0 pending: $(cat "$cfg/Config_KT57Mx.ini")"
fi
for f in "$cfg"/Default1.KT57Mx "$cfg"/Default2.KT57Mx "$cfg"/Default3.KT57Mx \
  "$cfg"/Default4.KT57Mx "$cfg"/Default5.KT57Mx; do
  [ "$f" = "$cfg/Default1.KT57Mx" ] || [ -e "$f" ] || continue
  if ! kt57ctl profile show "$f" >/dev/null 2>/tmp/err.txt; then
    whole=0
    echo "    $f does not decode: $(cat /tmp/err.txt)"
  fi
done
if ls -A "$cfg" | grep -q '\.tmp-'; then
  whole=0
  echo "    a temporary file was left: $(ls -A "$cfg" | tr '\n' ' ')"
fi
wait_for 300 '[ "$(hidraw_count)" -eq 0 ]'
if front plug && wait_for 300 '[ "$(hidraw_count)" -ge 2 ]'; then
  step apply-after-unplug apply --force
  if [ "$(config_sums)" != "$sums_after_failure" ]; then
    whole=0
    echo "    the files after the failed apply differ from those after a successful one:"
    echo "$sums_after_failure"
    config_sums
  fi
  if [ "$(pending_mark)" != "0" ]; then
    whole=0
    echo "    the successful apply left profile 0 marked pending: $(cat "$cfg/Config_KT57Mx.ini")"
  fi
  step read-after-unplug read
else
  step_failed apply-after-unplug "the mouse did not come back"
fi
if [ "$whole" -eq 1 ]; then step_ok profile-files; else step_failed profile-files "see above"; fi
stop_front
[ "$front_rc" -eq 0 ] || step_failed front "$front_program exited with $front_rc"

# The built-in firmware update from 0x0499: the boot loader restarts the mouse, which leaves
# and comes back under its new version.
if kt57ctl emulator init /tmp/old.json --firmware 0x0499 >/dev/null && start_front --state /tmp/old.json; then
  if ctl57 --json devices && grep -q '"firmware": "4.99"' /tmp/out.txt; then
    step_ok old-firmware
  else
    step_failed old-firmware "the mouse is not seen with firmware 4.99"
    show_output
  fi
  # The build's image is a stand-in that goes to emulated devices only, and the mouse served as a
  # USB device is a real one to the program: it gets a firmware file.
  if [ "$front_program" = kt57-usb ]; then
    step firmware-update firmware update "$(kt57-test-firmware /tmp 0500)" --yes
  else
    step firmware-update firmware update --built-in --yes
  fi
  if ctl57 --json devices && grep -q '"firmware": "5.00"' /tmp/out.txt &&
    grep -q '"supported": true' /tmp/out.txt; then
    step_ok new-firmware
  else
    step_failed new-firmware "the mouse did not come back with firmware 5.00"
    show_output
  fi
  if [ "$front_program" = kt57-usb ]; then
    if usb_place 0500; then
      step_ok enumeration-after-update
    else
      step_failed enumeration-after-update "the mouse did not come back as a USB device with bcdDevice 0500"
    fi
  fi
  step info-after-update info
  stop_front
  [ "$front_rc" -eq 0 ] || step_failed front "$front_program exited with $front_rc"
else
  step_failed old-firmware "the emulated mouse with firmware 4.99 could not be started"
  cat "$front_log"
fi
}

run_suite
started=$(cut -d' ' -f1 /proc/uptime)
tag="usb-"
front_program=kt57-usb
run_suite
# Ended by a signal, kt57-usb takes its gadget with it, so the next one starts.
if [ ! -e /sys/kernel/config/usb_gadget/kt57 ] && start_front; then
  kill -TERM "$front_pid"
  wait "$front_pid"
  front_rc=$?
  answers=0
  if [ "$front_rc" -eq 0 ] && wait_for 300 '[ "$(hidraw_count)" -eq 0 ]' &&
    [ ! -e /sys/kernel/config/usb_gadget/kt57 ]; then
    step_ok terminate
  else
    step_failed terminate "exit status $front_rc, $(hidraw_count) hidraw nodes, gadget: $(ls /sys/kernel/config/usb_gadget)"
  fi
else
  step_failed terminate "a gadget was left behind, or kt57-usb did not start again"
  cat "$front_log"
fi
echo "== the USB run took $(awk -v s="$started" '{printf "%.1f", $1 - s}' /proc/uptime) s of guest time"
echo "    $front_program said:"
sed 's/^/    /' "$front_log"

# The desktop part runs on the host's own root, shared read-only over 9p: the host's programs
# and libraries, the build's kt57 among them.
desktop="$(sed -n 's/.*kt57\.desktop=\([^ ]*\).*/\1/p' /proc/cmdline)"
bin_dir="$(sed -n 's/.*kt57\.bin=\([^ ]*\).*/\1/p' /proc/cmdline)"
tag=""
started=$(cut -d' ' -f1 /proc/uptime)
if [ -z "$desktop" ]; then
  echo "== the desktop part is left out (no kt57 in this build)"
elif mkdir -p /host &&
  mount -t 9p -o trans=virtio,version=9p2000.L,ro,msize=512000,cache=loose hostroot /host; then
  mount -t proc proc /host/proc
  mount -t sysfs sysfs /host/sys
  mount -t configfs configfs /host/sys/kernel/config
  mount -o bind /dev /host/dev
  mount -t tmpfs tmpfs /host/tmp
  mount -t tmpfs tmpfs /host/run
  exe="$(sed -n 's/.*kt57\.exe=\([^ ]*\).*/\1/p' /proc/cmdline)"
  prefix="$(sed -n 's/.*kt57\.wineprefix=\([^ ]*\).*/\1/p' /proc/cmdline)"
  wine_all="$(sed -n 's/.*kt57\.wineall=\([01]\).*/\1/p' /proc/cmdline)"
  chroot /host /bin/sh "$desktop" "$bin_dir" "$exe" "$prefix" "${wine_all:-0}" >/tmp/desktop.txt 2>&1
  cat /tmp/desktop.txt
  grep -q '^STEP .*FAILED' /tmp/desktop.txt && failed=1
  grep -q '^STEP desktop-running: ok' /tmp/desktop.txt || step_failed desktop "the desktop part did not finish"
  echo "== the desktop part took $(awk -v s="$started" '{printf "%.1f", $1 - s}' /proc/uptime) s of guest time"
else
  step_failed desktop "the host's root cannot be mounted over 9p"
fi

finish
