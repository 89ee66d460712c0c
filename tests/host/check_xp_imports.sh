#!/usr/bin/env bash
# Checks that vmrn.dll runs on Windows XP SP3: every function it imports from
# a system DLL, and every Wldap32 and ntdll function it binds by name at run
# time, is one that XP has.
#
#   check_xp_imports.sh OBJDUMP CC DLL SOURCE_DIR
#
# - Imports come only from the system DLLs below.
# - Imports of the Win32 DLLs must be declared by the mingw-w64 headers with
#   _WIN32_WINNT at 0x0501 (XP): the headers leave out what came later, so a
#   small C file that takes the address of each name fails to compile for a
#   newer one.
# - msvcrt.dll's names (many are the runtime's own and declared by no
#   header) and Wldap32's names are checked against lists of what XP's DLLs
#   export, kept below.
set -u
export LC_ALL=C
objdump=$1 cc=$2 dll=$3 src=$4
fail=0
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

dump=$("$objdump" -p "$dll") || { echo "cannot read $dll"; exit 1; }

# "DLL Name: KERNEL32.dll" starts each DLL's rows; a row is
# "<tab>vma<tab>  hint  Name". Prints "dll name", the DLL in lower case.
imports=$(printf '%s\n' "$dump" | awk '
  /^\tDLL Name: / { dll = tolower($3); next }
  /^\tvma:/ { next }
  dll != "" && /^\t[0-9a-f]+\t/ && NF == 3 { print dll, $3; next }
  /^$/ { dll = "" }')
if [ -z "$imports" ]; then echo "no imports found in $dll"; exit 1; fi

# The system DLLs the plug-in may use; all of them are on every XP.
allowed='kernel32.dll user32.dll gdi32.dll advapi32.dll comctl32.dll crypt32.dll ws2_32.dll msvcrt.dll ntdll.dll'

# What XP's msvcrt.dll exports, as far as the DLL imports it. Most are
# there since NT 4; keep this to names the DLL really imports.
msvcrt_xp=(
  # start-up and exit of a DLL built by mingw-w64
  _initterm _amsg_exit _lock _unlock abort
  # data
  __mb_cur_max _iob _errno
  # heap
  malloc calloc realloc free
  # streams and low-level files
  fopen _fdopen fclose fread fwrite fseek ftell fflush ferror fputc setvbuf
  vfprintf _fileno _close _commit _open_osfhandle _snprintf
  # strings, memory, locale
  memchr memcmp memcpy memmove memset strchr strcmp strcspn strlen strncmp
  strncpy strstr strerror wcslen atoi setlocale localeconv
)

# What XP's Wldap32.dll exports, as far as the directory binds it (all there
# since Windows 2000, with ldap_sslinitA, the option calls, StartTLS and the
# error texts beside them; every one past the classic 13 is optional).
wldap32_xp=(
  ldap_openA ldap_initA ldap_sslinitA ldap_connect ldap_set_option
  ldap_get_option ldap_set_optionA ldap_get_optionA ldap_start_tls_sA
  ldap_err2stringA ldap_simple_bindA ldap_simple_bind_sA ldap_unbind
  ldap_unbind_s ldap_searchA ldap_search_sA ldap_search_stA ldap_result
  ldap_result2error ldap_abandon ldap_msgfree ldap_count_entries
  ldap_first_entry ldap_next_entry ldap_get_dnA ldap_memfreeA
  ldap_first_attributeA ldap_next_attributeA ldap_get_valuesA
  ldap_get_values_lenA ldap_value_freeA ldap_value_free_len ber_free
  ldap_compare_sA ldap_modify_sA ldap_add_sA
  LdapUnicodeToUTF8 LdapUTF8ToUnicode
)

# What XP's ntdll.dll exports, as far as the plug-in imports or binds it
# (declared by no Win32 header; there since NT 4).
ntdll_xp=(
  NtQueryInformationFile NtQueryFullAttributesFile
)

in_list() {
  local name=$1; shift
  local x
  for x in "$@"; do [ "$x" = "$name" ] && return 0; done
  return 1
}

# 1. Only system DLLs.
for lib in $(printf '%s\n' "$imports" | awk '{print $1}' | sort -u); do
  if ! in_list "$lib" $allowed; then
    echo "imports from a DLL outside the allowed system DLLs: $lib"; fail=1
  fi
done

# 2. The Win32 names, through the headers at XP's level.
header_check() {  # file, names...
  local file=$1; shift
  {
    echo '#define _WIN32_WINNT 0x0501'
    echo '#define WINVER 0x0501'
    echo '#include <winsock2.h>'
    echo '#include <windows.h>'
    echo '#include <ws2tcpip.h>'
    echo '#include <commctrl.h>'
    echo 'void *const xp_imports[] = {'
    local n; for n in "$@"; do echo "  (void *)&$n,"; done
    echo '};'
  } >"$file"
  "$cc" -fsyntax-only -fmax-errors=0 "$file" 2>&1 |
    sed -n "s/.*error: '\([A-Za-z0-9_]*\)' undeclared.*/\1/p" | sort -u
}

# The headers must hide a Vista function at this level, or the check below
# would prove nothing.
if [ -z "$(header_check "$work/probe.c" GetTickCount64)" ]; then
  echo "the headers declare GetTickCount64 at _WIN32_WINNT 0x0501: cannot check"; fail=1
fi

win32_names=$(printf '%s\n' "$imports" | awk '$1 != "msvcrt.dll" && $1 != "ntdll.dll" {print $2}' | sort -u)
if [ -n "$win32_names" ]; then
  # shellcheck disable=SC2086
  newer=$(header_check "$work/imports.c" $win32_names)
  "$cc" -fsyntax-only "$work/imports.c" >/dev/null 2>&1 || [ -n "$newer" ] || {
    echo "the generated import file does not compile:"; "$cc" -fsyntax-only "$work/imports.c"; fail=1; }
  for n in $newer; do echo "imports a function Windows XP lacks: $n"; fail=1; done
fi

# 3. msvcrt.dll's names, from the list.
for n in $(printf '%s\n' "$imports" | awk '$1 == "msvcrt.dll" {print $2}'); do
  if ! in_list "$n" "${msvcrt_xp[@]}"; then
    echo "imports from msvcrt.dll a name not on XP's list: $n"; fail=1
  fi
done

# 3b. ntdll.dll's names, imported or bound at run time by the file services
# (GetProcAddress of the module every process has), from the list.
ntdll_bound=$(sed -n 's/.*GetProcAddress(ntdll, "\([A-Za-z0-9_]*\)").*/\1/p' "$src/platform/win32/files.cpp")
if [ -z "$ntdll_bound" ]; then echo "no ntdll names found in platform/win32/files.cpp"; fail=1; fi
for n in $(printf '%s\n' "$imports" | awk '$1 == "ntdll.dll" {print $2}') $ntdll_bound; do
  if ! in_list "$n" "${ntdll_xp[@]}"; then
    echo "imports or binds from ntdll.dll a name not on XP's list: $n"; fail=1
  fi
done

# 4. The names bound at run time from Wldap32.dll: the directory's table.
bound=$(sed -n 's/.*X(k[A-Za-z0-9]*, "\([A-Za-z0-9_]*\)".*/\1/p' "$src/directory/directory_api.h")
if [ -z "$bound" ]; then echo "no Wldap32 names found in directory/directory_api.h"; fail=1; fi
for n in $bound; do
  if ! in_list "$n" "${wldap32_xp[@]}"; then
    echo "binds from Wldap32.dll a name not on XP's list: $n"; fail=1
  fi
done

if [ $fail = 0 ]; then
  echo "imports for Windows XP: $(printf '%s\n' "$imports" | wc -l) names from" \
    "$(printf '%s\n' "$imports" | awk '{print $1}' | sort -u | tr '\n' ' ')and" \
    "$(printf '%s\n' "$bound" | wc -l) Wldap32 names and" \
    "$(printf '%s\n' "$ntdll_bound" | wc -l) ntdll names bound at run time, all on XP"
fi
exit $fail
