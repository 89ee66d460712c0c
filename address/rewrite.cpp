#include "address/rewrite.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "address/address_book.h"
#include "address/address_parser.h"
#include "address/directory_names.h"
#include "address/domain_alias.h"
#include "directory/directory_api.h"
#include "directory/person_lookup.h"
#include "filters/filter_pass.h"
#include "filters/marker.h"
#include "plugin/settings.h"
#include "text/header_text.h"
#include "text/prefix.h"

namespace vmrn {

namespace {

struct AddressField {
  const char* prefix;  // at the start of a line, case ignored
  const char* label;   // as it is written
  bool sender, to;
};

const AddressField kAddressFields[] = {
    {"From:", "From:", true, false},
    {"To:", "To:", false, true},
    {"Cc:", "Cc:", false, false},
};

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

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
    if (IsSjisLead(c) && i + 1 < n) {
      e.last = 0;
      ++i;
      continue;
    }
    e.last = c;
    e.at = e.at || c == '@';
  }
  return e;
}

// Copies `text` to `out` (nothing is written when out is null) and returns
// its length there. With `quote`, a double quote or a backslash goes as a
// quoted pair (\" or \\), so that the text reads back as it is between
// double quotes; a double-byte character goes as it is (its second byte
// may be 0x5C, which is no backslash).
std::size_t PutText(char* out, const char* text, bool quote) {
  std::size_t n = 0;
  for (const char* p = text; *p != '\0'; ++p) {
    if (quote && IsSjisLead(static_cast<unsigned char>(*p)) && p[1] != '\0') {
      if (out != nullptr) out[n] = *p;
      ++n;
      ++p;
    } else if (quote && (*p == '"' || *p == '\\')) {
      if (out != nullptr) out[n] = '\\';
      ++n;
    }
    if (out != nullptr) out[n] = *p;
    ++n;
  }
  return n;
}

// Bytes held for a while: the first N in place, more on the heap
// (std::malloc, grown by doubling, kept for the next use and freed with the
// holder). Append is checked: when no memory can be had it keeps what it
// holds and returns false.
template <std::size_t N>
class HeldBytes {
 public:
  HeldBytes() = default;
  HeldBytes(const HeldBytes&) = delete;
  HeldBytes& operator=(const HeldBytes&) = delete;
  ~HeldBytes() { std::free(heap_); }

  void Clear() { length_ = 0; }
  bool Append(const char* bytes, std::size_t n) {
    if (n > capacity_ - length_ && !Grow(n)) return false;
    std::memcpy(writable() + length_, bytes, n);
    length_ += n;
    return true;
  }
  const char* data() const { return heap_ != nullptr ? heap_ : inPlace_; }
  std::size_t size() const { return length_; }

 private:
  char* writable() { return heap_ != nullptr ? heap_ : inPlace_; }
  bool Grow(std::size_t n) {
    if (n > SIZE_MAX - length_) return false;
    const std::size_t needed = length_ + n;
    std::size_t capacity = capacity_;
    while (capacity < needed)
      capacity = capacity > SIZE_MAX / 2 ? needed : capacity * 2;
    char* grown = static_cast<char*>(heap_ != nullptr
                                         ? std::realloc(heap_, capacity)
                                         : std::malloc(capacity));
    if (grown == nullptr) return false;
    if (heap_ == nullptr) std::memcpy(grown, inPlace_, length_);
    heap_ = grown;
    capacity_ = capacity;
    return true;
  }

  char inPlace_[N];
  char* heap_ = nullptr;
  std::size_t capacity_ = N;
  std::size_t length_ = 0;
};

// One pass over the header. Gathering, it writes and changes nothing and
// only notes the addresses that the directory may have to name (those the
// mail and the AL-Mail32 book do not); rewriting, it takes their names
// from the round asked in between, or asks alone for one not noted.
class AddressRewriter : public LineHandler {
 public:
  AddressRewriter(MailBooks& books, DirectoryNames& names, bool gathering,
                  AskedAddresses* asked = nullptr)
      : books_(books), names_(names), asked_(asked), gathering_(gathering) {}

  void OnLine(FilterPass& pass, char* line, std::size_t n) override {
    std::memcpy(line_, line, n + 1);
    length_ = n;
    for (;;) {
      HandleLine(pass);
      if (!more_) break;
      // The rest of a list is the next line, a continuation of the field.
      more_ = 0;
      length_ = std::strlen(rest_);
      std::memcpy(line_, rest_, length_ + 1);
    }
  }

  // An over-long line ends the current address field.
  OverLong OnOverLongLine(FilterPass& pass) override {
    WriteSenderLines(pass);
    inAddressField_ = false;
    return OverLong::kCopy;
  }

