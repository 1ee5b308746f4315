#!/bin/sh
# Boots Debian's stock kernel under qemu-system-x86_64 (software emulation, no KVM needed)
# with a small busybox initramfs that holds the given programs (and the shared libraries
# they load) in /t, runs /t/test.sh in it as root and powers off. Exits with the script's
# status, or 77 (skip) with a reason when qemu, busybox, cpio or the kernel is missing.
#
#   run_in_vm.sh WORK_DIR TEST_SCRIPT PROGRAM...
#
# The kernel: $TOLVAN_VM_KERNEL, else the one scripts/setup caches in
# /var/cache/tolvan-vm/vmlinuz. The console goes to WORK_DIR/console.log and is shown
# when the test fails.
set -eu
work=$1
script=$2
shift 2
kernel=${TOLVAN_VM_KERNEL:-/var/cache/tolvan-vm/vmlinuz}

skip() { echo "SKIP: $*"; exit 77; }
command -v qemu-system-x86_64 >/dev/null || skip "qemu-system-x86_64 is not installed (scripts/setup)"
command -v cpio >/dev/null || skip "cpio is not installed (scripts/setup)"
busybox=$(command -v busybox || true)
[ -n "$busybox" ] && ! ldd "$busybox" >/dev/null 2>&1 || skip "a static busybox is not installed (busybox-static)"
[ -r "$kernel" ] || skip "no kernel at $kernel (scripts/setup downloads Debian's)"

rm -rf "$work"
root=$work/root
mkdir -p "$root/bin" "$root/t" "$root/proc" "$root/sys" "$root/dev" "$root/tmp" "$root/run" \
  "$root/scratch"
cp "$busybox" "$root/bin/busybox"
for applet in $("$busybox" --list); do
  [ -e "$root/bin/$applet" ] || ln -s busybox "$root/bin/$applet"
done
for program in "$@"; do
  cp "$program" "$root/t/"
  # Its libraries at the paths the dynamic loader looks for them.
  ldd "$program" | awk '/=> \//{print $3} /^[[:space:]]*\/[^ ]*ld-linux/{print $1}' |
    while read -r lib; do
      mkdir -p "$root$(dirname "$lib")"
      [ -e "$root$lib" ] || cp -L "$lib" "$root$lib"
    done
done
cp "$script" "$root/t/test.sh"
chmod 755 "$root/t/test.sh"
cat >"$root/init" <<'INIT'
#!/bin/busybox sh
export PATH=/bin
mount -t proc proc /proc
mount -t sysfs sys /sys
mount -t securityfs securityfs /sys/kernel/security
mount -t devtmpfs dev /dev
mount -t tmpfs -o mode=1777 tmp /tmp
mount -t tmpfs -o mode=755 run /run
cd /t
sh /t/test.sh
status=$?
echo
echo "TOLVAN-VM-EXIT $status"
poweroff -f
INIT
chmod 755 "$root/init"
(cd "$root" && find . | cpio -o -H newc --quiet | gzip -1) >"$work/initrd.gz"

start=$(date +%s)
# lsm=...,bpf: the kernel's default list may leave the BPF LSM out.
timeout 400 qemu-system-x86_64 -m 1536 -smp 1 -nographic -no-reboot \
  -kernel "$kernel" -initrd "$work/initrd.gz" \
  -append "console=ttyS0 quiet panic=-1 lsm=lockdown,yama,bpf" >"$work/console.log" 2>&1 || true
echo "the VM ran $(( $(date +%s) - start )) s"
status=$(sed -n 's/.*TOLVAN-VM-EXIT \([0-9]*\).*/\1/p' "$work/console.log" | tail -n 1)
if [ "$status" != "0" ]; then
  cat "$work/console.log"
  echo "the test in the VM failed (status ${status:-none: it did not finish})"
  exit 1
fi
grep -E '^(PASS|FAIL|SKIP|\[  (PASSED|SKIPPED|FAILED) )' "$work/console.log" || true
exit 0
