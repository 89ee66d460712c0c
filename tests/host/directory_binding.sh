#!/usr/bin/env bash
# Start-up's directory binding with Wine's own Wldap32.dll, without any, and
# with stand-ins that lack some exports: LDAP=1 in the settings file stays
# on only when the library binds.
set -u
wine_run=$1 bin=$2
folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT
printf '[VMRN]\r\nLDAP=1\r\n' >"$folder/Mailbox.ini"
mailbox="Z:${folder//\//\\}\\"
fail=0
# check WHAT OVERRIDES FOLDER EXPECTED
check() {
  local out
  out=$(WINEDLLOVERRIDES="$2" "$wine_run" "$bin/$3/directory_probe.exe" "$mailbox" | tr -d '\r' | tr '\n' ' ')
  if [ "$out" = "$4" ]; then echo "ok   $1: $out"; else echo "FAIL $1: want '$4', have '$out'"; fail=1; fi
}
check "Wine's library"             ""            .                                  "bound: 1 ldap: 1 loads: 1 "
check "no library"                 "wldap32="    .                                  "bound: 0 ldap: 0 loads: 2 "
check "stand-in with every export" "wldap32=n"   wldap32-full                       "bound: 1 ldap: 1 loads: 1 "
check "only optional ones missing" "wldap32=n"   wldap32-optional-missing           "bound: 1 ldap: 1 loads: 1 "
check "ldap_next_entry missing"    "wldap32=n"   wldap32-without-ldap_next_entry    "bound: 0 ldap: 0 loads: 2 "
check "LdapUnicodeToUTF8 missing"  "wldap32=n"   wldap32-without-LdapUnicodeToUTF8  "bound: 0 ldap: 0 loads: 2 "
exit $fail
