// A stand-in for the platform's file services that counts what a mail
// costs: opens and appends (per path), files made, flushes to disk and
// renames, and keeps the names of the temporary files made. It passes
// every call on to the real services; while it lives, it is the services
// in use.
#pragma once

#include <map>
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

  std::map<std::string, int> opens;
  std::map<std::string, int> appends;  // appends to this path (each opens it once)
  int tempFiles = 0;     // named temporary files made
  int scratchFiles = 0;  // scratch files made (removed when closed)
  int flushes = 0;       // flushes to disk
  int renames = 0;       // files moved over others
  std::vector<std::string> tempNames;
  bool failScratch = false;  // no scratch file can be made
};

}  // namespace testing_files
