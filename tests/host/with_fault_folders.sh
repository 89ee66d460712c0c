#!/usr/bin/env bash
# Runs CMD... with the unusual folders the fault test puts mail in, each
# named (as Wine sees it, Z:\...) by a variable, and with directory data too
# big for a header line for tests/directory/with_directory.sh to serve
# (VMRN_LDAP_EXTRA_LDIF). Mounting needs root.
#
#   VMRN_NO_NEW_FILES      a folder on a file system of its own that has room
#                          for exactly one file (two inodes: the folder and
#                          that file), so that no temporary file can be made
#                          beside a mail there
#   VMRN_READ_ONLY         a read-only mount of a small file system, and
#   VMRN_READ_ONLY_SOURCE  the same file system writable, where the test
#                          puts the mail that the host then sees read-only
#   VMRN_NAMES_TAKEN       a folder in which every new file name the filters
#                          can choose for the mail 0001.txt
#                          (GRD0000-0001.txt.tmp .. GRDFFFF-0001.txt.tmp,
#                          GFA0000-0001.txt.tmp .. GFAFFFF-0001.txt.tmp) is
#                          taken, and
#   VMRN_NAMES_TAKEN_TEMP  an empty folder on the same file system, for the
#                          host's temporary folder there
set -u
here=$(cd "$(dirname "$0")" && pwd)

if [ $# -eq 0 ]; then
  echo "usage: $0 CMD [ARG...]" >&2
  exit 2
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/vmrn-faults.XXXXXX") || exit 1
mounts=()
cmd_pid=
cleanup() {
  local i
  # Innermost first: the read-only view before the file system it shows.
  # A file system still in use (a program of CMD's not yet gone) is
  # detached now and freed when it is let go.
  for ((i = ${#mounts[@]} - 1; i >= 0; i--)); do
    umount "${mounts[i]}" 2>/dev/null || umount -l "${mounts[i]}"
  done
  rm -rf "$work"
}
# On a signal, CMD goes first, then the folders (EXIT).
on_signal() {
  [ -n "$cmd_pid" ] && kill -TERM "$cmd_pid" 2>/dev/null && wait "$cmd_pid"
  exit "$1"
}
trap cleanup EXIT
trap 'on_signal 129' HUP
trap 'on_signal 130' INT
trap 'on_signal 143' TERM

fail() {
  echo "with_fault_folders: $*" >&2
  exit 1
}

windows() { local p=$1; echo "Z:${p//\//\\}"; }

mkdir "$work/one-file" "$work/ro-source" "$work/ro" "$work/names" \
  || fail "cannot make folders in $work"

mount -t tmpfs -o size=1m,nr_inodes=2 tmpfs "$work/one-file" \
  || fail "cannot mount a file system at $work/one-file (needs root)"
mounts+=("$work/one-file")
mount -t tmpfs -o size=1m tmpfs "$work/ro-source" \
  || fail "cannot mount a file system at $work/ro-source"
mounts+=("$work/ro-source")
mount --bind "$work/ro-source" "$work/ro" \
  && mounts+=("$work/ro") \
  && mount -o remount,bind,ro "$work/ro" \
  || fail "cannot mount $work/ro-source read-only at $work/ro"

# In memory: a hundred thousand names are made and removed in moments.
mount -t tmpfs -o size=16m tmpfs "$work/names" \
  || fail "cannot mount a file system at $work/names"
mounts+=("$work/names")
mkdir "$work/names/taken" "$work/names/temp" \
  || fail "cannot make folders in $work/names"
python3 - "$work/names/taken" <<'EOF' || fail "cannot fill $work/names/taken"
import os, sys
for prefix in ("GRD", "GFA"):
    for i in range(0x10000):
        open(os.path.join(sys.argv[1], "%s%04X-0001.txt.tmp" % (prefix, i)), "wb").close()
EOF

python3 "$here/../directory/make_oversized_ldif.py" >"$work/oversized.ldif" \
  || fail "cannot write the oversized directory data"

export VMRN_NO_NEW_FILES=$(windows "$work/one-file")
export VMRN_READ_ONLY=$(windows "$work/ro")
export VMRN_READ_ONLY_SOURCE=$(windows "$work/ro-source")
export VMRN_NAMES_TAKEN=$(windows "$work/names/taken")
export VMRN_NAMES_TAKEN_TEMP=$(windows "$work/names/temp")
export VMRN_LDAP_EXTRA_LDIF=$work/oversized.ldif

# CMD in the background, so that a signal to this script is handled at once
# (and the file systems unmounted) rather than when CMD has ended.
"$@" <&0 &
cmd_pid=$!
wait "$cmd_pid"
