#include "tests/unit/fake_directory.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "plugin/settings.h"

// The unit tests report what the library's caller does wrong as test
// failures; the fuzz targets, which have no test framework, stop.
#ifdef FAKE_DIRECTORY_ABORTS
#define FAKE_CHECK(condition)                                               \
  do {                                                                      \
    if (!(condition)) {                                                     \
      std::fprintf(stderr, "fake directory: %s (line %d)\n", #condition,    \
                   __LINE__);                                               \
      std::abort();                                                         \
    }                                                                       \
  } while (0)
#else
#include <gtest/gtest.h>
#define FAKE_CHECK(condition) EXPECT_TRUE(condition)
#endif

using namespace vmrn;

namespace fake_directory {

Fake fake;
char ldToken;

namespace {

constexpr uint32_t kFilterError = 0x57;
constexpr uint32_t kBindId = 7;
constexpr uint32_t kFirstSearchId = 100;

struct Message;
// An entry as a search result holds it.
struct Found {
  const Entry* entry;
  Message* message;
  size_t index;
};
struct Message {
  std::vector<Found> found;
  uint32_t status = kLdapSuccess;
};
struct Walk {
  size_t next = 0;
};

std::map<uint32_t, Message*> waiting;  // asynchronous searches not collected
uint32_t nextId = kFirstSearchId;

char Fold(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

// A hash of a mail value with the ASCII letter case ignored (FNV-1a), so
// that a search over many entries stays quick.
uint64_t NoCaseHash(const std::string& s) {
  uint64_t h = 14695981039346656037ull;
  for (char c : s) h = (h ^ static_cast<unsigned char>(Fold(c))) * 1099511628211ull;
  return h;
}
bool SameNoCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (Fold(a[i]) != Fold(b[i])) return false;
  return true;
}

int Hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "(mail=V)" at f[*at], its value unescaped; false for anything else.
bool ParseTerm(const std::string& f, size_t* at, std::string* value) {
  if (f.compare(*at, 6, "(mail=") != 0) return false;
  size_t i = *at + 6;
  value->clear();
  for (; i < f.size() && f[i] != ')'; ++i) {
    char c = f[i];
    if (c == '(' || c == '*') return false;  // unescaped
    if (c == '\\') {
      if (i + 2 >= f.size() || Hex(f[i + 1]) < 0 || Hex(f[i + 2]) < 0) return false;
      c = static_cast<char>(Hex(f[i + 1]) * 16 + Hex(f[i + 2]));
      i += 2;
    }
    *value += c;
  }
  if (i >= f.size()) return false;
  *at = i + 1;
  return true;
}

// The mail values a filter asks for; false when the fake does not
// understand it (or the caller forgot an escape).
bool ParseFilter(const std::string& f, std::vector<std::string>* wanted) {
  size_t at = 0;
  std::string v;
  if (f.compare(0, 2, "(|") != 0) {
    if (!ParseTerm(f, &at, &v) || at != f.size()) return false;
    wanted->push_back(v);
    return true;
  }
  at = 2;
  while (at < f.size() && f[at] == '(') {
    if (!ParseTerm(f, &at, &v)) return false;
    wanted->push_back(v);
  }
  return !wanted->empty() && at + 1 == f.size() && f[at] == ')';
}

std::vector<std::string> MailOf(const Entry& e) {
  std::vector<std::string> all{e.mail};
  all.insert(all.end(), e.moreMail.begin(), e.moreMail.end());
  return all;
}

// The result of a search for `filter`: its status and entries.
Message* Find(const char* filter) {
  fake.filters.push_back(filter);
  auto* m = new Message;
  ++fake.liveMessages;
  std::vector<std::string> wanted;
  if (fake.searchResult != kLdapSuccess) {
    m->status = fake.searchResult;
    return m;
  }
  if (!ParseFilter(filter, &wanted)) {
    m->status = kFilterError;
    return m;
  }
  std::multimap<uint64_t, const std::string*> asked;
  for (const std::string& w : wanted) asked.emplace(NoCaseHash(w), &w);
  auto isAsked = [&](const std::string& mail) {
    auto [from, to] = asked.equal_range(NoCaseHash(mail));
    for (auto i = from; i != to; ++i)
      if (SameNoCase(*i->second, mail)) return true;
    return false;
  };
  for (const Entry& e : fake.entries) {
    bool hit = isAsked(e.mail);
    for (const std::string& mail : e.moreMail) hit = hit || isAsked(mail);
    if (!hit) continue;
    if (fake.sizeLimit >= 0 && m->found.size() == static_cast<size_t>(fake.sizeLimit)) {
      m->status = fake.limitStatus;
      break;
    }
    m->found.push_back({&e, m, m->found.size()});
  }
  if (m->status == kLdapSuccess) m->status = fake.foundStatus;
  return m;
}

void Free(Message* m) {
  delete m;
  --fake.liveMessages;
}

bool Listed(const std::vector<std::string>& hosts, const std::string& host) {
  return std::find(hosts.begin(), hosts.end(), host) != hosts.end();
}

void* Open(const char* host, uint32_t port) {
  fake.calls.push_back("open:" + std::to_string(port));
  fake.host = host;
  if (fake.openFails || Listed(fake.refusingHosts, host)) return nullptr;
  ++fake.openConnections;
  return &ldToken;
}
void* SslInit(const char* host, uint32_t port, int secure) {
  fake.calls.push_back("sslinit:" + std::to_string(port));
  FAKE_CHECK(secure == 1);
  fake.host = host;
  if (fake.openFails || Listed(fake.refusingHosts, host)) return nullptr;
  ++fake.openConnections;
  return &ldToken;
}
constexpr int kReferrals = 0x08;  // takes LDAP_OPT_ON or LDAP_OPT_OFF itself
uint32_t SetOption(void*, int option, const void* value) {
  std::string shown;
  if (option == kReferrals) {
    FAKE_CHECK(value == nullptr || value == reinterpret_cast<const void*>(1));
    shown = value == nullptr ? "off" : "on";
  } else {
    shown = std::to_string(*static_cast<const uint32_t*>(value));
  }
  fake.calls.push_back("option:" + std::to_string(option) + "=" + shown);
  return 0;
}
// Notes a time-out handed to the library.
void NoteTimeout(const char* call, const LdapTimeval* tv) {
  fake.lastTimeoutMs = tv->tv_sec * 1000 + tv->tv_usec / 1000;
  fake.timeouts.push_back(std::string(call) + " {" + std::to_string(tv->tv_sec) + ", " +
                          std::to_string(tv->tv_usec) + "}");
}
uint32_t GetOption(void*, int option, void* value) {
  FAKE_CHECK(option == 0x31);
  *static_cast<uint32_t*>(value) = fake.connectResult;
  return 0;
}
uint32_t Connect(void*, LdapTimeval* tv) {
  fake.calls.push_back("connect");
  NoteTimeout("ldap_connect", tv);
  return fake.connectResult;
}
uint32_t StartTls(void*, uint32_t* serverReturn, void** result, void** serverControls,
                  void** clientControls) {
  fake.calls.push_back("starttls");
  FAKE_CHECK(serverControls == nullptr && clientControls == nullptr);
  *serverReturn = fake.startTlsResult;
  *result = nullptr;
  return fake.startTlsResult;
}
char* Err2String(uint32_t code) {
  static char text[32];
  std::snprintf(text, sizeof text, "text of 0x%02x", static_cast<unsigned>(code));
  return text;
}
void NoteBind(const char* dn, const char* pw) {
  fake.bindDn = dn ? dn : "(null)";
  fake.bindPassword = pw ? pw : "(null)";
}
uint32_t BindS(void*, const char* dn, const char* pw) {
  NoteBind(dn, pw);
  fake.calls.push_back(std::string("bind_s:") + (dn ? "dn" : "null") + (pw ? "pw" : "null"));
  return fake.bindResult;
}
uint32_t BindAsync(void*, const char* dn, const char* pw) {
  NoteBind(dn, pw);
  fake.calls.push_back(std::string("bind:") + (dn ? "dn" : "null") + (pw ? "pw" : "null"));
  return kBindId;
}
char resultToken;  // the bind's result
uint32_t Result(void*, uint32_t id, uint32_t all, LdapTimeval* tv, void** res) {
  fake.calls.push_back("result:" + std::to_string(id));
  NoteTimeout("ldap_result", tv);
  FAKE_CHECK(fake.lastTimeoutMs > 0);
  if (id == kBindId) {
    const uint32_t kind = Listed(fake.silentHosts, fake.host) ? 0 : fake.resultKind;
    *res = kind == 0x61 ? &resultToken : nullptr;
    return kind;
  }
  FAKE_CHECK(all == 1);
  *res = nullptr;
  if (fake.resultsInTime == 0) return 0;
  auto w = waiting.find(id);
  if (w == waiting.end()) return 0xFFFFFFFFu;
  if (fake.resultsInTime > 0) --fake.resultsInTime;
  *res = w->second;
  waiting.erase(w);
  --fake.waitingSearches;
  return 0x65;  // LDAP_RES_SEARCH_RESULT
}
uint32_t Result2Error(void*, void* res, uint32_t freeIt) {
  fake.calls.push_back("result2error");
  if (res == &resultToken) {
    FAKE_CHECK(freeIt == 1u);
    return fake.bindResult;
  }
  auto* m = static_cast<Message*>(res);
  uint32_t status = m->status;
  if (freeIt) Free(m);
  return status;
}
uint32_t Abandon(void*, uint32_t id) {
  fake.calls.push_back("abandon:" + std::to_string(id));
  auto w = waiting.find(id);
  if (w != waiting.end()) {
    Free(w->second);
    waiting.erase(w);
    --fake.waitingSearches;
  }
  return 0;
}
uint32_t Unbind(void*) {
  fake.calls.push_back("unbind");
  --fake.openConnections;
  // What was never collected goes with the connection.
  for (auto& w : waiting) Free(w.second);
  fake.waitingSearches -= static_cast<int>(waiting.size());
  waiting.clear();
  return 0;
}
void CheckSearch(const char* base, uint32_t scope, char** attrs, uint32_t only) {
  FAKE_CHECK(std::strcmp(base, PluginSettings.ldapBase) == 0);
  FAKE_CHECK(scope == 2u);
  FAKE_CHECK(attrs == nullptr);
  FAKE_CHECK(only == 0u);
}
uint32_t SearchS(void*, const char* base, uint32_t scope, const char* filter,
                 char** attrs, uint32_t only, void** res) {
  CheckSearch(base, scope, attrs, only);
  Message* m = Find(filter);
  *res = m;
  return m->status;
}
uint32_t SearchSt(void* ld, const char* base, uint32_t scope, const char* filter,
                  char** attrs, uint32_t only, LdapTimeval* tv, void** res) {
  NoteTimeout("ldap_search_stA", tv);
  return SearchS(ld, base, scope, filter, attrs, only, res);
}
uint32_t SearchAsync(void*, const char* base, uint32_t scope, const char* filter,
                     char** attrs, uint32_t only) {
  CheckSearch(base, scope, attrs, only);
  if (fake.sendFails) {
    fake.filters.push_back(filter);
    return 0xFFFFFFFFu;
  }
  uint32_t id = nextId++;
  fake.calls.push_back("search:" + std::to_string(id));
  waiting[id] = Find(filter);
  ++fake.waitingSearches;
  return id;
}
void* FirstEntry(void*, void* res) {
  auto* m = static_cast<Message*>(res);
  return m->found.empty() ? nullptr : &m->found[0];
}
void* NextEntry(void*, void* entry) {
  auto* f = static_cast<Found*>(entry);
  return f->index + 1 < f->message->found.size() ? &f->message->found[f->index + 1]
                                                 : nullptr;
}
uint32_t MsgFree(void* res) {
  if (res == &resultToken) return 0;
  FAKE_CHECK(res != nullptr);
  Free(static_cast<Message*>(res));
  return 0;
}
const Entry& EntryOf(void* entry) { return *static_cast<Found*>(entry)->entry; }

// The names of an entry as the walk gives them: mail first, as a directory
// does that keeps it, then the attributes.
char* NameOf(const Entry& e, size_t i) {
  if (!e.hideMail) {
    if (i == 0) {
      ++fake.liveNames;
      return strdup("mail");
    }
    --i;
  }
  if (i >= e.attributes.size()) return nullptr;
  ++fake.liveNames;
  return strdup(e.attributes[i].first.c_str());
}
char* FirstAttribute(void*, void* entry, void** position) {
  auto* w = new Walk;
  ++fake.liveWalks;
  *position = w;
  w->next = 1;
  return NameOf(EntryOf(entry), 0);
}
char* NextAttribute(void*, void* entry, void* position) {
  auto* w = static_cast<Walk*>(position);
  return NameOf(EntryOf(entry), w->next++);
}
void BerFree(void* position, int) {
  FAKE_CHECK(position != nullptr);
  --fake.liveWalks;
  delete static_cast<Walk*>(position);
}
void MemFree(char* p) {
  --fake.liveNames;
  std::free(p);
}
// The values of the first attribute of that name, letter case ignored as the
// library's own lookup of a name does.
bool ValuesOf(void* entry, const char* attribute, std::vector<std::string>* out) {
  const Entry& e = EntryOf(entry);
  if (SameNoCase(attribute, "mail")) {
    if (e.hideMail) return false;
    *out = MailOf(e);
    return true;
  }
  for (const Attribute& a : e.attributes) {
    if (SameNoCase(a.first, attribute)) {
      *out = a.second;
      return true;
    }
  }
  return false;
}
// Each value in a block of its exact size, without a terminator, so that
// reading past bv_len shows.
LdapBerval** ValuesLen(void*, void* entry, const char* attribute) {
  std::vector<std::string> v;
  if (!ValuesOf(entry, attribute, &v)) return nullptr;
  auto** out = new LdapBerval*[v.size() + 1];
  for (size_t i = 0; i < v.size(); ++i) {
    char* bytes = new char[v[i].size() + 1];
    std::memcpy(bytes, v[i].data(), v[i].size());
    out[i] = new LdapBerval{static_cast<uint32_t>(v[i].size()), bytes};
  }
  out[v.size()] = nullptr;
  ++fake.liveValues;
  return out;
}
uint32_t ValueFreeLen(LdapBerval** values) {
  for (LdapBerval** p = values; *p; ++p) {
    delete[] (*p)->bv_val;
    delete *p;
  }
  delete[] values;
  --fake.liveValues;
  return 0;
}
char** Values(void*, void* entry, const char* attribute) {
  std::vector<std::string> v;
  if (!ValuesOf(entry, attribute, &v)) return nullptr;
  auto** out = new char*[v.size() + 1];
  for (size_t i = 0; i < v.size(); ++i) out[i] = strdup(v[i].c_str());
  out[v.size()] = nullptr;
  ++fake.liveValues;
  return out;
}
uint32_t ValueFree(char** values) {
  for (char** p = values; *p; ++p) std::free(*p);
  delete[] values;
  --fake.liveValues;
  return 0;
}
// UTF-8 to UTF-16, enough for the tests' texts (up to three-byte forms).
int Utf8ToUnicode(const char* text, int n, uint16_t* out, int capacity) {
  int units = 0;
  for (int i = 0; i < n && units < capacity;) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    uint16_t u;
    if (c < 0x80) {
      u = c;
      i += 1;
    } else if ((c & 0xE0) == 0xC0 && i + 1 < n) {
      u = static_cast<uint16_t>(((c & 0x1F) << 6) | (text[i + 1] & 0x3F));
      i += 2;
    } else if ((c & 0xF0) == 0xE0 && i + 2 < n) {
      u = static_cast<uint16_t>(((c & 0x0F) << 12) | ((text[i + 1] & 0x3F) << 6) |
                                (text[i + 2] & 0x3F));
      i += 3;
    } else {
      return 0;  // not UTF-8
    }
    out[units++] = u;
  }
  return units;
}

}  // namespace

