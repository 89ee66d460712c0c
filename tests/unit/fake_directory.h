// A fake directory library for the tests: entries held in memory, every
// call recorded, every block the library would hand out counted, filled
// into DirectoryApi like the real library's functions.
//
// Searches understand "(mail=V)" and "(|(mail=V1)(mail=V2)...)" with the
// RFC 4515 escapes in each value, and find the entries (in their order
// here) that have one of the values as a mail value, letter case ignored as
// the directory's mail matching does. Any other filter, or a special
// character left unescaped in a value, is refused (LDAP_FILTER_ERROR). The
// values of an attribute are looked up by its name in any letter case, as
// the library does; the walk gives the names as the entries spell them.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "directory/directory_api.h"

namespace fake_directory {

using Attribute = std::pair<std::string, std::vector<std::string>>;
struct Entry {
  Entry(std::string mail, std::vector<Attribute> attributes,
        std::vector<std::string> moreMail = {}, bool hideMail = false)
      : mail(std::move(mail)),
        attributes(std::move(attributes)),
        moreMail(std::move(moreMail)),
        hideMail(hideMail) {}
  std::string mail;
  std::vector<Attribute> attributes;  // in the order the directory returns
  std::vector<std::string> moreMail;  // further mail values
  // The entry comes back without its mail values (a server whose access
  // rules allow searching by mail but not reading it).
  bool hideMail = false;
};

struct Fake {
  std::vector<Entry> entries;
  std::vector<std::string> filters;  // every search filter
  // Every call: "open:PORT", "bind..." and "result:ID" of the bind, and of
  // the asynchronous searches "search:ID", "result:ID", "abandon:ID".
  std::vector<std::string> calls;
  uint32_t bindResult = vmrn::kLdapSuccess;  // of the bind
  std::string bindDn, bindPassword;  // of the last bind ("(null)" for none)
  std::string host;                  // of the last open or sslinit
  uint32_t connectResult = vmrn::kLdapSuccess;   // ldap_connect
  uint32_t startTlsResult = vmrn::kLdapSuccess;  // ldap_start_tls_sA
  bool openFails = false;  // ldap_openA and ldap_sslinitA give null
  // Per server, by the host text handed to the open: ones that cannot be
  // reached (the open gives null) and ones that never answer the bind.
  std::vector<std::string> refusingHosts, silentHosts;
  uint32_t resultKind = 0x61;  // of ldap_result: 0 = no answer in time
  uint32_t searchResult = vmrn::kLdapSuccess;  // forced on every search
  // The status of a search that finds what it finds (within any size
  // limit): LDAP_REFERRAL for one whose references were not chased.
  uint32_t foundStatus = vmrn::kLdapSuccess;
  // A search that would find more than sizeLimit entries gives the first
  // sizeLimit of them and limitStatus; -1: no limit.
  int sizeLimit = -1;
  uint32_t limitStatus = 4;  // LDAP_SIZELIMIT_EXCEEDED
  // How many search results ldap_result hands out before it answers "no
  // answer in time" to every further wait; -1: all of them.
  int resultsInTime = -1;
  bool sendFails = false;  // ldap_searchA gives -1
  int32_t lastTimeoutMs = -1;
  // Every time-out handed to the library, as "CALL {SECONDS, MICROSECONDS}"
  // (CALL: ldap_result, ldap_search_stA or ldap_connect).
  std::vector<std::string> timeouts;
  int liveMessages = 0;  // search results not yet freed (also those waiting)
  int liveValues = 0;    // value lists not yet freed
  int liveNames = 0;     // attribute names not yet freed
  int liveWalks = 0;     // attribute walks (BerElements) not yet freed
  int openConnections = 0;
  int waitingSearches = 0;  // sent, neither collected nor abandoned
};

extern Fake fake;
extern char ldToken;  // the connection handle the fake hands out

// What the caller has not given back of what the fake handed out since the
// last `fake = Fake{}`: "" when everything was freed, else the counts, as
// "messages 1, value lists 2". Checked at the end of every test that uses
// the fake, whatever path the test took.
std::string Unfreed();

// Adds the calls of TLS to the bound fake: ldap_sslinitA ("sslinit:PORT"),
// ldap_set_option ("option:N=V"; an on-off option, which takes the constant
// itself, "option:N=off" or "option:N=on"), ldap_get_option, ldap_connect
// ("connect"), ldap_start_tls_sA ("starttls") and ldap_err2stringA (the
// text "text of 0xNN").
void AddTlsFakes();

// Fills DirectoryApi as a library with every function would; without the
// extras (time-outs, the asynchronous bind), without the raw-value
// functions or without the asynchronous search (ldap_searchA) if asked.
void BindFake(bool withExtras = true, bool withValuesLen = true,
              bool withAsyncSearch = true);

// The filler for table slots the tests never call.
void Unused();

}  // namespace fake_directory
