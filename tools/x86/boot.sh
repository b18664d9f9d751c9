#!/usr/bin/env bash
# Boots the 32-bit test guest once: an emulated PC (QEMU, no KVM) running
# Debian's own kernel, whose IA32 emulation lets 32-bit Wine run where the
# host's kernel cannot. The guest runs CONTROL_DIR/job.sh as root on a
# throw-away view of the host's root and powers off.
#
# Usage: boot.sh GUEST_DIR CONTROL_DIR SECONDS
#   GUEST_DIR     vmlinuz and initrd.gz, made by prepare.sh
#   CONTROL_DIR   holds job.sh; appears as /control in the guest (read-write),
#                 and receives the console log (console.log) and uptimes
# Exit status: 0 when the job ran to its end, 124 when the guest ran out of
# time (it is killed), 1 when it never got to the end of the job.
set -uo pipefail
guest=$1
control=$(cd "$2" && pwd)
seconds=$3

# Sized for the smallest machine the tests run on (2 cores, 24 GiB): more
# virtual processors than host cores only slow the emulation down, and the
# guest keeps everything the tests write in memory.
cpus=2
memory_mb=3072

rm -f "$control/uptimes" "$control/console.log"
# -smap: QEMU 7.2's emulation reads the stack of a return to 32-bit user code
# (IRET, with which 32-bit Wine leaves every system call) with the kernel's
# rights, which SMAP forbids: the guest's kernel then kills every Wine process.
timeout -k 10 "$seconds" qemu-system-x86_64 -nodefaults -no-user-config -machine pc \
  -accel tcg,thread=multi -cpu max,-smap -smp "$cpus" -m "$memory_mb" \
  -display none -serial "file:$control/console.log" -no-reboot \
  -kernel "$guest/vmlinuz" -initrd "$guest/initrd.gz" \
  -append "console=ttyS0 quiet loglevel=3 panic=-1 mitigations=off" \
  -virtfs "local,path=/,mount_tag=hostroot,security_model=none,readonly=on,multidevs=remap" \
  -virtfs "local,path=$control,mount_tag=control,security_model=none,multidevs=remap" \
  </dev/null >"$control/qemu.log" 2>&1
status=$?

if [ $status -eq 124 ] || [ $status -eq 137 ]; then
  echo "the guest was still running after $seconds s and was stopped"
  exit 124
fi
if ! grep -q '^job-end ' "$control/uptimes" 2>/dev/null; then
  echo "the guest did not run its job to the end (emulator status $status); last lines of its console:"
  tail -n 30 "$control/qemu.log" "$control/console.log"
  exit 1
fi
exit 0
