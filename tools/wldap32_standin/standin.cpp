// A stand-in for Wldap32.dll with the exports that the plug-in binds, for the
// tests of a library that lacks some of them. Nothing here talks to a
// directory: a connection can never be opened, every operation answers
// LDAP_SERVER_DOWN, and lookups find nothing. The variants differ only in
// the names their .def files export (see CMakeLists.txt beside this file).
// All functions use the library's calling convention, cdecl, and are
// exported under their plain names.

extern "C" {

namespace {
constexpr unsigned long kServerDown = 0x51;  // LDAP_SERVER_DOWN
}

// Connections.
void *__cdecl ldap_openA(const char *, unsigned long) { return nullptr; }
void *__cdecl ldap_initA(const char *, unsigned long) { return nullptr; }
unsigned long __cdecl ldap_simple_bind_sA(void *, const char *, const char *) { return kServerDown; }
unsigned long __cdecl ldap_unbind_s(void *) { return kServerDown; }

// Searching and walking the result.
unsigned long __cdecl ldap_search_sA(void *, const char *, unsigned long, const char *, char **,
                                     unsigned long, void **result) {
  if (result) *result = nullptr;
  return kServerDown;
}
void *__cdecl ldap_first_entry(void *, void *) { return nullptr; }
void *__cdecl ldap_next_entry(void *, void *) { return nullptr; }
char *__cdecl ldap_get_dnA(void *, void *) { return nullptr; }
void __cdecl ldap_memfreeA(char *) {}
unsigned long __cdecl ldap_msgfree(void *) { return 0; }

// Operations the plug-in never makes.
unsigned long __cdecl ldap_compare_sA(void *, const char *, const char *, const char *) { return kServerDown; }
unsigned long __cdecl ldap_modify_sA(void *, const char *, void **) { return kServerDown; }
unsigned long __cdecl ldap_add_sA(void *, const char *, void **) { return kServerDown; }

// Attributes and values.
unsigned long __cdecl ldap_value_freeA(char **) { return 0; }
char *__cdecl ldap_first_attributeA(void *, void *, void **position) {
  if (position) *position = nullptr;
  return nullptr;
}
char *__cdecl ldap_next_attributeA(void *, void *, void *) { return nullptr; }
char **__cdecl ldap_get_valuesA(void *, void *, const char *) { return nullptr; }
void **__cdecl ldap_get_values_lenA(void *, void *, const char *) { return nullptr; }
unsigned long __cdecl ldap_value_free_len(void **) { return 0; }

// Text conversion: converts nothing (0 characters written means failure).
int __cdecl LdapUnicodeToUTF8(const wchar_t *, int, char *, int) { return 0; }
int __cdecl LdapUTF8ToUnicode(const char *, int, wchar_t *, int) { return 0; }

}  // extern "C"
