#include "address/rewrite.h"

#include <cstdio>
#include <cstring>
#include <optional>

#include "address/address_book.h"
#include "address/directory_names.h"
#include "address/name_sources.h"
#include "address/parsed_field.h"
#include "directory/directory_api.h"
#include "mail/filter_pass.h"
#include "mail/marker.h"
#include "platform/growing_buffer.h"
#include "platform/owned.h"
#include "text/ascii.h"
#include "text/characters.h"
#include "text/encoded_word.h"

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

// Appends to `out` the line of one element: label "name" <address>, a
// comma when the list goes on, a line feed; the name in quotes with its
// quotes and backslashes as quoted pairs (PutText), or without quotes when
// it is made of encoded words and atoms. Returns nothing when it went in;
// kTooLong when the line would not fit the line buffer, kNoMemory when no
// memory could be had to hold it (`out` is then as it was).
std::optional<KeptReason> AppendElementLine(GrowingBuffer<char>* out, const char* label,
                                            const char* name,
                                            const AddressElement& element) {
  const bool bare = GoesWithoutQuotes(name);
  struct Part {
    const char* text;
    bool quote;
  };
  const Part parts[] = {
      {label, false},           {bare ? " " : " \"", false},
      {name, !bare},            {bare ? " <" : "\" <", false},
      {element.address, false}, {">", false},
      {element.comma ? "," : "", false}, {"\n", false},
  };
  std::size_t needed = 0;
  for (const Part& p : parts) needed += PutText(nullptr, p.text, p.quote);
  if (needed >= kLineSize) return KeptReason::kTooLong;
  char line[kLineSize];
  std::size_t at = 0;
  for (const Part& p : parts) at += PutText(line + at, p.text, p.quote);
  if (!out->Append(line, needed)) return KeptReason::kNoMemory;
  return std::nullopt;
}

// One pass over the header, the frame of both passes: the body goes
// through unchanged, a Return-Path without "@" leaves every field after it
// as it is, and each From, To or Cc field is held whole (its first line and
// its continuation lines), read into its list of elements (ParsedField),
// and handed to OnField when it may be written anew; any other field goes
// out as the mail has it (OnKept says why).
class AddressPass : public LineHandler {
 public:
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

 protected:
  // The held field[0, n) of `f`, read into `parsed`, which may be written
  // anew: the handler writes what goes into the mail for it.
  virtual void OnField(FilterPass& pass, const AddressField& f, const char* field,
                       std::size_t n, const ParsedField& parsed) = 0;
  // The field of `f` went as the mail has it, for `why`.
  virtual void OnKept(const AddressField&, KeptReason) {}

 private:
  // Holds the field that begins with `line`, reads it and hands it on, or
  // writes it as the mail has it. An over-long continuation line ends the
  // field and goes after it as it is.
  void Field(FilterPass& pass, const AddressField& f, const char* line, std::size_t n) {
    GrowingBuffer<char> held{kLineSize};  // the field as the mail has it
    char chunk[kLineSize];
    std::size_t overLong = 0;  // an over-long continuation line in chunk
    if (!held.Append(line, n)) {
      // No memory to hold it: the field goes as the mail has it, its first
      // line now and its continuation lines as they come.
      pass.Write(line, n);
      OnKept(f, KeptReason::kNoMemory);
      return;
    }
    for (;;) {
      const int next = pass.PeekByte();
      if (next != ' ' && next != '\t') break;
      const std::size_t got = pass.ReadAhead(chunk, kLineSize);
      if (IsOverLong(chunk, got)) {
        overLong = got;  // it ends the field
        break;
      }
      if (!held.Append(chunk, got)) {
        // No memory to hold it: the field goes as the mail has it, and
        // the continuation lines after it go so too.
        pass.Write(held.data(), held.size());
        pass.Write(chunk, got);
        OnKept(f, KeptReason::kNoMemory);
        return;
      }
    }
    ParsedField parsed;
    if (const std::optional<KeptReason> kept = parsed.Read(held.data(), held.size())) {
      pass.Write(held.data(), held.size());
      OnKept(f, *kept);
    } else {
      OnField(pass, f, held.data(), held.size(), parsed);
    }
    if (overLong > 0) {
      pass.Write(chunk, overLong);
      pass.PassRestOfLine(true);
    }
  }

  bool stopped_ = false;     // a Return-Path without "@" was met
  bool markerSeen_ = false;  // the marker line was extended
};

// The first pass, with the directory on: writes and changes nothing, and
// notes for the directory's round the addresses that the mail and the
// AL-Mail32 book leave unnamed.
class GatheringPass : public AddressPass {
 public:
  GatheringPass(const AddressSettings& settings, MailBooks& books, DirectoryNames& names,
                unsigned long noMemoryAtStart)
      : names_(names), sources_(settings, books, names, noMemoryAtStart, nullptr) {}

 private:
  void OnField(FilterPass&, const AddressField&, const char*, std::size_t,
               const ParsedField& parsed) override {
    for (std::size_t i = 0; i < parsed.size(); ++i)
      if (sources_.NeedsDirectory(parsed[i])) names_.Want(parsed[i].address);
  }

