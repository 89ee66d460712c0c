#include "tests/unit/fake_directory.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "plugin/settings.h"

using namespace vmrn;

namespace fake_directory {


Fake fake;
char ldToken;

namespace {

struct Message {
  std::vector<const Entry*> found;
};
struct Walk {
  size_t next = 0;
};

std::string Unescape(const std::string& v) {
  std::string out;
  for (size_t i = 0; i < v.size(); ++i) {
    if (v[i] == '\\' && i + 2 < v.size()) {
      out += static_cast<char>(std::stoi(v.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += v[i];
    }
  }
  return out;
}

void* Open(const char*, uint32_t port) {
  fake.calls.push_back("open:" + std::to_string(port));
  ++fake.openConnections;
  return &ldToken;
}
uint32_t BindS(void*, const char* dn, const char* pw) {
  fake.calls.push_back(std::string("bind_s:") + (dn ? "dn" : "null") + (pw ? "pw" : "null"));
  return fake.bindResult;
}
uint32_t BindAsync(void*, const char* dn, const char* pw) {
  fake.calls.push_back(std::string("bind:") + (dn ? "dn" : "null") + (pw ? "pw" : "null"));
  return 7;
}
char resultToken;
uint32_t Result(void*, uint32_t id, uint32_t, LdapTimeval* tv, void** res) {
  fake.calls.push_back("result:" + std::to_string(id));
  fake.lastTimeoutMs = tv->tv_sec * 1000 + tv->tv_usec / 1000;
  *res = fake.resultKind == 0x61 ? &resultToken : nullptr;
  return fake.resultKind;
}
uint32_t Result2Error(void*, void* res, uint32_t freeIt) {
  fake.calls.push_back("result2error");
  EXPECT_EQ(res, &resultToken);
  EXPECT_EQ(freeIt, 1u);
  return fake.bindResult;
}
uint32_t Abandon(void*, uint32_t id) {
  fake.calls.push_back("abandon:" + std::to_string(id));
  return 0;
}
uint32_t Unbind(void*) {
  fake.calls.push_back("unbind");
  --fake.openConnections;
  return 0;
}
uint32_t Search(const char* filter, void** res) {
  fake.filters.push_back(filter);
  if (fake.searchResult != kLdapSuccess) {
    *res = nullptr;
    return fake.searchResult;
  }
  std::string f = filter;
  std::string wanted = Unescape(f.substr(6, f.size() - 7));
  auto* m = new Message;
  for (const Entry& e : fake.entries)
    if (e.mail == wanted) m->found.push_back(&e);
  ++fake.liveMessages;
  *res = m;
  return kLdapSuccess;
}
uint32_t SearchS(void*, const char* base, uint32_t scope, const char* filter,
                 char** attrs, uint32_t only, void** res) {
  EXPECT_STREQ(base, PluginSettings.ldapBase);
  EXPECT_EQ(scope, 2u);
  EXPECT_EQ(attrs, nullptr);
  EXPECT_EQ(only, 0u);
  return Search(filter, res);
}
uint32_t SearchSt(void* ld, const char* base, uint32_t scope, const char* filter,
                  char** attrs, uint32_t only, LdapTimeval* tv, void** res) {
  fake.lastTimeoutMs = tv->tv_sec * 1000 + tv->tv_usec / 1000;
  return SearchS(ld, base, scope, filter, attrs, only, res);
}
void* FirstEntry(void*, void* res) {
  auto* m = static_cast<Message*>(res);
  return m->found.empty() ? nullptr : const_cast<Entry*>(m->found[0]);
}
void* NextEntry(void*, void*) { return nullptr; }
uint32_t MsgFree(void* res) {
  if (res == &resultToken) return 0;
  delete static_cast<Message*>(res);
  --fake.liveMessages;
  return 0;
}
char* NameOf(const Entry* e, size_t i) {
  if (i >= e->attributes.size()) return nullptr;
  ++fake.liveNames;
  return strdup(e->attributes[i].first.c_str());
}
char* FirstAttribute(void*, void* entry, void** position) {
  auto* w = new Walk;
  *position = w;
  w->next = 1;
  return NameOf(static_cast<Entry*>(entry), 0);
}
char* NextAttribute(void*, void* entry, void* position) {
  auto* w = static_cast<Walk*>(position);
  return NameOf(static_cast<Entry*>(entry), w->next++);
}
void BerFree(void* position, int) { delete static_cast<Walk*>(position); }
void MemFree(char* p) {
  --fake.liveNames;
  std::free(p);
}
const std::vector<std::string>* ValuesOf(void* entry, const char* attribute) {
  for (const Attribute& a : static_cast<Entry*>(entry)->attributes)
    if (a.first == attribute) return &a.second;
  return nullptr;
}
LdapBerval** ValuesLen(void*, void* entry, const char* attribute) {
  const std::vector<std::string>* v = ValuesOf(entry, attribute);
  if (v == nullptr) return nullptr;
  auto** out = new LdapBerval*[v->size() + 1];
  for (size_t i = 0; i < v->size(); ++i)
    out[i] = new LdapBerval{static_cast<uint32_t>((*v)[i].size()),
                            const_cast<char*>((*v)[i].data())};
  out[v->size()] = nullptr;
  ++fake.liveValues;
  return out;
}
uint32_t ValueFreeLen(LdapBerval** values) {
  for (LdapBerval** p = values; *p; ++p) delete *p;
  delete[] values;
  --fake.liveValues;
  return 0;
}
char** Values(void*, void* entry, const char* attribute) {
  const std::vector<std::string>* v = ValuesOf(entry, attribute);
  if (v == nullptr) return nullptr;
  auto** out = new char*[v->size() + 1];
  for (size_t i = 0; i < v->size(); ++i) out[i] = strdup((*v)[i].c_str());
  out[v->size()] = nullptr;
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

template <typename F>
AnyFunction As(F f) {
  return reinterpret_cast<AnyFunction>(f);
}

}  // namespace

void BindFake(bool withExtras, bool withValuesLen) {
  DirectoryApi = DirectoryFunctions{};
  DirectoryApi.module = &ldToken;
  for (int i = 0; i < kDirFnCount; ++i) DirectoryApi.fn[i] = &Unused;
  DirectoryApi.fn[kLdapOpenA] = As(Open);
  DirectoryApi.fn[kLdapSimpleBindSA] = As(BindS);
  DirectoryApi.fn[kLdapUnbindS] = As(Unbind);
  DirectoryApi.fn[kLdapSearchSA] = As(SearchS);
  DirectoryApi.fn[kLdapFirstEntry] = As(FirstEntry);
  DirectoryApi.fn[kLdapNextEntry] = As(NextEntry);
  DirectoryApi.fn[kLdapMsgfree] = As(MsgFree);
  DirectoryApi.fn[kLdapValueFreeA] = As(ValueFree);
  DirectoryApi.fn[kLdapFirstAttributeA] = As(FirstAttribute);
  DirectoryApi.fn[kLdapNextAttributeA] = As(NextAttribute);
  DirectoryApi.fn[kLdapGetValuesA] = As(Values);
  DirectoryApi.fn[kLdapUTF8ToUnicode] = As(Utf8ToUnicode);
  DirectoryApi.fn[kLdapMemfreeA] = As(MemFree);
  DirectoryApi.fn[kBerFree] = As(BerFree);
  DirectoryApi.fn[kLdapGetValuesLenA] = withValuesLen ? As(ValuesLen) : nullptr;
  DirectoryApi.fn[kLdapValueFreeLen] = withValuesLen ? As(ValueFreeLen) : nullptr;
  DirectoryApi.fn[kLdapSimpleBindA] = withExtras ? As(BindAsync) : nullptr;
  DirectoryApi.fn[kLdapResult] = withExtras ? As(Result) : nullptr;
  DirectoryApi.fn[kLdapResult2Error] = withExtras ? As(Result2Error) : nullptr;
  DirectoryApi.fn[kLdapAbandon] = withExtras ? As(Abandon) : nullptr;
  DirectoryApi.fn[kLdapSearchStA] = withExtras ? As(SearchSt) : nullptr;
}


void Unused() {}

}  // namespace fake_directory
