// ldap_bare.exe: a bare client of the system's LDAP library (Wldap32), no
// plug-in code at all, that makes the calls one mail's directory round
// makes, again and again in one process, and prints what the process holds
// as it goes: what the library keeps per round, measured without us.
//
//   ldap_bare.exe HOST PORT BASE ROUNDS STEP MODE ADDRESS...
//
// Each round, as the plug-in's: ldap_openA, version 3 and referrals off,
// an anonymous ldap_simple_bindA collected by ldap_result, one OR search
// of the addresses by ldap_searchA, its result collected by one
// ldap_result with LDAP_MSG_ALL, ldap_result2error, then for every entry
// (ldap_first_entry, ldap_next_entry) its mail values
// (ldap_get_values_lenA, ldap_value_free_len) and the walk of its
// attributes up to "cn" (ldap_first_attributeA, ldap_next_attributeA,
// ldap_memfreeA for every name, the values of the department and of cn,
// ber_free), then ldap_msgfree and ldap_unbind_s. MODE changes one thing:
//   round    as above, on the process's main thread;
//   thread   as above, each round on a thread of its own (the plug-in's
//            rounds run on a worker);
//   text     the values as text (ldap_get_valuesA, ldap_value_freeA);
//   wide     the values as UTF-16 text (ldap_get_valuesW, ldap_value_freeW);
//   lenw     the raw values asked by a UTF-16 name (ldap_get_values_lenW);
//   one      the result collected one message at a time (LDAP_MSG_ONE),
//            each freed when it has been walked;
//   connect  only the connection: open, options, bind, unbind;
//   threads  no directory at all: an empty thread per round.
// After the first round, every STEP rounds past it and the last, prints
// "bare: ROUNDS rounds, " the counts of tools/process_counts.h and
// ", entries N" (the entries the last round saw).
#include <windows.h>
#include <psapi.h>
#include <winldap.h>
#include <winber.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tools/process_counts.h"

