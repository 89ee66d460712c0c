#include "address/rewrite.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "address/address_book.h"
#include "address/address_list.h"
#include "address/address_parser.h"
#include "address/directory_names.h"
#include "address/domain_alias.h"
#include "directory/directory_api.h"
#include "directory/person_lookup.h"
#include "mail/filter_pass.h"
#include "mail/marker.h"
#include "platform/growing_buffer.h"
#include "platform/owned.h"
#include "text/ascii.h"
#include "text/characters.h"
#include "text/encoded_word.h"
#include "text/header_text.h"

namespace vmrn {

namespace {

struct AddressField {
  const char* prefix;  // at the start of a line, case ignored
  const char* label;   // as it is written
  const char* name;    // for the log
  bool sender, to;
};

const AddressField kAddressFields[] = {
    {"From:", "From:", "From", true, false},
    {"To:", "To:", "To", false, true},
    {"Cc:", "Cc:", "Cc", false, false},
};

bool IsAsciiLetter(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// How a trimmed address line of n bytes ends, read by Shift-JIS characters:
// `last` is its last character when that is a single byte (0 when it is a
// double-byte one, whose second byte may look like a letter), and `at` tells
// whether an "@" stands in it as a character of its own (the full-width
// space, 81 40, holds none).
struct LineEnding {
  unsigned char last = 0;
  bool at = false;
};

LineEnding EndingOf(const char* line, std::size_t n) {
  LineEnding e;
  for (std::size_t i = 0; i < n; ++i) {
    const unsigned char c = static_cast<unsigned char>(line[i]);
    if (IsSjisLead(c) && i + 1 < n && IsSjisTrail(static_cast<unsigned char>(line[i + 1]))) {
      e.last = 0;
      ++i;
      continue;
    }
    e.last = c;
    e.at = e.at || c == '@';
  }
  return e;
}

// RFC 5322 atext: what a word may hold without quotes.
bool IsAtext(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
         (c >= '0' && c <= '9') || std::strchr("!#$%&'*+-/=?^_`{|}~", c) != nullptr;
}

// True for a name that a reader decodes only outside quotes: its
// blank-separated words are each an encoded word of a phrase or made of
// atext, and one at least is an encoded word. An atext word holding "=?"
// could begin text that a reader takes for an encoded word with the words
// after it: such a name stays quoted.
bool GoesWithoutQuotes(const char* name) {
  bool encoded = false;
  for (const char* p = name; *p != '\0';) {
    if (IsBlank(*p)) {
      ++p;
      continue;
    }
    const char* word = p;
    while (*p != '\0' && !IsBlank(*p)) ++p;
    const std::size_t n = static_cast<std::size_t>(p - word);
    if (IsEncodedWord(word, n)) {
      encoded = true;
      continue;
    }
    for (const char* c = word; c < p; ++c)
      if (!IsAtext(static_cast<unsigned char>(*c)) || (c[0] == '=' && c[1] == '?'))
        return false;
  }
  return encoded;
}

// Leaves out of `name`, in place, every character that names leave out
// when they are read (IsLeftOutOfNames), so that the name reads back as it
// is written. Returns the number of bytes left out.
std::size_t LeaveOutUnread(char* name) {
  CharWalk walk;
  char* to = name;
  const char* p = name;
  while (*p != '\0') {
    const TextChar ch = walk.Next(p);
    if (!IsLeftOutOfNames(p, ch))
      for (std::size_t i = 0; i < ch.length; ++i) *to++ = p[i];
    p += ch.length;
  }
  *to = '\0';
  return static_cast<std::size_t>(p - to);
}

// Copies `text` to `out` (nothing is written when out is null) and returns
// its length there. With `quote`, the text is made to read back as it is
// between double quotes: a double quote or a backslash goes as a quoted
// pair (\" or \\), a double-byte character and a run of ISO-2022-JP go as
// they are (their bytes may be 0x22 or 0x5C, which are no quotes there),
// a run still open at the end is closed ("ESC ( B"), so that the closing
// quote is one, and a character that names leave out when they are read
// (a lone lead byte, which would take the closing quote for its second
// byte, a control byte, 0x80, 0xA0, 0xFD-0xFF) is left out here too. A
// single quote right after a double quote (the opening one or a
// quoted-pair one) or right before the closing one goes as a quoted pair
// too: read back, a single quote hugging a double quote is dropped, and the
// name would lose it on the next pass.
std::size_t PutText(char* out, const char* text, bool quote) {
  std::size_t n = 0;
  bool afterQuote = true;  // the opening double quote
  auto put = [&](char c) {
    if (out != nullptr) out[n] = c;
    ++n;
    afterQuote = c == '"';
  };
  CharWalk walk;
  for (const char* p = text; *p != '\0';) {
    if (!quote) {
      put(*p++);
      continue;
    }
    const TextChar ch = walk.Next(p);
    if (IsLeftOutOfNames(p, ch)) {
      p += ch.length;
      continue;
    }
    if (ch.kind == CharKind::kSingle &&
        (*p == '"' || *p == '\\' || (*p == '\'' && (afterQuote || p[1] == '\0'))))
      put('\\');
    for (std::size_t i = 0; i < ch.length; ++i) put(p[i]);
    p += ch.length;
  }
  if (walk.inJis())
    for (const char* e = "\x1b(B"; *e != '\0'; ++e) put(*e);
  return n;
}

// One pass over the header. Gathering, it writes and changes nothing and
// only notes the addresses that the directory may have to name (those the
// mail and the AL-Mail32 book do not); rewriting, it takes their names
// from the round asked in between, or asks alone for one not noted.
//
// A From, To or Cc field is held whole (its first line and its
// continuation lines) and written anew only when every address that its
// parsing would write is one the field lists, whole and in its order
// (ListedAddresses), and every display name of the mail's own is one that
// a reader reads as the parsing does and that is written back with every
// byte it was read with; any other field goes out as the mail has it.
class AddressRewriter : public LineHandler {
 public:
  // `noMemoryAtStart` is NoMemoryCount() before the mail's directory work
  // began.
  AddressRewriter(const AddressSettings& settings, MailBooks& books,
                  DirectoryNames& names, bool gathering, unsigned long noMemoryAtStart,
                  AddressReport* record = nullptr)
      : settings_(settings), books_(books), names_(names), record_(record),
        gathering_(gathering), noMemoryAtStart_(noMemoryAtStart) {}

  void OnLine(FilterPass& pass, char* line, std::size_t n) override {
    if (line[0] == '\n') {
      if (!stopped_ && !markerSeen_) WriteNewMarker(pass, "Address");
      pass.Write(line, n);
      pass.Stop();  // the body goes through unchanged, or not at all
      return;
    }
    if (StartsNoCase(line, "Return-Path:")) {
      if (std::memchr(line, '@', n) == nullptr) stopped_ = true;
      pass.Write(line, n);
      return;
    }
    const AddressField* field = nullptr;
    for (const AddressField& f : kAddressFields)
      if (field == nullptr && StartsNoCase(line, f.prefix)) field = &f;
    if (stopped_ || field == nullptr) {
      // A continuation line met here belongs to no address field (or to
      // one cut by an over-long line): it goes as it is.
      if (!stopped_ && IsMarkerLine(line)) {
        WriteExtendedMarker(pass, line, "Address");
        markerSeen_ = true;
        return;
      }
      pass.Write(line, n);
      return;
    }
    Field(pass, *field, line, n);
  }

 private:
  enum class Walk { kDone, kStopped, kUnended, kTooLong };

  // Holds the field that begins with `line`, decides, and writes it.
  void Field(FilterPass& pass, const AddressField& f, const char* line,
             std::size_t n) {
    field_.Clear();
    std::size_t overLong = 0;  // an over-long continuation line in chunk_
    if (!field_.Append(line, n)) {
      // No memory to hold it: the field goes as the mail has it, its first
      // line now and its continuation lines as they come.
      pass.Write(line, n);
      if (!gathering_) Kept(f, KeptReason::kNoMemory);
      return;
    }
    for (;;) {
      const int next = pass.PeekByte();
      if (next != ' ' && next != '\t') break;
      const std::size_t got = pass.ReadAhead(chunk_, kLineSize);
      if (IsOverLong(chunk_, got)) {
        overLong = got;  // it ends the field
        break;
      }
      if (!field_.Append(chunk_, got)) {
        // No memory to hold it: the field goes as the mail has it, and
        // the continuation lines after it go so too.
        pass.Write(field_.data(), field_.size());
        pass.Write(chunk_, got);
        if (!gathering_) Kept(f, KeptReason::kNoMemory);
        return;
      }
    }
    // Terminated for the parsing, which reads NUL-terminated text.
    fieldLength_ = field_.size();
    if (!field_.Append("", 1)) {
      pass.Write(field_.data(), fieldLength_);
      if (!gathering_) Kept(f, KeptReason::kNoMemory);
    } else if (KeptReason why; !Check(&why)) {
      pass.Write(field_.data(), fieldLength_);
      if (!gathering_) Kept(f, why);
    } else if (gathering_) {
      WalkField([&](bool, int named) {
        if (named != 1 && !(HostBookName() == 1 && IsUsableName(name_)))
          names_.Want(address_);
        return true;
      });
    } else {
      Emit(pass, f);
    }
    if (overLong > 0) {
      pass.Write(chunk_, overLong);
      pass.PassRestOfLine(true);
    }
  }

  // The next physical line of the held field from `at`, or false after
  // the last.
  bool NextLine(const char*& at, const char** text, std::size_t* n) const {
    const char* end = field_.data() + fieldLength_;
    if (at >= end) return false;
    const void* lf = std::memchr(at, '\n', static_cast<std::size_t>(end - at));
    const char* stop = lf != nullptr ? static_cast<const char*>(lf) + 1 : end;
    *text = at;
    *n = static_cast<std::size_t>(stop - at);
    at = stop;
    return true;
  }

  // The held field's elements, as the mail's parsing finds them: each
  // line cut of its trailing whitespace, joined with the lines after it
  // until it is complete, then parsed element by element (the rest of a
  // list is the next line). Calls each(first, named) with address_, name_
  // and comma_ set; `first` is the element that takes the field's label.
  // Stops when `each` returns false.
  template <typename Each>
  Walk WalkField(Each each) {
    const char* at = field_.data();
    const char* text = nullptr;
    std::size_t n = 0;
    auto load = [&](std::size_t offset) {
      std::memcpy(line_ + offset, text, n);
      line_[offset + n] = '\0';
    };
    NextLine(at, &text, &n);  // the first line, always there
    load(0);
    bool first = true;
    for (;;) {
      TrimTrailingWhitespace(line_);
      const std::size_t length = std::strlen(line_);
      if (length == 0) {
        // Only blanks: nothing to join, the line goes.
        if (!NextLine(at, &text, &n)) return Walk::kDone;
        load(0);
        continue;
      }
      comma_ = "";
      const LineEnding end = EndingOf(line_, length);
      const bool complete = end.last == ')' || end.last == '>' || end.last == ',' ||
                            (IsAsciiLetter(end.last) && end.at);
      if (end.last == ',') comma_ = ",";
      if (!complete) {
        if (!NextLine(at, &text, &n)) return Walk::kUnended;
        if (length + n + 2 > kLineSize) return Walk::kTooLong;
        load(length);  // right behind the text
        continue;
      }
      if (length + 2 > kLineSize) return Walk::kTooLong;
      line_[length] = '\n';
      line_[length + 1] = '\0';
      int more = 0;
      const int named =
          ParseAddressField(line_, address_, name_, rest_, &more, &nameBytes_);
      if (more) comma_ = ",";
      if (!each(first, named)) return Walk::kStopped;
      first = false;
      if (more) {
        std::memcpy(line_, rest_, std::strlen(rest_) + 1);
        continue;
      }
      if (!NextLine(at, &text, &n)) return Walk::kDone;
      load(0);
    }
  }

  // True when the held field may be written anew; else false with why it
  // goes as the mail has it.
  bool Check(KeptReason* why) {
    ListedAddresses listed(field_.data(), fieldLength_);
    bool whole = true;
    const Walk walk = WalkField([&](bool, int named) {
      const ListStep step = listed.Next(listed_, sizeof listed_);
      if (step == ListStep::kBroken) *why = KeptReason::kNoList;
      else if (step == ListStep::kEnd) *why = KeptReason::kReadOtherwise;
      else if (!IsWholeAddress(listed_) || !IsWholeAddress(address_))
        *why = KeptReason::kNotWhole;
      else if (std::strcmp(listed_, address_) != 0)
        *why = KeptReason::kReadOtherwise;
      else if (listed.nameReadOtherwise() || nameBytes_ != NameBytes::kWhole ||
               (named == 1 && LeaveOutUnread(name_) > 0))
        // The mail's name would not be written as a reader reads it, nor
        // read back whole: no byte of it may go.
        *why = KeptReason::kNameOtherwise;
      else
        return true;
      whole = false;
      return false;
    });
    if (!whole) return false;
    if (walk == Walk::kUnended || walk == Walk::kTooLong) {
      *why = walk == Walk::kUnended ? KeptReason::kUnended : KeptReason::kTooLong;
      return false;
    }
    switch (listed.Next(listed_, sizeof listed_)) {
      case ListStep::kEnd:
        return true;
      case ListStep::kBroken:
        *why = KeptReason::kNoList;
        return false;
      case ListStep::kAddress:
        break;
    }
    *why = KeptReason::kReadOtherwise;  // one its parsing leaves out
    return false;
  }

  void Kept(const AddressField& f, KeptReason why) {
    if (record_ != nullptr) record_->kept.Add(f.name, why);
  }

  // Writes the held field anew, an element a line, with the names from
  // the mail, the books, the directory or the local part. What the field
  // does to the plug-in's book, the directory's lines and the mail's
  // change count takes effect only once the whole field is written.
  void Emit(FilterPass& pass, const AddressField& f) {
    fieldOut_.Clear();
    senderLines_.Clear();
    bool changes = false, fits = true, addSender = false;
    noMemory_ = false;
    int checkHostBook = 0;
    WalkField([&](bool first, int named) {
      const bool sender = first && f.sender, to = first && f.to;
      const char* name = nullptr;
      OwnedBytes fromDirectory;
      bool offered = false;  // the sender's name goes to the plug-in's book
      if (named == 1) {
        TrimTrailingWhitespace(name_);
        name = name_;
        offered = sender;
        checkHostBook = 1;
      } else if (const int inBook = HostBookName(); inBook < 0) {
        // The book could not be looked at: which name the field would
        // have is not known.
        noMemory_ = true;
        return false;
      } else if (inBook == 1 && IsUsableName(name_)) {
        // A name the parsing would not read back as one (empty, or only
        // punctuation, as a group's state can leave it) names nothing:
        // the next run would look the address up again.
        name = name_;
        changes = true;
      } else {
        fromDirectory = AskDirectory(sender);
        if (DirectoryWentShort()) {
          // What the directory would have named is not known.
          noMemory_ = true;
          return false;
        }
        if (fromDirectory != nullptr) {
          name = fromDirectory.get();
          offered = sender;
          checkHostBook = 0;
          changes = true;
        } else {
          NameFromLocalPart(address_, settings_.namesFromAddress ? 1 : 0, name_);
          name = name_;
          changes = changes || sender || to;
        }
      }
      fits = Format(first ? f.label : "\t", name);
      if (fits && offered) {
        addSender = true;
        std::snprintf(senderName_, sizeof senderName_, "%s", name);
        std::snprintf(senderAddress_, sizeof senderAddress_, "%s", address_);
      }
      // The directory's lines for the sender go right below the field.
      if (fits && fromDirectory != nullptr && sender && settings_.senderExtraLines)
        // Lines that cannot be held are left out; the field still goes.
        static_cast<void>(senderLines_.Append(extra_, std::strlen(extra_)));
      return fits;
    });
    if (noMemory_ || !fits) {
      pass.Write(field_.data(), fieldLength_);
      Kept(f, noMemory_ ? KeptReason::kNoMemory : KeptReason::kTooLong);
      return;
    }
    // A field written anew byte for byte as the mail has it (a name of
    // punctuation only, which the parsing does not take for one, given
    // again) is no change.
    if (senderLines_.size() == 0 && fieldOut_.size() == fieldLength_ &&
        std::memcmp(fieldOut_.data(), field_.data(), fieldLength_) == 0)
      changes = false;
    pass.Write(fieldOut_.data(), fieldOut_.size());
    // Should no memory be had to hold them, the directory's lines are left
    // out: the field itself comes first.
    pass.Write(senderLines_.data(), senderLines_.size());
    if (addSender) books_.AddToAddressBook(checkHostBook, senderName_, senderAddress_);
    if (changes) pass.MarkChanged();
  }

  // Appends: label "name" <address>comma LF, the name in quotes with its
  // quotes and backslashes as quoted pairs, or without quotes when it is
  // made of encoded words and atoms. False when the line would not fit the
  // line buffer, or no memory can be had to hold it (noMemory_ then set).
  bool Format(const char* label, const char* name) {
    const bool bare = GoesWithoutQuotes(name);
    struct Part {
      const char* text;
      bool quote;
    };
    const Part parts[] = {{label, false},         {bare ? " " : " \"", false},
                          {name, !bare},          {bare ? " <" : "\" <", false},
                          {address_, false},      {">", false},
                          {comma_, false},        {"\n", false}};
    std::size_t needed = 0;
    for (const Part& p : parts) needed += PutText(nullptr, p.text, p.quote);
    if (needed >= kLineSize) return false;
    std::size_t at = 0;
    for (const Part& p : parts) at += PutText(out_ + at, p.text, p.quote);
    if (fieldOut_.Append(out_, needed)) return true;
    noMemory_ = true;
    return false;
  }

  // The AL-Mail32 book's name for address_ into name_, as FindInHostBook
  // answers, without the characters that names leave out (the name as it
  // is written and read back); once the book could not be held (-1), -1
  // for the rest of the pass: a later lookup that could would start from
  // another group state.
  int HostBookName() {
    if (bookUnknown_) return -1;
    const int found = books_.FindInHostBook(address_, name_, &inGroup_);
    if (found < 0) bookUnknown_ = true;
    if (found == 1) LeaveOutUnread(name_);
    return found;
  }

  // True when memory ran short somewhere in the mail's directory work (the
  // round or a lookup alone) since it began: a name it did not give may be
  // one it would have given.
  bool DirectoryWentShort() const {
    return settings_.useDirectory && DirectoryApi.module != nullptr &&
           NoMemoryCount() != noMemoryAtStart_;
  }

  // The directory's name for the address (without the characters names
  // leave out, trailing whitespace cut; the caller's), or null, also for a name the parsing would not read
  // back as one. An address the directory was asked for is noted for the
  // log, with whether it was named; one it could not be asked for (a
  // setting error, no connection, the server skipped or not answering in
  // time) is not, so that the line lists and counts only what the
  // directory answered.
  OwnedBytes AskDirectory(bool sender) {
    if (!settings_.useDirectory || DirectoryApi.module == nullptr) return nullptr;
    bool asked = false;
    OwnedBytes name = DirectoryName(sender, &asked);
    if (name != nullptr) {
      LeaveOutUnread(name.get());  // as it is written and read back
      TrimTrailingWhitespace(name.get());
      if (!IsUsableName(name.get()))
        name.reset();  // as a book's name of punctuation only
    }
    if (record_ != nullptr && asked) record_->asked.Add(address_, name != nullptr);
    return name;
  }

  // From the round asked for the mail, or else asked alone, form after
  // form (AddressForms, with no bound): with EXP on and no alias for the
  // domain, a domain of "nerolan" is tried again with its first label
  // dropped, as long as what is left still holds "nerolan".
  // *asked tells whether the directory was asked for it, in the round or
  // alone. The name is the caller's.
  OwnedBytes DirectoryName(bool sender, bool* asked) {
    char* answer = nullptr;
    int answered = names_.Answer(address_, sender ? 1 : 0, &answer, extra_);
    OwnedBytes name(answer);
    *asked = answered >= 0;
    if (answered >= 0) return name;
    DirectoryConnection* connection = names_.connection();
    if (connection == nullptr) return nullptr;
    *asked = true;
    AddressForms forms(address_, settings_.aliases, settings_.namesFromAddress,
                       kEveryForm);
    name.reset(LookupPerson(connection, sender ? 1 : 0, forms.form(), extra_));
    while (name == nullptr && forms.Next())
      name.reset(LookupPerson(connection, sender ? 1 : 0, forms.form(), extra_));
    return name;
  }

  // Of the pass.
  bool stopped_ = false;
  bool markerSeen_ = false;
  int inGroup_ = 0;
  bool bookUnknown_ = false;  // the AL-Mail32 book could not be held
  const AddressSettings& settings_;
  MailBooks& books_;       // each looked at once for the mail
  DirectoryNames& names_;  // the mail's directory round and connection
  AddressReport* record_;     // for the log; may be null
  const bool gathering_;
  const unsigned long noMemoryAtStart_;
  // Of the field.
  GrowingBuffer<char> field_{kLineSize};     // as the mail has it, then a NUL
  std::size_t fieldLength_ = 0;       // without the NUL
  bool noMemory_ = false;  // the field could not be written anew for memory
  GrowingBuffer<char> fieldOut_{kLineSize};  // as it is written anew
  GrowingBuffer<char> senderLines_{kExtraSize};  // the directory's, for the sender
  char senderName_[kFieldSize] = {};
  char senderAddress_[kFieldSize] = {};
  // Of the element.
  const char* comma_ = "";
  char line_[kLineSize] = {};
  char chunk_[kLineSize] = {};
  char out_[kLineSize] = {};
  char address_[kFieldSize] = {};
  char name_[kFieldSize] = {};
  char rest_[kFieldSize] = {};
  char listed_[kFieldSize] = {};
  char extra_[kExtraSize] = {};
  NameBytes nameBytes_ = NameBytes::kWhole;  // of name_, as the mail had it
};

}  // namespace

// Three steps: the addresses of the header gathered with the same parsing
// the rewriting does (only when the directory is on: the books are asked
// as they are met anyway), the directory asked once for all of them, then
// the header rewritten.
void RewriteAddresses(MailFile& mail, const AddressSettings& settings,
                      const DirectorySettings& directory, AddressReport* record) {
  const unsigned long noMemoryAtStart = NoMemoryCount();
  MailBooks books(settings);
  DirectoryNames names(settings, directory);
  names.SetReport(record != nullptr ? &record->directory : nullptr);
  if (settings.useDirectory && DirectoryApi.module != nullptr) {
    AddressRewriter gather(settings, books, names, true, noMemoryAtStart);
    FilterPass::Run(mail, "GFA", gather);
    names.Ask();
  }
  AddressRewriter rewriter(settings, books, names, false, noMemoryAtStart, record);
  FilterPass::Run(mail, "GFA", rewriter);
}

}  // namespace vmrn
