#!/usr/bin/env bash
# The kernel test: boots Debian's current kernel under QEMU (TCG, 2 CPUs) with an initramfs that
# serves the emulated KT57 through /dev/uhid and as a USB device (dummy_hcd) and runs kt57ctl
# against the hidraw nodes, then kt57 on the host's root, which the guest mounts read-only
# over 9p.
#   run-kernel-test.sh BIN_DIR WORK_DIR
# The kernel package is the one linux-image-amd64 depends on now, fetched with apt-get download
# and kept in WORK_DIR/cache. Pass or fail comes from the markers in the guest's serial log,
# which is printed when the test fails. KT57_SKIP_KERNEL_TEST=1 skips the test (exit 77, which
# CTest reports as skipped).
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
bin="$1"
work="$2"
skip_status=77

if [ "${KT57_SKIP_KERNEL_TEST:-0}" = "1" ]; then
  echo "Kernel test skipped: KT57_SKIP_KERNEL_TEST=1 is set."
  exit "$skip_status"
fi

for tool in qemu-system-x86_64 cpio gzip busybox apt-get dpkg-deb; do
  if ! command -v "$tool" >/dev/null; then
    echo "Kernel test failed: $tool is missing (scripts/deps installs qemu-system-x86, busybox-static and cpio)."
    exit 1
  fi
done
for program in kt57ctl kt57-uhid kt57-usb kt57-test-firmware; do
  if [ ! -x "$bin/$program" ]; then
    echo "Kernel test failed: $bin/$program is not built."
    exit 1
  fi
done

cache="$work/cache"
mkdir -p "$cache"

# The kernel package linux-image-amd64 depends on now; the package lists are refreshed once when
# the package cannot be had with the lists as they are.
resolve_package() {
  apt-cache depends linux-image-amd64 2>/dev/null |
    awk '/Depends: linux-image-[0-9]/{print $2; exit}'
}
fetch_package() {
  local name="$1"
  (cd "$cache" && apt-get download -o Debug::NoLocking=1 "$name" >"$cache/download.log" 2>&1)
}
package="$(resolve_package || true)"
deb=""
if [ -n "$package" ]; then
  deb="$(ls "$cache/${package}"_*.deb 2>/dev/null | tail -n 1 || true)"
fi
if [ -z "$deb" ]; then
  if [ -z "$package" ] || ! fetch_package "$package"; then
    if [ "$(id -u)" -eq 0 ] && apt-get update >"$cache/update.log" 2>&1; then
      package="$(resolve_package || true)"
      [ -n "$package" ] && fetch_package "$package" || true
    fi
  fi
  [ -n "$package" ] && deb="$(ls "$cache/${package}"_*.deb 2>/dev/null | tail -n 1 || true)"
fi
if [ -z "$deb" ]; then
  echo "Kernel test failed: the kernel package that linux-image-amd64 depends on${package:+ ($package)} could not be downloaded (is Debian's package registry reachable?); set KT57_SKIP_KERNEL_TEST=1 to skip this test."
  [ -f "$cache/download.log" ] && sed 's/^/  apt-get: /' "$cache/download.log" | tail -n 5
  exit 1
fi
# Older kernel packages are dropped from the cache.
for old in "$cache"/linux-image-*.deb; do
  [ "$old" = "$deb" ] || rm -f "$old"
done

# vmlinuz and the modules the test loads (with what they depend on), extracted once per package.
kernel_dir="$work/kernel/$(basename "$deb" .deb)"
# virtio_pci is named: nothing depends on it, but the 9p share of the host's root needs it.
module_set="hid uhid hid-generic usb-common usbcore udc-core dummy_hcd configfs libcomposite usb_f_fs
  usbhid virtio_pci 9pnet_virtio 9p overlay"
if [ ! -f "$kernel_dir/ready" ] || [ "$(cat "$kernel_dir/ready")" != "$module_set" ]; then
  rm -rf "$work/kernel"
  mkdir -p "$kernel_dir/modules"
  listing="$kernel_dir/listing.txt"
  dpkg-deb --fsys-tarfile "$deb" | tar -t >"$listing"
  vmlinuz="$(grep -E '^\./boot/vmlinuz-' "$listing" | head -n 1)"
  if [ -z "$vmlinuz" ]; then
    echo "Kernel test failed: $(basename "$deb") holds no vmlinuz."
    exit 1
  fi
  # Load order: each module after what its depends= names. The package has no modules.dep.
  read -r -d '' -a wanted <<<"$module_set" || true
  order=()
  members=("$vmlinuz")
  extract() { dpkg-deb --fsys-tarfile "$deb" | tar -x -C "$kernel_dir/tree" "$@"; }
  mkdir -p "$kernel_dir/tree"
  module_path() {
    # A module's file name may use "-" where its name uses "_", and the other way round.
    local pattern
    pattern="$(printf '%s' "$1" | sed 's/[-_]/[-_]/g')"
    grep -E "/kernel/.*/${pattern}\.ko$" "$listing" | head -n 1
  }
  add_module() {
    local name="$1" member file dep
    for done_name in "${order[@]+"${order[@]}"}"; do
      [ "$done_name" = "$name" ] && return 0
    done
    member="$(module_path "$name")"
    if [ -z "$member" ]; then
      echo "Kernel test failed: $(basename "$deb") has no module $name (compressed modules are not handled)."
      exit 1
    fi
    extract "$member"
    file="$kernel_dir/tree/$member"
    for dep in $(tr '\0' '\n' <"$file" | sed -n 's/^depends=//p' | tr ',' ' '); do
      add_module "$dep"
    done
    cp "$file" "$kernel_dir/modules/$(basename "$member")"
    order+=("$name")
    echo "$(basename "$member")" >>"$kernel_dir/modules/order"
  }
  for m in "${wanted[@]}"; do add_module "$m"; done
  extract "$vmlinuz"
  cp "$kernel_dir/tree/$vmlinuz" "$kernel_dir/vmlinuz"
  rm -rf "$kernel_dir/tree"
  echo "$module_set" >"$kernel_dir/ready"