  DirectoryNames& names_;
  NameSources sources_;
};

// What one element's name does besides its line, by the source it came
// from: a name of the mail's own changes nothing, a book's or the
// directory's changes the line, the local part's only on a From or To
// line. The sender named by the mail or the directory is offered to the
// plug-in's book (Take says so), AL-Mail32's book checked for it when the
// mail named it: the last element of the field named by either sets that.
struct NamingEffects {
  bool changes = false;
  int checkHostBook = 0;

  // Takes the effects of a name from `from`; true when it is the sender's
  // name to offer to the plug-in's book.
  bool Take(NameSource from, bool sender, bool to) {
    switch (from) {
      case NameSource::kMail:
        checkHostBook = 1;
        return sender;
      case NameSource::kHostBook:
        changes = true;
        return false;
      case NameSource::kDirectory:
        checkHostBook = 0;
        changes = true;
        return sender;
      case NameSource::kLocalPart:
        changes = changes || sender || to;
        return false;
    }
    return false;
  }
};

// The second pass: writes each held field anew, an element a line, with
// the names of the sources. What a field does to the plug-in's book, the
// directory's lines and the mail's change count takes effect only once
// the whole field is written.
class WritingPass : public AddressPass {
 public:
  WritingPass(const AddressSettings& settings, MailBooks& books, DirectoryNames& names,
              unsigned long noMemoryAtStart, AddressReport* report)
      : settings_(settings), books_(books), report_(report),
        sources_(settings, books, names, noMemoryAtStart, report) {}

 private:
  void OnKept(const AddressField& f, KeptReason why) override {
    if (report_ != nullptr) report_->kept.Add(f.name, why);
  }

  void OnField(FilterPass& pass, const AddressField& f, const char* field, std::size_t n,
               const ParsedField& parsed) override {
    GrowingBuffer<char> written{kLineSize};       // the field anew
    GrowingBuffer<char> senderLines{kExtraSize};  // the directory's
    NamingEffects effects;
    bool addSender = false;
    char senderName[kFieldSize], senderAddress[kFieldSize];
    for (std::size_t i = 0; i < parsed.size(); ++i) {
      const AddressElement element = parsed[i];
      const bool sender = i == 0 && f.sender, to = i == 0 && f.to;
      ElementName name;
      std::optional<KeptReason> kept;
      bool offered = false;
      if (sources_.Name(element, sender, &name) != SourceEnd::kNamed) {
        kept = KeptReason::kNoMemory;  // which name it would have is not known
      } else {
        offered = effects.Take(name.from, sender, to);
        kept = AppendElementLine(&written, i == 0 ? f.label : "\t", name.text, element);
      }
      if (kept) {
        pass.Write(field, n);
        OnKept(f, *kept);
        return;
      }
      if (offered) {
        addSender = true;
        std::snprintf(senderName, sizeof senderName, "%s", name.text);
        std::snprintf(senderAddress, sizeof senderAddress, "%s", element.address);
      }
      // The directory's lines for the sender go right below the field;
      // lines that cannot be held are left out, the field still goes.
      if (name.from == NameSource::kDirectory && sender && settings_.senderExtraLines)
        static_cast<void>(
            senderLines.Append(name.directory.extra, std::strlen(name.directory.extra)));
    }
    // A field written anew byte for byte as the mail has it (a name of
    // punctuation only, which the parsing does not take for one, given
    // again) is no change.
    if (senderLines.size() == 0 && written.size() == n &&
        std::memcmp(written.data(), field, n) == 0)
      effects.changes = false;
    pass.Write(written.data(), written.size());
    // Should no memory be had to hold them, the directory's lines are left
    // out: the field itself comes first.
    pass.Write(senderLines.data(), senderLines.size());
    if (addSender) books_.AddToAddressBook(effects.checkHostBook, senderName, senderAddress);
    if (effects.changes) pass.MarkChanged();
  }

  const AddressSettings& settings_;
  MailBooks& books_;
  AddressReport* report_;  // for the log; may be null
  NameSources sources_;
};

}  // namespace

// Three steps: the addresses of the header gathered with the same parsing
// the rewriting does (only when the directory is on: the books are asked
// as they are met anyway), the directory asked once for all of them, then
// the header rewritten.
void RewriteAddresses(MailFile& mail, const AddressSettings& settings,
                      const DirectorySettings& directory, AddressReport* report) {
  const unsigned long noMemoryAtStart = NoMemoryCount();
  MailBooks books(settings);
  DirectoryNames names(settings, directory);
  names.SetReport(report != nullptr ? &report->directory : nullptr);
  if (settings.useDirectory && DirectoryClientBound()) {
    GatheringPass gather(settings, books, names, noMemoryAtStart);
    FilterPass::Run(mail, "GFA", gather);
    names.Ask();
  }
  WritingPass writer(settings, books, names, noMemoryAtStart, report);
  FilterPass::Run(mail, "GFA", writer);
}

}  // namespace vmrn
