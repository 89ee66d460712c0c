// Scratch mail files for the filter tests: each test gets a folder of its
// own, files are written and read as raw bytes.
#pragma once

#include <string>
#include <vector>

namespace testing_files {

// A new empty folder (ending in the path separator).
std::string NewFolder();
void WriteBytes(const std::string& path, const std::string& bytes);
std::string ReadBytes(const std::string& path);
// Names of the files in a folder, sorted.
std::vector<std::string> List(const std::string& folder);

}  // namespace testing_files
