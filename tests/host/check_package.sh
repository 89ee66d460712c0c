#!/usr/bin/env bash
# Checks the package as a user gets it:
#
#   check_package.sh ZIP BUILD
#
# ZIP is dist/vmrn-VERSION.zip (its .sha256 beside it), BUILD the win32
# build folder (the test host and version_test.exe). Unpacks the zip into a
# fresh folder, checks what it holds and the read-mes (check_readmes.py:
# their bytes, every settings key, the dialogs' texts), then loads the
# unpacked vmrn.dll into the test host under Wine: its name and start-up, its
# version block, and one gateway mail through every filter, with the
# directory (run inside tests/directory/with_directory.sh), against the
# road fixture.
set -u
export LC_ALL=C
zip=$(realpath "$1") build=$(realpath "$2")
top=$(cd "$(dirname "$0")/../.." && pwd)
fail=0
bad() { echo "package: $*"; fail=1; }
win() { local p; p=$(realpath "$1"); printf 'Z:%s' "${p//\//\\}"; }

( cd "$(dirname "$zip")" && sha256sum --quiet -c "$(basename "$zip").sha256" ) ||
  bad "the zip does not match its .sha256"

user=$(mktemp -d "${TMPDIR:-/tmp}/vmrn-user.XXXXXX")
trap 'rm -rf "$user"' EXIT
mkdir "$user/AL-Mail32"
python3 - "$zip" "$user/AL-Mail32" <<'PY' || fail=1
import sys, zipfile
zip_path, folder = sys.argv[1], sys.argv[2]
want = ["LICENSE.txt", "readme-en.txt", "vmrn.dll", "vmrn.txt"]
ok = True
with zipfile.ZipFile(zip_path) as z:
    names = z.namelist()
    if names != want:
        print("package: the zip holds %s, not %s" % (names, want)); ok = False
    if z.testzip() is not None:
        print("package: a damaged entry:", z.testzip()); ok = False
    z.extractall(folder)

# No time stamp in the PE header (the file header's TimeDateStamp).
dll = open("%s/vmrn.dll" % folder, "rb").read()
header = int.from_bytes(dll[0x3C:0x40], "little")
if dll[header:header + 4] != b"PE\0\0":
    print("package: vmrn.dll is not a PE file"); ok = False
elif int.from_bytes(dll[header + 8:header + 12], "little") != 0:
    print("package: vmrn.dll has a time stamp in its PE header"); ok = False
sys.exit(0 if ok else 1)
PY

# The read-mes as unpacked: their bytes, keys, control texts and history.
python3 "$top/tests/host/check_readmes.py" "$top" "$user/AL-Mail32/vmrn.txt" \
  "$user/AL-Mail32/readme-en.txt" >"$user/readmes.log" || { bad "the read-mes:"; cat "$user/readmes.log"; }

dll=$user/AL-Mail32/vmrn.dll
[ -f "$dll" ] || { bad "no vmrn.dll in the zip"; exit 1; }

# Stripped, with the link to its debug file.
sections=$(i686-w64-mingw32-objdump -h "$dll")
if printf '%s\n' "$sections" | grep -q '\.debug_'; then bad "vmrn.dll is not stripped"; fi
if ! printf '%s\n' "$sections" | grep -q '\.gnu_debuglink'; then
  bad "vmrn.dll has no link to vmrn.dll.debug"
fi

# Under Wine, in the test host: loaded from the user's folder.
mailbox=$user/mailbox
mkdir "$mailbox"
printf '[VMRN]\r\nLDAP=1\r\nNEROLAN=1\r\nLDAP-CN=cn\r\nLDAP-HOST=127.0.0.1:%s\r\nLDAP-BASE=%s\r\n' \
  "${VMRN_LDAP_PORT:?run through with_directory.sh}" "$VMRN_LDAP_BASE" >"$mailbox/Mailbox.ini"
cp "$top/tests/fixtures/road/gateway.in" "$mailbox/0001.txt"
out=$("$top/scripts/wine-run" "$build/bin/Almail.exe" --close-boxes --plugin "$(win "$dll")" \
        --mailbox "$(win "$mailbox")" load name startup recfilter "$(win "$mailbox")\\0001.txt" unload |
      tr -d '\r')
for want in "load: ok" "name: Velmoran Rariduzer Plugin" "startup: 1" "recfilter: 0" "unload: ok"; do
  printf '%s\n' "$out" | grep -qxF "$want" || bad "the host did not print \"$want\""
done
if printf '%s\n' "$out" | grep -q '^box '; then bad "the plug-in showed a box"; fi
cmp -s "$mailbox/0001.txt" "$top/tests/fixtures/road/gateway.out" ||
  bad "the gateway mail after the filters differs from tests/fixtures/road/gateway.out"
[ $fail = 0 ] || printf '%s\n' "$out"

VMRN_DLL=$(win "$dll") "$top/scripts/wine-run" "$build/tests/host/version_test.exe" >"$user/version.log" 2>&1 ||
  { bad "the version block of the packaged DLL:"; cat "$user/version.log"; }

[ $fail = 0 ] && echo "package: $(basename "$zip") unpacks to the four files, the read-mes match the code" \
  "(keys, controls, bytes, history), and its vmrn.dll loads, filters the gateway mail and has its version block"
exit $fail
