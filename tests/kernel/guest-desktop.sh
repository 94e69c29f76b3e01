#!/bin/sh
# The desktop part of the kernel test, run in the guest chrooted into the host's root (shared
# read-only over 9p), so the host's programs and libraries are there: Xvfb, openbox and kt57 of
# the build, on the emulated KT57 that kt57-usb serves as a USB device. kt57 must attach to the
# mouse and read its settings, let go of it at an unplug and read it again at a re-plug.
# Given a kt57ctl.exe and a Wine prefix, kt57ctl.exe runs under Wine on the same mouse (the prefix
# is made writable with an overlay on a tmpfs).
#   guest-desktop.sh BIN_DIR [KT57CTL_EXE WINE_PREFIX [1: the Wine transfers too]]
# Prints "STEP desktop-…: ok" or "STEP desktop-…: FAILED …" lines, as guest-init.sh does.
bin="$1"
exe="${2:-}"
prefix="${3:-}"
wine_all="${4:-0}"
export PATH="$bin:/usr/local/bin:/usr/bin:/bin"
export HOME=/tmp/desktop-home XDG_CONFIG_HOME=/tmp/desktop-home/.config
export XDG_RUNTIME_DIR=/tmp/desktop-run QT_QPA_PLATFORM=xcb DISPLAY=:7
mkdir -p "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"

step_ok() { echo "STEP desktop-$1: ok"; }
step_failed() { echo "STEP desktop-$1: FAILED: $2"; }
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
hidraw_count() { ls /dev/hidraw* 2>/dev/null | wc -l; }
# Memory reads in the front's transfer log: what kt57 does when it takes the mouse on.
log=/tmp/desktop-transfers.log
reads() {
  n="$(grep -c ' get-feature 4[23]' "$log" 2>/dev/null)"
  echo "${n:-0}"
}

ctl=/tmp/desktop.ctl
front_log=/tmp/desktop-front.log
mkfifo "$ctl"
kt57-usb --control "$ctl" --log "$log" --name kt57desk >"$front_log" 2>&1 &
front_pid=$!
answers=0
front() {
  echo "$*" >"$ctl"
  answers=$((answers + 1))
  wait_for 300 '[ "$(grep -c -E "^(ok|error)" "$front_log")" -ge "$answers" ]'
  tail -n 1 "$front_log" | grep -q "^ok"
}
if ! wait_for 300 '[ "$(hidraw_count)" -ge 2 ]'; then
  step_failed plug "kt57-usb did not come up"
  cat "$front_log"
  kill "$front_pid"
  exit 0
fi

Xvfb :7 -nolisten tcp -screen 0 1280x1024x24 >/tmp/xvfb.log 2>&1 &
xvfb_pid=$!
wait_for 300 '[ -S /tmp/.X11-unix/X7 ]' || { step_failed x "Xvfb did not start"; cat /tmp/xvfb.log; }
openbox >/tmp/openbox.log 2>&1 &
openbox_pid=$!

started=$(cut -d' ' -f1 /proc/uptime)
kt57 >/tmp/kt57.log 2>&1 &
kt57_pid=$!
if wait_for 600 '[ "$(reads)" -gt 0 ]'; then
  step_ok attach
  echo "    kt57 read the mouse $(awk -v s="$started" '{printf "%.1f", $1 - s}' /proc/uptime) s after its start ($(reads) memory reads)"
else
  step_failed attach "kt57 read nothing from the USB mouse"
  sed 's/^/    kt57: /' /tmp/kt57.log
fi
# A window of kt57's own among the window manager's clients.
kt57_window() {
  for id in $(xprop -root _NET_CLIENT_LIST 2>/dev/null | sed -n 's/.*# //p' | tr -d ','); do
    xprop -id "$id" _NET_WM_PID 2>/dev/null | grep -q "= $kt57_pid\$" && return 0
  done
  return 1
}
if wait_for 300 kt57_window; then
  step_ok window
else
  step_failed window "kt57 shows no window"
fi
# Everything kt57 reads at the attachment, then an unplug and a re-plug.
before=$(reads)
wait_for 100 '[ "$(reads)" -eq "$before" ] && sleep 1 && [ "$(reads)" -eq "$before" ]'
before=$(reads)
if front unplug && wait_for 300 '[ "$(hidraw_count)" -eq 0 ]' && kill -0 "$kt57_pid" &&
  front plug && wait_for 600 '[ "$(reads)" -gt "$before" ]'; then
  step_ok replug
