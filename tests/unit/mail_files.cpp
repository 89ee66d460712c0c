/*
 * Gives tests scratch folders and moves raw bytes between strings and files. NewFolder's result
 * ends in a separator, so callers append a file name directly. Files are opened in binary mode, so
 * line ends reach the tests unchanged.
 */
#include "tests/unit/mail_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <random>

namespace testing_files {

namespace fs = std::filesystem;

std::string NewFolder() {
  static std::random_device random;
  static int counter = 0;
  fs::path base = fs::temp_directory_path();
  for (;;) {
    fs::path p = base / ("vmrn-unit-" + std::to_string(random()) + "-" +
                         std::to_string(++counter));
    std::error_code ec;
    // False when the folder already exists, so a returned folder was made by this call.
    if (fs::create_directory(p, ec)) {
      std::string s = p.string();
      s += static_cast<char>(fs::path::preferred_separator);
      return s;
    }
  }
}

void WriteBytes(const std::string& path, const std::string& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  // A failed ASSERT leaves only this function; the calling test goes on.
  ASSERT_NE(f, nullptr) << path;
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

std::string ReadBytes(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "rb");
  // Tells a missing file from an empty one.
  if (!f) return "<missing>";
  std::string out;
  char buffer[65536];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) out.append(buffer, n);
  std::fclose(f);
  return out;
}

std::vector<std::string> List(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder))
    names.push_back(e.path().filename().string());
  // directory_iterator gives no fixed order.
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace testing_files