std::string Unfreed() {
  std::string left;
  auto note = [&left](const char* what, int n) {
    if (n == 0) return;
    if (!left.empty()) left += ", ";
    left += what;
    left += " " + std::to_string(n);
  };
  note("messages", fake.liveMessages);
  note("value lists", fake.liveValues);
  note("attribute names", fake.liveNames);
  note("attribute walks", fake.liveWalks);
  note("connections", fake.openConnections);
  return left;
}

void BindFake(bool withExtras, bool withValuesLen, bool withAsyncSearch) {
  // Whatever an earlier test left waiting goes with its fake.
  for (auto& w : waiting) delete w.second;
  waiting.clear();
  nextId = kFirstSearchId;
  DirectoryFunctions& api = DirectoryApi;
  api = DirectoryFunctions{};
  api.module = &ldToken;
  for (int i = 0; i < kDirFnCount; ++i) api.fn[i] = &Unused;
  api.Set<kLdapOpenA>(Open);
  api.Set<kLdapSimpleBindSA>(BindS);
  api.Set<kLdapUnbindS>(Unbind);
  api.Set<kLdapSearchSA>(SearchS);
  api.Set<kLdapFirstEntry>(FirstEntry);
  api.Set<kLdapNextEntry>(NextEntry);
  api.Set<kLdapMsgfree>(MsgFree);
  api.Set<kLdapValueFreeA>(ValueFree);
  api.Set<kLdapFirstAttributeA>(FirstAttribute);
  api.Set<kLdapNextAttributeA>(NextAttribute);
  api.Set<kLdapGetValuesA>(Values);
  api.Set<kLdapUTF8ToUnicode>(Utf8ToUnicode);
  api.Set<kLdapMemfreeA>(MemFree);
  api.Set<kBerFree>(BerFree);
  api.Set<kLdapGetValuesLenA>(withValuesLen ? ValuesLen : nullptr);
  api.Set<kLdapValueFreeLen>(withValuesLen ? ValueFreeLen : nullptr);
  api.Set<kLdapSimpleBindA>(withExtras ? BindAsync : nullptr);
  api.Set<kLdapResult>(withExtras ? Result : nullptr);
  api.Set<kLdapResult2Error>(withExtras ? Result2Error : nullptr);
  api.Set<kLdapAbandon>(withExtras ? Abandon : nullptr);
  api.Set<kLdapSearchStA>(withExtras ? SearchSt : nullptr);
  api.Set<kLdapSearchA>(withExtras && withAsyncSearch ? SearchAsync : nullptr);
  // TLS only where a test asks for it (AddTlsFakes).
  for (DirFn f : {kLdapSslinitA, kLdapSetOption, kLdapGetOption, kLdapConnect,
                  kLdapStartTlsSA, kLdapErr2StringA})
    api.fn[f] = nullptr;
}

void AddTlsFakes() {
  DirectoryFunctions& api = DirectoryApi;
  api.Set<kLdapSslinitA>(SslInit);
  api.Set<kLdapSetOption>(SetOption);
  api.Set<kLdapGetOption>(GetOption);
  api.Set<kLdapConnect>(Connect);
  api.Set<kLdapStartTlsSA>(StartTls);
  api.Set<kLdapErr2StringA>(Err2String);
}

void Unused() {}

}  // namespace fake_directory
