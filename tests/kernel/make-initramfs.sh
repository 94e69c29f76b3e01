#!/usr/bin/env bash
# Builds the kernel test's initramfs: busybox (static), the kernel modules the test loads (in
# load order, listed in /modules.order), the guest script as /init, and the given programs with
# every shared library they load.
#   make-initramfs.sh OUT.cpio.gz GUEST_SCRIPT MODULE_DIR PROGRAM...
# MODULE_DIR holds the .ko files and a file "order" naming them in load order.
set -euo pipefail

out="$1"
guest="$2"
modules="$3"
shift 3

busybox="$(command -v busybox || true)"
# ldd refuses a static program.
if [ -z "$busybox" ] || ldd "$busybox" >/dev/null 2>&1; then
  echo "make-initramfs: a static busybox is needed (Debian package busybox-static)." >&2
  exit 1
fi

root="$(mktemp -d)"
trap 'rm -rf "$root"' EXIT
mkdir -p "$root"/{bin,sbin,dev,proc,sys,run,tmp,lib/kt57-modules,opt/kt57}
cp "$busybox" "$root/bin/busybox"
for applet in $("$busybox" --list); do
  [ -e "$root/bin/$applet" ] || ln -s busybox "$root/bin/$applet"
done
cp "$guest" "$root/init"
chmod 755 "$root/init"

while read -r ko; do
  [ -n "$ko" ] || continue
  cp "$modules/$ko" "$root/lib/kt57-modules/"
  echo "$ko" >>"$root/lib/kt57-modules/order"
done <"$modules/order"

# Programs and the libraries they load, at the paths the dynamic loader looks in.
copy_with_path() {
  local src="$1"
  local dest="$root$src"
  [ -e "$dest" ] && return 0
  mkdir -p "$(dirname "$dest")"
  cp -L "$src" "$dest"
}
for program in "$@"; do
  cp "$program" "$root/opt/kt57/"
  while read -r lib; do
    [ -n "$lib" ] && copy_with_path "$lib"
  done < <(ldd "$program" | awk '/=> \//{print $3} /^[[:space:]]*\/[^ ]*ld-linux/{print $1}')
done
# The loader is found through /lib64 on this architecture.
if [ -e /lib64/ld-linux-x86-64.so.2 ]; then copy_with_path /lib64/ld-linux-x86-64.so.2; fi

(cd "$root" && find . -print0 | cpio --null -o -H newc --quiet) | gzip -1 >"$out.tmp"
mv "$out.tmp" "$out"