  // A header that ends with the file ends its last field there.
  void OnEnd(FilterPass& pass) override { WriteSenderLines(pass); }

 private:
  void HandleLine(FilterPass& pass) {
    sender_ = to_ = false;
    if (!inAddressField_ || !IsBlank(line_[0])) WriteSenderLines(pass);
    if (line_[0] == '\n') {
      if (!stopped_ && !markerSeen_) WriteNewMarker(pass, "Address");
      pass.Write(line_, length_);
      pass.Stop();  // the body goes through unchanged, or not at all
      return;
    }
    if (StartsNoCase(line_, "Return-Path:")) {
      if (std::strchr(line_, '@') == nullptr) stopped_ = true;
      inAddressField_ = false;
      pass.Write(line_, length_);
      return;
    }
    if (stopped_) {
      pass.Write(line_, length_);
      return;
    }
    const char* label = nullptr;
    if (inAddressField_ && IsBlank(line_[0])) {
      label = "\t";
    } else {
      for (const AddressField& f : kAddressFields) {
        if (StartsNoCase(line_, f.prefix)) {
          label = f.label;
          sender_ = f.sender;
          to_ = f.to;
          break;
        }
      }
    }
    if (label == nullptr) {
      inAddressField_ = false;
      if (IsMarkerLine(line_)) {
        WriteExtendedMarker(pass, line_, "Address");
        markerSeen_ = true;
        return;
      }
      pass.Write(line_, length_);
      return;
    }
    inAddressField_ = true;
    AddressLine(pass, label);
  }

  // A From/To/Cc line or a continuation of one: joined with its
  // continuation lines until it is complete, then rewritten. The lines are
  // held as the mail has them (blanks at their ends and all), for when they
  // have to go out unchanged.
  void AddressLine(FilterPass& pass, const char* label) {
    original_.Clear();
    original_.Append(line_, length_);  // one line: held in place
    for (;;) {
      TrimTrailingWhitespace(line_);
      std::size_t n = std::strlen(line_);
      if (n == 0) return;  // only blanks: nothing to join, the line goes
      comma_ = "";
      const LineEnding end = EndingOf(line_, n);
      const unsigned char last = end.last;
      bool complete = last == ')' || last == '>' || last == ',' ||
                      (IsAsciiLetter(last) && end.at);
      if (last == ',') comma_ = ",";
      if (complete) {
        Rewrite(pass, label, n);
        return;
      }
      // Incomplete: only a continuation line may complete it.
      int next = pass.PeekByte();
      if (next != ' ' && next != '\t') {
        pass.Write(original_.data(), original_.size());
        return;
      }
      std::size_t got = pass.ReadAhead(line_ + n, kLineSize - n);
      if (n + got == kLineSize - 1 && line_[n + got - 1] != '\n') {
        // Too long together: written as it stands, the rest of that
        // physical line after it; the field ends here.
        pass.Write(line_, n + got);
        pass.PassRestOfLine(true);
        inAddressField_ = false;
        return;
      }
      if (!original_.Append(line_ + n, got)) {
        // No memory to hold one more line: the lines go out as the mail
        // has them, and the field ends with them.
        pass.Write(original_.data(), original_.size());
        pass.Write(line_ + n, got);
        inAddressField_ = false;
        return;
      }
      line_[n + got] = '\0';
    }
  }

  void Rewrite(FilterPass& pass, const char* label, std::size_t n) {
    line_[n] = '\n';
    line_[n + 1] = '\0';
    int named = ParseAddressField(line_, address_, name_, rest_, &more_);
    if (more_) comma_ = ",";

    if (gathering_) {
      if (named != 1 && books_.FindInHostBook(address_, name_, &inGroup_) != 1)
        names_.Want(address_);
      return;
    }
    const char* name = nullptr;
    char* fromDirectory = nullptr;
    bool changes = false;
    bool quote = false;  // a name from a book or the directory is quoted
    if (named == 1) {
      TrimTrailingWhitespace(name_);
      name = name_;
      if (sender_) books_.AddToAddressBook(1, name_, address_);
    } else if (books_.FindInHostBook(address_, name_, &inGroup_) == 1) {
      name = name_;
      changes = true;
      quote = true;
    } else if ((fromDirectory = AskDirectory()) != nullptr) {
      TrimTrailingWhitespace(fromDirectory);
      name = fromDirectory;
      if (sender_) books_.AddToAddressBook(0, fromDirectory, address_);
      changes = true;
      quote = true;
    } else {
      NameFromLocalPart(address_, PluginSettings.exp, name_);
      name = name_;
      changes = sender_ || to_;
    }

    // label "name" <address>comma LF. A name of the mail's own keeps its
    // bytes; one the plug-in brings has its quotes and backslashes escaped.
    struct Part {
      const char* text;
      bool quote;
    };
    const Part parts[] = {
        {label, false},    {" \"", false}, {name, quote},   {"\" <", false},
        {address_, false}, {">", false},   {comma_, false}, {"\n", false}};
    std::size_t needed = 0;
    for (const Part& p : parts) needed += PutText(nullptr, p.text, p.quote);
    if (needed >= kLineSize) {
      // The rewritten element would not fit the line: the line goes as the
      // mail had it (its joined lines as they were), the rest of its list
      // with it.
      pass.Write(original_.data(), original_.size());
      more_ = 0;
      std::free(fromDirectory);
      return;
    }
    std::size_t at = 0;
    for (const Part& p : parts) at += PutText(line_ + at, p.text, p.quote);
    line_[at] = '\0';
    pass.Write(line_, needed);
    // The directory's lines for the sender go right below the From field,
    // after its last continuation line. Should no memory be had to hold
    // them that long, they are left out: the field itself comes first.
    if (fromDirectory != nullptr && sender_ && PluginSettings.nerolan != 0)
      senderLines_.Append(extra_, std::strlen(extra_));
    std::free(fromDirectory);
    if (changes) pass.MarkChanged();
  }

