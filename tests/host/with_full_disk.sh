#!/usr/bin/env bash
# Runs a test program with VMRN_FULL_DISK naming (as Wine sees it) a folder
# on a 64 KiB file system of its own, so that writes there fail half-way;
# VMRN_FULL_DISK_NATIVE names it for a native program.
set -u
dir=$(mktemp -d /tmp/vmrn-full.XXXXXX)
if ! mount -t tmpfs -o size=64k tmpfs "$dir"; then
  echo "cannot mount a small file system at $dir (needs root)"; rmdir "$dir"; exit 1
fi
export VMRN_FULL_DISK="Z:${dir//\//\\}"
export VMRN_FULL_DISK_NATIVE="$dir"  # the same folder for a native program
"$@"
rc=$?
umount "$dir" && rmdir "$dir"
exit $rc
