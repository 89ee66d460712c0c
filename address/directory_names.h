// The directory's names for one mail, asked in one round before the
// rewriting writes a line: every address that still needs a name after
// the mail itself and the books, asked together; with EXP, one more round
// with every shortened form of every address still unnamed. The rewriting
// then takes each address's name from here, exactly as looking it up on its
// own would have given it.
#pragma once

#include <cstddef>

#include "directory/directory_report.h"
#include "directory/person_lookup.h"

namespace vmrn {

class DirectoryNames {
 public:
  DirectoryNames() = default;
  ~DirectoryNames();  // frees the answers and ends the connection
  DirectoryNames(const DirectoryNames&) = delete;
  DirectoryNames& operator=(const DirectoryNames&) = delete;

  // An address of the mail (as the mail has it) that may need the
  // directory. The same address may be named more than once.
  void Want(const char* address);

  // Opens the mail's connection (when something is wanted) and asks the
  // rounds. Does nothing without the directory.
  void Ask();

  // The directory's name for `address` for the sender (isFrom) or a
  // recipient, as the lookup of that address alone gives it (the domain
  // alias applied, with EXP the shortened domains in their order): 1 with
  // the name in *name (the caller frees it) and, for the sender, the
  // X-Nerolan lines in extra[kExtraSize]; 0 when the directory has none;
  // -1 when the address was not asked (the caller looks it up alone, on
  // connection()).
  int Answer(const char* address, int isFrom, char** name, char* extra) const;

  // The mail's connection, opened the first time it is needed (null when
  // it cannot be); ended with this object.
  void* connection();

  // Where the mail's directory round reports what it did (may be null).
  void SetReport(DirectoryReport* report) { report_ = report; }

 private:
  struct Asked {
    char* form;      // the address as the directory was asked for it
    std::size_t at;  // its answer in answers_
  };
  int Find(const char* form) const;
  void Round(char** forms, std::size_t count);

  char** wanted_ = nullptr;  // the addresses, each once, in order
  std::size_t wantedCount_ = 0, wantedCapacity_ = 0;
  Asked* asked_ = nullptr;
  PersonAnswer* answers_ = nullptr;
  std::size_t askedCount_ = 0, askedCapacity_ = 0;
  bool triedConnection_ = false;
  void* connection_ = nullptr;
  DirectoryReport* report_ = nullptr;
};

}  // namespace vmrn