  // Writes the directory's lines held for the senders of the field that
  // has just ended, in the order of the senders.
  void WriteSenderLines(FilterPass& pass) {
    if (senderLines_.size() == 0) return;
    pass.Write(senderLines_.data(), senderLines_.size());
    senderLines_.Clear();
  }

  // The directory's name for the address, or null; the address is noted
  // for the log as asked, with whether it was named.
  char* AskDirectory() {
    if (PluginSettings.ldap == 0 || DirectoryApi.module == nullptr) return nullptr;
    char* name = DirectoryName();
    if (asked_ != nullptr) asked_->Add(address_, name != nullptr);
    return name;
  }

  // From the round asked for the mail, or else asked alone. With EXP on
  // and no alias for the domain, a domain of "nerolan" is tried again with
  // its first label dropped, as long as what is left still holds "nerolan".
  char* DirectoryName() {
    char* name = nullptr;
    int answered = names_.Answer(address_, sender_ ? 1 : 0, &name, extra_);
    if (answered >= 0) return name;
    DirectoryConnection* connection = names_.connection();
    if (connection == nullptr) return nullptr;
    std::snprintf(lookup_, sizeof lookup_, "%s", address_);
    bool aliased = ApplyDomainAlias(lookup_) == 1;
    name = LookupPerson(connection, sender_ ? 1 : 0, lookup_, extra_);
    while (name == nullptr && PluginSettings.exp != 0 && !aliased &&
           DropFirstDomainLabel(lookup_))
      name = LookupPerson(connection, sender_ ? 1 : 0, lookup_, extra_);
    return name;
  }

  // Of the pass.
  bool stopped_ = false;
  bool markerSeen_ = false;
  bool inAddressField_ = false;
  HeldBytes<kExtraSize> senderLines_;  // the directory's, until the field ends
  int inGroup_ = 0;
  int more_ = 0;
  MailBooks& books_;       // each read once for the mail
  DirectoryNames& names_;  // the mail's directory round and connection
  AskedAddresses* asked_;  // for the log; may be null
  const bool gathering_;
  // Of the line.
  bool sender_ = false, to_ = false;
  const char* comma_ = "";
  std::size_t length_ = 0;
  char line_[kLineSize] = {};
  HeldBytes<kLineSize> original_;
  char address_[kFieldSize] = {};
  char name_[kFieldSize] = {};
  char rest_[kFieldSize] = {};
  char extra_[kExtraSize] = {};
  char lookup_[kAddressSize] = {};
};

}  // namespace

// Three steps: the addresses of the header gathered with the same parsing
// the rewriting does (only when the directory is on: the books are asked
// as they are met anyway), the directory asked once for all of them, then
// the header rewritten.
void RewriteAddresses(MailFile& mail, MailRecord* record) {
  MailBooks books;
  DirectoryNames names;
  names.SetReport(record != nullptr ? &record->directory : nullptr);
  if (PluginSettings.ldap != 0 && DirectoryApi.module != nullptr) {
    AddressRewriter gather(books, names, true);
    FilterPass::Run(mail, "GFA", gather);
    names.Ask();
  }
  AddressRewriter rewriter(books, names, false,
                           record != nullptr ? &record->asked : nullptr);
  FilterPass::Run(mail, "GFA", rewriter);
}

void RewriteAddresses(const char* path) {
  RunAlone([](MailFile& mail) { RewriteAddresses(mail); }, path);
}

}  // namespace vmrn
