// Writes the entries of the compiled face table to stdout, so the check
// script sees the bytes the DLL carries: per index 0 to 7 a line with the
// index and the entry's length ("null" for no entry), then the entry's bytes.
#include <cstdio>
#include <cstring>

#include "mail/face_table.h"

int main() {
  for (int i = 0; i < 8; ++i) {
    const char* entry = vmrn::kFaceTable[i];
    if (entry == nullptr) {
      std::printf("%d null\n", i);
      continue;
    }
    std::size_t length = std::strlen(entry);
    std::printf("%d %zu\n", i, length);
    std::fwrite(entry, 1, length, stdout);
  }
  return 0;
}
