// The directory's names for one mail, asked in one round before the
// rewriting writes a line: every address that still needs a name after
// the mail itself and the books, asked together; with EXP, one more round
// with every shortened form of every address still unnamed. The rewriting
// then takes each address's name from here, exactly as looking it up on its
// own would have given it.
#pragma once

#include <cstddef>

#include "address/address_settings.h"
#include "directory/directory_report.h"
#include "directory/directory_settings.h"
#include "directory/person_lookup.h"
#include "platform/growing_buffer.h"
#include "platform/owned.h"

namespace vmrn {

class DirectoryJob;

// The directory's answer for one address: how it ended, and with kNamed the
// name and the lines that go with it, the answer's own. kServerError comes
// only from a lookup alone: the round counts a search that failed as not
// found.
struct DirectoryAnswer {
  LookupEnd end = LookupEnd::kNotAsked;
  OwnedBytes name;             // with kNamed: never null
  char extra[kExtraSize] = {};  // with kNamed for the sender: its X-Nerolan
                                // lines ("" when none); else ""
};

class DirectoryNames {
 public:
  // The settings are the caller's and outlive this object; the round
  // works on a copy of `directory`.
  DirectoryNames(const AddressSettings& settings, const DirectorySettings& directory)
      : settings_(settings), directory_(directory) {}
  ~DirectoryNames();  // frees the answers and ends the connection
  DirectoryNames(const DirectoryNames&) = delete;
  DirectoryNames& operator=(const DirectoryNames&) = delete;

  // Where the mail's round is told (the caller's, outliving this object's
  // round; null, the default: nowhere). Set before Ask.
  void SetReport(DirectoryReport* report) { report_ = report; }

  // An address of the mail (as the mail has it) that may need the
  // directory. The same address may be named more than once.
  void Want(const char* address);

  // Asks the rounds (when something is wanted), on a worker, within the
  // mail's directory time plus kDirectoryMarginMs: opens the connection
  // with a copy of the directory settings (the stored password opened), then the first form of every address,
  // then with EXP every later form of the addresses still unnamed. Does
  // nothing without the directory. The report tells what happened.
  void Ask();

  // The round's name for `address` for the sender (forSender) or a
  // recipient, as the lookup of that address alone gives it (the domain
  // alias applied, with EXP the shortened domains in their order): kNamed
  // with the name and, for the sender, its X-Nerolan lines; kNotFound when
  // the round asked every form and none named it; kNotAsked when it did
  // not ask them all (more forms than a round asks, or memory ran short),
  // and then LookUpAlone answers for it.
  DirectoryAnswer Answer(const char* address, bool forSender) const;

  // The directory's name for `address` looked up on the mail's connection
  // form after form (the same forms, with no bound) until one names it:
  // kNamed as Answer; kNotFound or kServerError (a form's search failed or
  // was not answered in time) when none did; kNotAsked only when there is
  // no connection. A form that could not be searched (its filter would not
  // fit, the mail's time used up) counts as not found.
  DirectoryAnswer LookUpAlone(const char* address, bool forSender);

  // The mail's connection, as the round left it when it ended in time
  // (the round is made now, with nothing to ask, if it was not yet); null
  // when there is none. Ended with this object.
  DirectoryConnection* connection();

  // The distinct forms asked and their answers.
  struct Asked {
    char* form;      // the address as the directory was asked for it
    std::size_t at;  // its answer in answers
  };
  struct Table {
    GrowingBuffer<Asked> asked{16};
    GrowingBuffer<PersonAnswer> answers{16};  // as many as asked
    int Find(const char* form) const;
    void Free();  // the forms and the answers' texts; the table is empty
    void Swap(Table& other);
  };

 private:
  void Round();

  const AddressSettings& settings_;
  const DirectorySettings& directory_;

  GrowingBuffer<char*> wanted_{16};  // the addresses, each once, in order
  Table table_;
  bool rounded_ = false;
  DirectoryJob* job_ = nullptr;  // the round's, with its connection
  DirectoryReport* report_ = nullptr;
};

}  // namespace vmrn
