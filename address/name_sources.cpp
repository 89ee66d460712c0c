#include "address/name_sources.h"

#include "directory/directory_api.h"
#include "platform/owned.h"
#include "text/header_text.h"

namespace vmrn {

// The order in which the sources are asked; the directory's come from
// kFirstDirectorySource on, and the gathering pass asks only those before.
const NameSources::Source NameSources::kNameSources[kSourceCount] = {
    &NameSources::FromMail,           &NameSources::FromHostBook,
    &NameSources::FromDirectoryRound, &NameSources::FromLookupAlone,
    &NameSources::FromLocalPart,
};

SourceEnd NameSources::Name(const AddressElement& element, bool sender,
                            ElementName* name_r) {
  for (const Source source : kNameSources) {
    const SourceEnd end = (this->*source)(element, sender, name_r);
    if (end != SourceEnd::kNone) return end;
  }
  return SourceEnd::kUnknown;  // not reached: the local part names every address
}

bool NameSources::NeedsDirectory(const AddressElement& element) {
  ElementName name;
  for (std::size_t i = 0; i < kFirstDirectorySource; ++i) {
    const Source source = kNameSources[i];
    if ((this->*source)(element, false, &name) == SourceEnd::kNamed) return false;
  }
  return true;
}

// The display name the mail gives the address, when it names it.
SourceEnd NameSources::FromMail(const AddressElement& element, bool,
                                ElementName* name_r) {
  if (!element.named) return SourceEnd::kNone;
  name_r->from = NameSource::kMail;
  name_r->text = element.name;
  return SourceEnd::kNamed;
}

// The AL-Mail32 book's name for the address, as FindInHostBook answers,
// without the characters that names leave out (the name as it is written
// and read back). A name the parsing would not read back as one (empty, or
// only punctuation, as a group's state can leave it) names nothing: the
// next run would look the address up again.
SourceEnd NameSources::FromHostBook(const AddressElement& element, bool,
                                    ElementName* name_r) {
  if (bookUnknown_) return SourceEnd::kUnknown;
  const int found = books_.FindInHostBook(element.address, name_r->buffer, &inGroup_);
  if (found < 0) {
    bookUnknown_ = true;
    return SourceEnd::kUnknown;
  }
  if (found == 0) return SourceEnd::kNone;
  LeaveOutUnread(name_r->buffer);
  if (!IsUsableName(name_r->buffer)) return SourceEnd::kNone;
  name_r->from = NameSource::kHostBook;
  name_r->text = name_r->buffer;
  return SourceEnd::kNamed;
}

// The answer of the round asked for the mail, when it asked for every form
// of the address.
SourceEnd NameSources::FromDirectoryRound(const AddressElement& element, bool sender,
                                          ElementName* name_r) {
  if (!DirectoryOn()) return SourceEnd::kNone;
  name_r->directory = names_.Answer(element.address, sender);
  if (name_r->directory.end == LookupEnd::kNotAsked) return SourceEnd::kNone;
  name_r->roundAnswered = true;
  return TakeDirectoryAnswer(element, name_r);
}

// The directory asked for the address alone, form after form, when the
// round did not ask for it.
SourceEnd NameSources::FromLookupAlone(const AddressElement& element, bool sender,
                                       ElementName* name_r) {
  if (!DirectoryOn() || name_r->roundAnswered) return SourceEnd::kNone;
  name_r->directory = names_.LookUpAlone(element.address, sender);
  return TakeDirectoryAnswer(element, name_r);
}

// The local part, with EXP expanded (NameFromLocalPart): the name of last
// resort, there for every address.
SourceEnd NameSources::FromLocalPart(const AddressElement& element, bool,
                                     ElementName* name_r) {
  NameFromLocalPart(element.address, settings_.namesFromAddress ? 1 : 0, name_r->buffer);
  name_r->from = NameSource::kLocalPart;
  name_r->text = name_r->buffer;
  return SourceEnd::kNamed;
}

bool NameSources::DirectoryOn() const {
  return settings_.useDirectory && DirectoryClientBound();
}

// True when memory ran short somewhere in the mail's directory work (the
// round or a lookup alone) since it began: a name it did not give may be
// one it would have given.
bool NameSources::DirectoryWentShort() const {
  return DirectoryOn() && NoMemoryCount() != noMemoryAtStart_;
}

// The directory's answer in name_r->directory as the name to write: the
// characters names leave out taken out and trailing whitespace cut (as it
// is written and read back), and a name the parsing would not read back as
// one (as a book's of punctuation only) taken for none. The address is
// noted for the log unless the directory could not be asked for it (a
// setting error, no connection, the server skipped or not answering in
// time), so that the line lists and counts only what the directory
// answered.
SourceEnd NameSources::TakeDirectoryAnswer(const AddressElement& element,
                                           ElementName* name_r) {
  DirectoryAnswer& answer = name_r->directory;
  if (answer.name != nullptr) {
    LeaveOutUnread(answer.name.get());
    TrimTrailingWhitespace(answer.name.get());
    if (!IsUsableName(answer.name.get())) answer.name.reset();
  }
  if (report_ != nullptr && answer.end != LookupEnd::kNotAsked)
    report_->asked.Add(element.address, answer.name != nullptr);
  if (DirectoryWentShort()) return SourceEnd::kUnknown;
  if (answer.name == nullptr) return SourceEnd::kNone;
  name_r->from = NameSource::kDirectory;
  name_r->text = answer.name.get();
  return SourceEnd::kNamed;
}

}  // namespace vmrn
