#include "directory/person_lookup.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "directory/directory_api.h"
#include "directory/directory_owned.h"
#include "directory/person_entry.h"
#include "platform/owned.h"
#include "platform/text_convert.h"
#include "text/ascii.h"

namespace vmrn {

namespace {

// What the walk does with an attribute: the display name, or a piece of
// extra text (a header line for the sender, brackets for a recipient).
// Attribute descriptions, the type and its options after ";", are the same
// in any ASCII case, and directories return them in their schema's
// spelling (telephoneNumber, nerolanDepartmentName;lang-ja-jp): the names
// below and LDAP-CN are compared with the case folded. The lines written
// keep the table's own spelling.
struct AttributeRule {
  const char* name;          // null: the LDAP-CN setting
  const char* senderLine;    // prefix of the sender's line; null: not for the sender
  bool recipientBrackets;    // a recipient gets "【value】"
};

// The order matters: the first match wins, so a setting that names "title;lang-ja-jp" makes that
// attribute the display name and no title line is written.
const AttributeRule kAttributeRules[] = {
    {nullptr, nullptr, false},
    {"nerolandepartmentname;lang-ja-jp", "X-Nerolan-Organization: ", true},
    {"title;lang-ja-jp", "X-Nerolan-Title: ", false},
    {"telephonenumber", "X-Nerolan-telephonenumber: ", false},
};

// Full-width brackets, Shift-JIS 81 79 and 81 7A.
constexpr char kOpenBracket[] = "\x81\x79";
constexpr char kCloseBracket[] = "\x81\x7a";

// The first rule whose name (for the first rule, `cn`: LDAP-CN) equals
// `attribute` in any ASCII case; null for none. An empty LDAP-CN names no
// attribute.
const AttributeRule* RuleFor(const char* attribute, const char* cn) {
  for (const AttributeRule& r : kAttributeRules) {
    const char* name = r.name != nullptr ? r.name : cn;
    if (name[0] != '\0' && CompareNoCase(attribute, name) == 0) return &r;
  }
  return nullptr;
}

// A directory value must not break the header it goes into.
void BlankControlBytes(char* text) {
  // Bytes from 0x80 up stay as they are, and a Shift-JIS trail byte is never below 0x40 nor 0x7F,
  // so no double-byte character is split.
  for (unsigned char* p = reinterpret_cast<unsigned char*>(text); *p; ++p)
    if (*p < 0x20 || *p == 0x7F) *p = ' ';
}

// The first value of an attribute, converted. *hadValues tells whether the
// directory gave a value list at all.
OwnedBytes FirstValue(void* ld, void* entry, const char* attribute,
                      bool* hadValues) {
  OwnedBytes converted;
  *hadValues = false;
  if (DirBound(kLdapGetValuesLenA) && DirBound(kLdapValueFreeLen)) {
    // The raw bytes: the text form is already converted by some libraries.
    OwnedValues values(Dir<kLdapGetValuesLenA>()(ld, entry, attribute));
    if (values == nullptr) return nullptr;
    *hadValues = true;
    if (values.get()[0] != nullptr) {
      if (OwnedBytes raw = CopyBytes(values.get()[0]->bv_val, values.get()[0]->bv_len))
        converted.reset(Utf8ToLocal(raw.get()));
      else
        NoteNoMemory();
    }
  } else {
    char** values = Dir<kLdapGetValuesA>()(ld, entry, attribute);
    if (values == nullptr) return nullptr;
    *hadValues = true;
    if (values[0] != nullptr) converted.reset(Utf8ToLocal(values[0]));
    Dir<kLdapValueFreeA>()(values);
  }
  if (converted != nullptr) BlankControlBytes(converted.get());
  return converted;
}

// Appends the pieces to extra[kExtraSize] only if all of them fit; once one
// does not, nothing more is appended. A null text takes nothing.
struct Extra {
  char* text;
  std::size_t length = 0;
  // Stays set, so a short piece after one that did not fit is left out too.
  bool full = false;
  void Append(const char* a, const char* b, const char* c) {
    if (text == nullptr || full) return;
    std::size_t la = std::strlen(a), lb = std::strlen(b), lc = std::strlen(c);
    // The 1 is for the NUL: with 4000 bytes held, pieces of 95 bytes in all still fit (4096), 96
    // do not.
    if (length + la + lb + lc + 1 > kExtraSize) {
      full = true;
      return;
    }
    std::memcpy(text + length, a, la);
    std::memcpy(text + length + la, b, lb);
    std::memcpy(text + length + la + lb, c, lc + 1);
    length += la + lb + lc;
  }
};

}  // namespace

bool BuildMailFilter(const char* address, char* out, std::size_t size) {
  static const char kHex[] = "0123456789abcdef";
  std::size_t n = 0;
  auto put = [&](char c) {
    if (n + 1 < size) out[n] = c;
    ++n;
  };
  for (const char* p = "(mail="; *p; ++p) put(*p);
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(address);
       *p; ++p) {
    if (*p == '*' || *p == '(' || *p == ')' || *p == '\\') {
      put('\\');
      put(kHex[*p >> 4]);
      put(kHex[*p & 15]);
    } else {
      put(static_cast<char>(*p));
    }
  }
  put(')');
  if (n + 1 > size) {
    if (size > 0) out[0] = '\0';
    return false;
  }
  out[n] = '\0';
  return true;
}

