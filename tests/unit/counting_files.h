// A stand-in for the platform's file services that counts what a mail
// costs: opens, size-and-time queries and appends (per path), files made, flushes to disk,
// renames, removals, read-only queries, pauses and folder listings, and
// keeps the names of the temporary files made. It passes every call on to
// the real services, unless told to fail an open, a move or a removal as
// another program's handle would, or to call a file read-only; while it
// lives, it is the services in use.
#pragma once

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace testing_files {

struct CountingFiles {
  CountingFiles();
  ~CountingFiles();
  CountingFiles(const CountingFiles&) = delete;
  CountingFiles& operator=(const CountingFiles&) = delete;

  void Clear();
  // Opens of this path, in any mode.
  int OpensOf(const std::string& path) const;
  // Size-and-time queries of this path.
  int StampsOf(const std::string& path) const;

  std::map<std::string, int> opens;
  std::map<std::string, int> stamps;  // size-and-time queries per path
  std::map<std::string, int> identities;  // those of them that ask its identity too
  std::map<std::string, int> appends;  // appends to this path (each opens it once)
  int tempFiles = 0;     // named temporary files made
  int scratchFiles = 0;  // scratch files made (removed when closed)
  int flushes = 0;       // flushes to disk
  int renames = 0;       // tries to move a file over another
  int removes = 0;       // tries to remove a file
  std::vector<std::string> tempNames;
  std::vector<unsigned> pauses;  // the pauses asked for, in milliseconds
  bool failScratch = false;  // no scratch file can be made

  // The next `times` tries fail as the system fails with the Win32 error
  // `code`, without reaching the real service.
  struct Failures {
    int times = 0;
    unsigned long code = 0;
  };
  Failures failMove, failRemove;
  // The same for the one-try opens (openOnce): for reading ("rb") and for
  // writing in place ("r+b").
  Failures failOpenRead, failOpenWrite;
  // Paths the read-only query calls read-only, whatever the file says; the
  // queries made, per path.
  std::vector<std::string> readOnly;
  std::map<std::string, int> readOnlyQueries;
  // Pauses are taken for real unless this is cleared (they are counted
  // either way).
  bool realPauses = true;
  int listings = 0;  // folders listed
  // Leftovers another program holds: removing them unless held says so.
  std::set<std::string> heldPaths;
  std::vector<std::string> removedUnheld;  // removed that way, in order
  // Called before each try of a move is passed on.
  std::function<void(const char* from, const char* to)> beforeMove;
};

}  // namespace testing_files
