// Where the rewriting takes the name of an address from: the sources asked
// one after another, in one order written once (kNameSources in the .cpp):
//   the mail's own display name,
//   AL-Mail32's address book,
//   the directory round's answer,
//   the directory asked for the address alone (when the round did not),
//   the address's local part (which always names it).
// Each source is a small function of one shape; the first that names the
// address wins.
#pragma once

#include "address/address_book.h"
#include "address/address_parser.h"
#include "address/address_report.h"
#include "address/address_settings.h"
#include "address/directory_names.h"
#include "address/parsed_field.h"

namespace vmrn {

// The source that named an address.
enum class NameSource { kMail, kHostBook, kDirectory, kLocalPart };

// What a source answered for an address.
enum class SourceEnd {
  kNamed,    // the name is found: no later source is asked
  kNone,     // no name here: the next source is asked
  kUnknown,  // what this source would say cannot be known (a book that
             // could not be held, memory that ran short in the directory's
             // work): the field goes as the mail has it
};

// The name found for one element, and what goes with it.
struct ElementName {
  NameSource from = NameSource::kMail;
  const char* text = nullptr;  // the name to write: in the element, in
                               // `buffer` or in `directory`
  char buffer[kFieldSize] = {};  // a book's name or the local part's
  DirectoryAnswer directory;     // the directory's, with the sender's lines
  bool roundAnswered = false;    // the round asked for the address: it is
                                 // not looked up alone
};

// The sources of one pass over a mail's header. The settings, books, names
// and report are the caller's and outlive it; the report may be null.
class NameSources {
 public:
  // `noMemoryAtStart` is NoMemoryCount() before the mail's directory work
  // began.
  NameSources(const AddressSettings& settings, MailBooks& books, DirectoryNames& names,
              unsigned long noMemoryAtStart, AddressReport* report)
      : settings_(settings), books_(books), names_(names), report_(report),
        noMemoryAtStart_(noMemoryAtStart) {}

  // Asks the sources in their order for the name of `element` (`sender`:
  // the first element of a From field): kNamed with *name_r filled, or
  // kUnknown. The local part names every address the others do not. An
  // address the directory was asked for is noted in the report, with
  // whether it was named; one it could not be asked for is not.
  SourceEnd Name(const AddressElement& element, bool sender, ElementName* name_r);

  // For the gathering pass: true when the sources before the directory
  // (the mail, AL-Mail32's book) give `element` no name, so that the
  // directory's round is to ask for it.
  bool NeedsDirectory(const AddressElement& element);

 private:
  using Source = SourceEnd (NameSources::*)(const AddressElement& element, bool sender,
                                            ElementName* name_r);
  static constexpr std::size_t kSourceCount = 5;
  static constexpr std::size_t kFirstDirectorySource = 2;  // the gathering asks those before
  static const Source kNameSources[kSourceCount];

  SourceEnd FromMail(const AddressElement& element, bool sender, ElementName* name_r);
  SourceEnd FromHostBook(const AddressElement& element, bool sender, ElementName* name_r);
  SourceEnd FromDirectoryRound(const AddressElement& element, bool sender,
                               ElementName* name_r);
  SourceEnd FromLookupAlone(const AddressElement& element, bool sender,
                            ElementName* name_r);
  SourceEnd FromLocalPart(const AddressElement& element, bool sender, ElementName* name_r);

  bool DirectoryOn() const;
  bool DirectoryWentShort() const;
  SourceEnd TakeDirectoryAnswer(const AddressElement& element, ElementName* name_r);

  const AddressSettings& settings_;
  MailBooks& books_;       // each looked at once for the mail
  DirectoryNames& names_;  // the mail's directory round and connection
  AddressReport* report_;  // for the log; may be null
  const unsigned long noMemoryAtStart_;
  // The AL-Mail32 book's group state, carried from lookup to lookup over
  // the pass, and whether the book could not be held: once it could not,
  // it answers kUnknown for the rest of the pass (a later lookup that could
  // would start from another group state).
  int inGroup_ = 0;
  bool bookUnknown_ = false;
};

}  // namespace vmrn