char* Utf8ToLocal(const char* text) {
  std::size_t n = std::strlen(text) + 1;
  OwnedArray<uint16_t> wide(static_cast<uint16_t*>(std::calloc(3 * n, 1)));
  if (wide == nullptr) {
    NoteNoMemory();
    return nullptr;
  }
  int units = Dir<kLdapUTF8ToUnicode>()(text, static_cast<int>(n), wide.get(),
                                        static_cast<int>(n));
  if (units == 0) return nullptr;
  OwnedBytes local(static_cast<char*>(std::calloc(3 * n, 1)));
  if (local == nullptr) {
    NoteNoMemory();
    return nullptr;
  }
  WideToAnsi(wide.get(), units, local.get(), static_cast<int>(n));
  local.get()[n - 1] = '\0';
  return local.release();  // the caller's
}

OwnedBytes WalkPersonEntry(const DirectoryConnection* c, void* entry,
                           char* senderExtra, char* recipientExtra) {
  void* ld = c->ld;
  Extra sender{senderExtra};
  Extra recipient{recipientExtra};
  OwnedBytes name;
  void* position = nullptr;
  char* attribute = Dir<kLdapFirstAttributeA>()(ld, entry, &position);
  while (attribute != nullptr) {
    bool end = false;
    if (const AttributeRule* rule = RuleFor(attribute, c->cn)) {
      bool hadValues = false;
      if (rule->name == nullptr) {
        OwnedBytes value = FirstValue(ld, entry, attribute, &hadValues);
        if (hadValues) {
          name = std::move(value);
          end = c->walkPastName == 0;
        }
      } else if ((senderExtra != nullptr && rule->senderLine != nullptr) ||
                 (recipientExtra != nullptr && rule->recipientBrackets)) {
        if (OwnedBytes value = FirstValue(ld, entry, attribute, &hadValues)) {
          if (rule->senderLine != nullptr)
            sender.Append(rule->senderLine, value.get(), "\n");
          if (rule->recipientBrackets)
            recipient.Append(kOpenBracket, value.get(), kCloseBracket);
        }
      }
    }
    if (DirBound(kLdapMemfreeA)) Dir<kLdapMemfreeA>()(attribute);
    if (end) break;
    attribute = Dir<kLdapNextAttributeA>()(ld, entry, position);
  }
  if (position != nullptr && DirBound(kBerFree)) Dir<kBerFree>()(position, 0);
  return name;
}

OwnedBytes RecipientForm(OwnedBytes name, const char* department) {
  std::size_t nameLength = std::strlen(name.get());
  std::size_t departmentLength = std::strlen(department);
  OwnedBytes combined(
      static_cast<char*>(std::malloc(nameLength + departmentLength + 16)));
  if (combined == nullptr) {
    NoteNoMemory();  // the name goes without its department
    return name;
  }
  std::memcpy(combined.get(), name.get(), nameLength);
  combined.get()[nameLength] = ' ';
  std::memcpy(combined.get() + nameLength + 1, department, departmentLength + 1);
  return combined;
}

OwnedBytes FindPerson(DirectoryConnection* c, const char* address,
                      char* senderExtra, char* recipientExtra, LookupEnd* end) {
  void* ld = c->ld;
  char filter[kFilterSize];
  LookupEnd unused;
  if (end == nullptr) end = &unused;
  *end = LookupEnd::kNotAsked;
  if (!BuildMailFilter(address, filter, sizeof filter)) return nullptr;

  void* raw = nullptr;
  uint32_t status;
  if (DirBound(kLdapSearchStA)) {
    // Taken just before the search, so the wait is bounded by what remains now.
    int32_t ms = MillisecondsLeft(c);
    if (ms <= 0) return nullptr;  // the mail's time is used up
    LdapTimeval tv = DirectoryTimeval(ms);
    ++c->searches;
    status = Dir<kLdapSearchStA>()(ld, c->base,
                                   kLdapScopeSubtree, filter, nullptr, 0, &tv,
                                   &raw);
  } else {
    ++c->searches;
    status = Dir<kLdapSearchSA>()(ld, c->base,
                                  kLdapScopeSubtree, filter, nullptr, 0,
                                  &raw);
  }
  // Takes the result before the status is looked at, since a failed search can return one too. The
  // entry points into it, so it must outlive the walk; the name is a converted copy and may leave.
  OwnedMessage result(raw);
  if (!SearchAnswered(status)) {
    if (status == kLdapTimeout || status == kLdapServerDown) NoteUnanswered(c);
    *end = LookupEnd::kServerError;
    return nullptr;
  }
  // Only the first entry counts, whatever else the directory found.
  void* entry = Dir<kLdapFirstEntry>()(ld, result.get());
  OwnedBytes name = entry != nullptr
                        ? WalkPersonEntry(c, entry, senderExtra, recipientExtra)
                        : OwnedBytes();
  *end = name != nullptr ? LookupEnd::kNamed : LookupEnd::kNotFound;
  return name;
}

char* LookupPerson(DirectoryConnection* connection, int isFrom,
                   const char* address, char* extra, LookupEnd* end) {
  extra[0] = '\0';
  // One buffer serves either form; the null for the other keeps the walk from collecting it.
  OwnedBytes name = FindPerson(connection, address, isFrom ? extra : nullptr,
                               isFrom ? nullptr : extra, end);
  if (isFrom || name == nullptr) return name.release();  // the caller's
  name = RecipientForm(std::move(name), extra);
  extra[0] = '\0';
  return name.release();  // the caller's
}

}  // namespace vmrn