namespace {

struct Round {
  const char* host;
  ULONG port;
  const char* base;
  std::string filter;
  std::string mode;
  int entries = 0;
};

// How a value list is asked for and freed.
enum class Values { kLen, kLenW, kText, kWide };

// The values of the attribute, asked for and freed; the bytes themselves
// do not matter here.
void AskValues(LDAP* ld, LDAPMessage* entry, const char* attribute, Values how) {
  WCHAR wide[64];
  MultiByteToWideChar(CP_ACP, 0, attribute, -1, wide, 64);
  switch (how) {
    case Values::kLen:
      if (berval** v = ldap_get_values_lenA(ld, entry, const_cast<char*>(attribute)))
        ldap_value_free_len(v);
      break;
    case Values::kLenW:
      if (berval** v = ldap_get_values_lenW(ld, entry, wide)) ldap_value_free_len(v);
      break;
    case Values::kText:
      if (char** v = ldap_get_valuesA(ld, entry, const_cast<char*>(attribute)))
        ldap_value_freeA(v);
      break;
    case Values::kWide:
      if (WCHAR** v = ldap_get_valuesW(ld, entry, wide)) ldap_value_freeW(v);
      break;
  }
}

// The mail values, then the walk up to the name, taking the values the
// plug-in takes on the way for a recipient (the department) and the name.
void WalkEntry(LDAP* ld, LDAPMessage* entry, Values how) {
  AskValues(ld, entry, "mail", how);
  BerElement* position = nullptr;
  for (char* a = ldap_first_attributeA(ld, entry, &position); a != nullptr;
       a = ldap_next_attributeA(ld, entry, position)) {
    bool name = lstrcmpiA(a, "cn") == 0;
    if (name || lstrcmpiA(a, "nerolandepartmentname;lang-ja-jp") == 0) AskValues(ld, entry, a, how);
    ldap_memfreeA(a);
    if (name) break;
  }
  if (position != nullptr) ber_free(position, 0);
}

void RunRound(Round& r) {
  r.entries = 0;
  LDAP* ld = ldap_openA(const_cast<char*>(r.host), r.port);
  if (ld == nullptr) return;
  ULONG version = LDAP_VERSION3;
  ldap_set_option(ld, LDAP_OPT_PROTOCOL_VERSION, &version);
  ldap_set_option(ld, LDAP_OPT_REFERRALS, LDAP_OPT_OFF);
  l_timeval tv{3, 0};
  ULONG id = ldap_simple_bindA(ld, nullptr, nullptr);
  LDAPMessage* result = nullptr;
  if (id != static_cast<ULONG>(-1) && ldap_result(ld, id, LDAP_MSG_ALL, &tv, &result) > 0)
    ldap_result2error(ld, result, 1);
  else if (result != nullptr)
    ldap_msgfree(result);
  if (r.mode != "connect") {
    const Values text = r.mode == "text"   ? Values::kText
                        : r.mode == "wide" ? Values::kWide
                        : r.mode == "lenw" ? Values::kLenW
                                           : Values::kLen;
    id = ldap_searchA(ld, const_cast<char*>(r.base), LDAP_SCOPE_SUBTREE,
                      const_cast<char*>(r.filter.c_str()), nullptr, 0);
    if (id != static_cast<ULONG>(-1)) {
      if (r.mode == "one") {
        for (;;) {
          result = nullptr;
          ULONG kind = ldap_result(ld, id, LDAP_MSG_ONE, &tv, &result);
          if (kind == 0 || kind == static_cast<ULONG>(-1)) {
            if (result != nullptr) ldap_msgfree(result);
            break;
          }
          for (LDAPMessage* e = ldap_first_entry(ld, result); e != nullptr;
               e = ldap_next_entry(ld, e)) {
            WalkEntry(ld, e, text);
            ++r.entries;
          }
          ldap_msgfree(result);
          if (kind == LDAP_RES_SEARCH_RESULT) break;
        }
      } else {
        result = nullptr;
        ULONG kind = ldap_result(ld, id, LDAP_MSG_ALL, &tv, &result);
        if (kind != 0 && kind != static_cast<ULONG>(-1)) {
          ldap_result2error(ld, result, 0);
          for (LDAPMessage* e = ldap_first_entry(ld, result); e != nullptr;
               e = ldap_next_entry(ld, e)) {
            WalkEntry(ld, e, text);
            ++r.entries;
          }
        }
        if (result != nullptr) ldap_msgfree(result);
      }
    }
  }
  ldap_unbind_s(ld);
}

DWORD WINAPI RoundThread(LPVOID parameter) {
  Round& r = *static_cast<Round*>(parameter);
  if (r.mode != "threads") RunRound(r);
  return 0;
}

void Report(int rounds, int entries) {
  std::printf("bare: %d rounds, ", rounds);
  PrintCounts(CountProcess());
  std::printf(", entries %d\n", entries);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 8) {
    std::fprintf(stderr,
                 "usage: %s HOST PORT BASE ROUNDS STEP round|thread|text|wide|lenw|one|connect|threads "
                 "ADDRESS...\n",
                 argv[0]);
    return 2;
  }
  Round r;
  r.host = argv[1];
  r.port = static_cast<ULONG>(std::strtoul(argv[2], nullptr, 10));
  r.base = argv[3];
  const int rounds = std::atoi(argv[4]);
  const int step = std::atoi(argv[5]);
  r.mode = argv[6];
  if (step < 1) return 2;
  r.filter = "(|";
  for (int i = 7; i < argc; ++i) r.filter += std::string("(mail=") + argv[i] + ")";
  r.filter += ")";
  const bool threaded = r.mode == "thread" || r.mode == "threads";
  for (int k = 1; k <= rounds; ++k) {
    if (threaded) {
      HANDLE t = CreateThread(nullptr, 0, RoundThread, &r, 0, nullptr);
      if (t == nullptr) return 1;
      WaitForSingleObject(t, INFINITE);
      CloseHandle(t);
    } else {
      RunRound(r);
    }
    if (k == 1 || (k - 1) % step == 0 || k == rounds) Report(k, r.entries);
  }
  return 0;
}