fi

initramfs="$work/initramfs.cpio.gz"
"$here/make-initramfs.sh" "$initramfs" "$here/guest-init.sh" "$kernel_dir/modules" \
  "$bin/kt57ctl" "$bin/kt57-uhid" "$bin/kt57-usb" "$bin/kt57-test-firmware"

# The desktop part needs the build's kt57 (a build with Qt) and the host's Xvfb and openbox; its
# Wine part the Windows build's kt57ctl.exe (scripts/test-windows, build-windows) and Wine, with
# a prefix of this test's own made here.
desktop="kt57.desktop=$here/guest-desktop.sh kt57.bin=$bin"
windows_bin="${KT57_WINDOWS_BIN:-$here/../../build-windows/bin}"
wine_program="$(command -v wine64 || command -v wine || true)"
if [ -f "$windows_bin/kt57ctl.exe" ] && [ -n "$wine_program" ]; then
  prefix="$work/wineprefix"
  if [ ! -f "$prefix/system.reg" ]; then
    mkdir -p "$prefix"
    WINEPREFIX="$prefix" WINEDEBUG=-all DISPLAY= "$wine_program" wineboot --init \
      >"$work/wineboot.log" 2>&1 </dev/null || true
    # The HID bus of Wine looks at hidraw (udev) only when it does not take SDL for its bus.
    WINEPREFIX="$prefix" WINEDEBUG=-all DISPLAY= "$wine_program" reg add \
      'HKLM\System\CurrentControlSet\Services\winebus' /v 'Enable SDL' /t REG_DWORD /d 0 /f \
      >>"$work/wineboot.log" 2>&1 </dev/null || true
    WINEPREFIX="$prefix" wineserver -w 2>/dev/null || true
  fi
  if [ -f "$prefix/system.reg" ]; then
    desktop="$desktop kt57.exe=$(cd "$windows_bin" && pwd)/kt57ctl.exe kt57.wineprefix=$prefix"
    # kt57ctl.exe's transfers (info, read, apply) do not work under Wine yet: on request only.
    [ "${KT57_KERNEL_WINE_ALL:-0}" = 1 ] && desktop="$desktop kt57.wineall=1"
  else
    echo "Kernel test: the Wine part is left out (no Wine prefix could be made, see $work/wineboot.log)."
  fi
else
  echo "Kernel test: the Wine part is left out (it needs $windows_bin/kt57ctl.exe and Wine)."
fi
if [ ! -x "$bin/kt57" ] || ! command -v Xvfb >/dev/null || ! command -v openbox >/dev/null; then
  desktop=""
  echo "Kernel test: the desktop part is left out (it needs $bin/kt57, Xvfb and openbox)."
fi

log="$work/serial.log"
rm -f "$log"
limit="${KT57_KERNEL_TEST_TIMEOUT:-240}"
start=$SECONDS
set +e
# The guest ends with this script however the script ends (a kill by CTest included): timeout
# and QEMU get a parent-death signal (util-linux's setpriv).
setpriv --pdeathsig KILL timeout --kill-after=5 "$limit" \
  setpriv --pdeathsig KILL qemu-system-x86_64 -accel tcg -smp 2 -m 512 -nodefaults \
  -display none -no-reboot -serial "file:$log" \
  -virtfs local,path=/,mount_tag=hostroot,security_model=none,readonly=on,multidevs=remap \
  -kernel "$kernel_dir/vmlinuz" -initrd "$initramfs" \
  -append "console=ttyS0 panic=-1 quiet loglevel=3 rdinit=/init $desktop" \
  >"$work/qemu.log" 2>&1
qemu_status=$?
set -e
elapsed=$((SECONDS - start))

if [ -f "$log" ] && grep -q '^KT57-KERNEL-TEST: PASS' "$log" && ! grep -q '^STEP .*: FAILED' "$log"; then
  grep '^STEP ' "$log"
  echo "Kernel test passed on $(basename "$deb" .deb | sed 's/_amd64$//') in ${elapsed} s."
  exit 0
fi
if [ "$qemu_status" -eq 124 ] || [ "$qemu_status" -eq 137 ]; then
  echo "Kernel test failed: the guest did not finish within $limit s."
else
  echo "Kernel test failed (QEMU exited with $qemu_status after ${elapsed} s)."
fi
echo "---- guest serial log ----"
cat "$log" 2>/dev/null || echo "(no serial log)"
echo "---- QEMU ----"
cat "$work/qemu.log"
exit 1
