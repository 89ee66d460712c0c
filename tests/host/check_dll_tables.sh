#!/usr/bin/env bash
# Checks vmrn.dll's export table (exactly the plug-in's names at their fixed
# ordinals) and import table (system DLLs only: nothing a user would have to
# copy beside it).
set -u
export LC_ALL=C
objdump=$1 dll=$2
fail=0
dump=$("$objdump" -p "$dll") || { echo "cannot read $dll"; exit 1; }

expected="1 APCGetPlugName
2 APCVersionInfo
3 APCStartUp
5 APCSetup
6 APCRecFilter
302 APCSendInitMenu
303 APCSendPost"

# Export address table rows: "[   0] +base[   1] 1560 Export RVA", and the
# name table rows: "[   0] APCGetPlugName" (index from the ordinal base 1).
names=$(printf '%s\n' "$dump" | sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' |
        sed -n 's/^[[:space:]]*\[[[:space:]]*\([0-9]*\)\][[:space:]]*\([^[:space:]]*\)$/\1 \2/p' |
        awk '{print $1+1, $2}' | sort -n)
if [ "$names" != "$expected" ]; then
  echo "exports differ:"; echo "want:"; echo "$expected"; echo "have:"; echo "$names"; fail=1
fi
# No unnamed exports beside the named ones.
slots=$(printf '%s\n' "$dump" | grep -c 'Export RVA')
want_slots=$(printf '%s\n' "$expected" | wc -l)
if [ "$slots" != "$want_slots" ]; then
  echo "export slots: want $want_slots, have $slots"; fail=1
fi

allowed='^(kernel32|user32|msvcrt|advapi32|gdi32|comctl32|crypt32|ws2_32|version|ntdll|shell32)\.dll$'
while read -r lib; do
  if ! printf '%s\n' "$lib" | tr 'A-Z' 'a-z' | grep -Eq "$allowed"; then
    echo "imports a non-system DLL: $lib"; fail=1
  fi
done < <(printf '%s\n' "$dump" | sed -n 's/^[[:space:]]*DLL Name: //p')

[ $fail = 0 ] && echo "exports and imports as expected"
exit $fail