else
  step_failed replug "kt57 did not read the mouse again after a re-plug (reads: $before, then $(reads))"
  sed 's/^/    kt57: /' /tmp/kt57.log
fi
if kill -0 "$kt57_pid" 2>/dev/null; then
  kt57 Destroy >/dev/null 2>&1
  wait_for 300 '! kill -0 "$kt57_pid" 2>/dev/null' || kill -KILL "$kt57_pid"
  step_ok running
else
  step_failed running "kt57 is no longer running"
  sed 's/^/    kt57: /' /tmp/kt57.log
fi
# With kt57 gone, as kt57ctl is run on its own.
# kt57ctl.exe under Wine, through Wine's HID bus over hidraw.
wine_ctl() {
  WINEPREFIX=/tmp/wineprefix WINEDEBUG=-all wine "$exe" --config-dir 'Z:\tmp\winecfg' "$@" \
    >/tmp/wine-out.txt 2>/tmp/wine-err.txt </dev/null
}
wine_step() {
  name="$1"
  shift
  if wine_ctl "$@"; then
    step_ok "$name"
  else
    step_failed "$name" "kt57ctl.exe $* exited with $?"
    sed 's/^/    out: /' /tmp/wine-out.txt
    sed 's/^/    err: /' /tmp/wine-err.txt
    echo "    the mouse's last transfers:"
    tail -n 8 "$log" | sed 's/^/    transfer: /'
  fi
}
if [ -n "$exe" ] && [ -n "$prefix" ]; then
  mkdir -p /tmp/wine-upper/u /tmp/wine-upper/w /tmp/wineprefix /tmp/winecfg
  if mount -t overlay overlay \
    -o "lowerdir=$prefix,upperdir=/tmp/wine-upper/u,workdir=/tmp/wine-upper/w" /tmp/wineprefix; then
    wine_started=$(cut -d' ' -f1 /proc/uptime)
    # One server and one set of services (winedevice with the HID bus) for all the steps, as
    # on a Windows machine: the bus lists the devices it finds a moment after it starts.
    WINEPREFIX=/tmp/wineprefix wineserver -p </dev/null >/dev/null 2>&1
    WINEPREFIX=/tmp/wineprefix WINEDEBUG=-all wine wineboot </dev/null >/dev/null 2>&1
    tries=10
    until wine_ctl --json devices && grep -q '"vendorId": "3a57"' /tmp/wine-out.txt ||
      [ "$tries" -eq 0 ]; do
      tries=$((tries - 1))
      sleep 1
    done
    if grep -q '"vendorId": "3a57"' /tmp/wine-out.txt; then
      step_ok wine-devices
      # The transfers under Wine do not work yet: the reply to the first command (an input
      # report the mouse sends, and that kt57ctl gets on Linux) never reaches kt57ctl.exe. They
      # run on request (KT57_KERNEL_WINE_ALL=1 for the kernel test).
      if [ "$wine_all" = 1 ]; then
        wine_step wine-info info
        wine_step wine-read read
        wine_step wine-apply apply --force
      fi
    else
      step_failed wine-devices "kt57ctl.exe under Wine sees no KT57"
      sed 's/^/    out: /' /tmp/wine-out.txt
      sed 's/^/    err: /' /tmp/wine-err.txt
      # What Wine's HID bus made of the hidraw nodes.
      # (a new server, so the services it starts write their trace here)
      WINEPREFIX=/tmp/wineprefix wineserver -k 2>/dev/null
      WINEPREFIX=/tmp/wineprefix wineserver -w 2>/dev/null
      WINEPREFIX=/tmp/wineprefix WINEDEBUG=+hid,+plugplay wine "$exe" devices </dev/null 2>&1 |
        grep -i -E 'udev|hidraw|3a57|err:' | grep -v handle_IRP | head -n 40 | sed 's/^/    wine: /'

    fi
    echo "    the Wine steps took $(awk -v s="$wine_started" '{printf "%.1f", $1 - s}' /proc/uptime) s"
    WINEPREFIX=/tmp/wineprefix wineserver -k 2>/dev/null
  else
    step_failed wine-devices "the Wine prefix cannot be made writable"
  fi
fi
echo quit >"$ctl"
wait "$front_pid"
kill "$openbox_pid" "$xvfb_pid" 2>/dev/null
wait "$openbox_pid" "$xvfb_pid" 2>/dev/null
exit 0
