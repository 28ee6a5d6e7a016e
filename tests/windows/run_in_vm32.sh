#!/bin/bash
# run_in_vm32.sh WORKDIR GUEST_SCRIPT  (the team's shared VM runner, kept here so that CI needs nothing outside the repo)
# Runs GUEST_SCRIPT (a bash script inside WORKDIR) in a qemu-system-x86_64 guest (software CPU, no KVM)
# that boots Debian's own kernel over this machine's root filesystem, shared read-only over 9p.
# For hosts that cannot execute 32-bit x86 code (i386 execve returns ENOEXEC): inside the guest,
# wine32 runs PE32 programs. WORKDIR is shared read-write and appears in the guest as /tmp/w;
# the script runs there as root with DISPLAY unset; whatever it writes into /tmp/w comes back,
# and its exit code becomes this script's (99 when the guest never ran it).
# Needs: qemu-system-x86, and whatever the guest script uses installed on this machine (for a PE32:
# wine wine32:i386 xvfb xdotool imagemagick), plus `apt-get download` for the kernel and busybox.
# Expect about 25 s to boot and wine32 prefix creation of about 2 min (keep the prefix in WORKDIR).
# Pitfalls: qemu 7.2 needs -cpu max,smap=off (set below); qemu-user with binfmt does not run wine32.
set -eu -o pipefail
work=$(cd "$1" && pwd)
guest=$2
[ -f "$work/$guest" ] || { echo "no $guest in $work" >&2; exit 2; }
cache=${VMCACHE:-${TMPDIR:-/tmp}/vm32-cache}
mkdir -p "$cache"
cd "$cache"
if [ ! -f initrd.gz ]; then
  kpkg=$(apt-cache depends linux-image-amd64 | awk '/Depends: linux-image-/{print $2; exit}')
  apt-get download "$kpkg" busybox-static >/dev/null
  rm -rf k bb ir && dpkg-deb -x linux-image-*.deb k && dpkg-deb -x busybox-static_*.deb bb
  cp k/boot/vmlinuz-* vmlinuz
  mkdir -p ir/bin ir/mods ir/proc ir/sys ir/dev ir/newroot
  cp bb/bin/busybox ir/bin/
  for m in virtio virtio_ring virtio_pci_modern_dev virtio_pci_legacy_dev virtio_pci netfs fscache 9pnet 9pnet_virtio 9p; do
    cp "$(find k/lib/modules -name "$m.ko*" | head -1)" ir/mods/
  done
  cat >ir/init <<'EOF'
#!/bin/busybox sh
/bin/busybox --install -s /bin
mount -t proc proc /proc; mount -t sysfs sys /sys; mount -t devtmpfs dev /dev
for pass in 1 2 3; do  # crude dependency order: retry what failed
  for m in /mods/*.ko*; do insmod $m 2>/dev/null && rm $m; done
done
ls /mods | grep . && echo "modules not loaded: $(ls /mods)"
o=trans=virtio,version=9p2000.L,msize=262144
mount -t 9p -o $o,ro,cache=loose hostroot /newroot || { echo "9p root mount failed"; poweroff -f; }
for d in tmp run var/tmp var/lib/xkb root; do mount -t tmpfs tmpfs /newroot/$d; done
mount -t proc proc /newroot/proc; mount -t sysfs sys /newroot/sys; mount -t devtmpfs dev /newroot/dev
mkdir -p /newroot/dev/pts /newroot/dev/shm /newroot/tmp/w
mount -t devpts devpts /newroot/dev/pts; mount -t tmpfs tmpfs /newroot/dev/shm
mount -t 9p -o $o,cache=none work /newroot/tmp/w
chroot /newroot /bin/bash /tmp/w/.guest-entry.sh </dev/console >/dev/console 2>&1
sync; poweroff -f
EOF
  chmod +x ir/init
  (cd ir && find . | ../bb/bin/busybox cpio -o -H newc | gzip -1) >initrd.gz
  rm -rf k bb ir
fi
cat >"$work/.guest-entry.sh" <<EOF
export HOME=/root PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8
cd /tmp/w && echo "guest up after \$(cut -d' ' -f1 /proc/uptime) s"
rm -f /tmp/w/.guest-rc; bash "$guest"; rc=\$?; echo \$rc >/tmp/w/.guest-rc; echo "guest script exit code: \$rc"
echo "guest done after \$(cut -d' ' -f1 /proc/uptime) s"
EOF
s=$SECONDS
qemu-system-x86_64 -machine q35 -accel tcg,thread=multi -cpu max,smap=off -smp 2 -m 4096 \
  -nographic -no-reboot -nic none -kernel vmlinuz -initrd initrd.gz \
  -append "console=ttyS0 quiet panic=-1" \
  -fsdev local,id=r,path=/,security_model=none,readonly=on,multidevs=remap -device virtio-9p-pci,fsdev=r,mount_tag=hostroot \
  -fsdev local,id=w,path="$work",security_model=none -device virtio-9p-pci,fsdev=w,mount_tag=work \
  </dev/null | tr -d '\r' | grep -v '^\s*$'
echo "vm wall time: $((SECONDS - s)) s"
exit "$(cat "$work/.guest-rc" 2>/dev/null || echo 99)"
