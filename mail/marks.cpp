#include "mail/marks.h"

#include <cstdio>
#include <cstring>

#include "text/ascii.h"
#include "text/base64.h"
#include "text/header_text.h"

namespace vmrn {

namespace {

// The index as one byte in base64: its top six bits pick the first digit, its low two, shifted up,
// the second. Index 5 gives digits 1 and 16.
constexpr StatusCode Code(unsigned index) {
  StatusCode c{};
  for (std::size_t i = 0; i < kStatusNameLength; ++i) c.text[i] = kStatusName[i];
  c.text[kStatusNameLength] = kBase64Digits[index >> 2];
  c.text[kStatusNameLength + 1] = kBase64Digits[(index & 3) << 4];
  return c;
}

}  // namespace

bool ValueMeans(const char* value, const char* word) {
  return StartsNoCase(SkipBlanks(value), word);
}

const StatusCode StatusCodes[8] = {Code(0), Code(1), Code(2), Code(3),
                                   Code(4), Code(5), Code(6), Code(7)};

bool OverwriteStatus(char* start, std::size_t n, const char* status,
                     std::size_t length) {
  bool fits = length > kStatusNameLength && length <= n &&
              std::memcmp(start, kStatusName, kStatusNameLength) == 0 &&
              std::memchr(start + kStatusNameLength, '\r',
                          length - kStatusNameLength) == nullptr &&
              std::memchr(start + kStatusNameLength, '\n',
                          length - kStatusNameLength) == nullptr;
  if (fits) std::memcpy(start, status, length);
  return fits;
}

bool OverwriteStatus(std::FILE* f, const char* status, std::size_t length) {
  if (length <= kStatusNameLength) return false;
  char start[32];
  bool fits = length <= sizeof start && std::fseek(f, 0, SEEK_SET) == 0 &&
              std::fread(start, 1, length, f) == length &&
              std::memcmp(start, kStatusName, kStatusNameLength) == 0 &&
              std::memchr(start + kStatusNameLength, '\r',
                          length - kStatusNameLength) == nullptr &&
              std::memchr(start + kStatusNameLength, '\n',
                          length - kStatusNameLength) == nullptr;
  bool written = fits && std::fseek(f, 0, SEEK_SET) == 0 &&
                 std::fwrite(status, 1, length, f) == length &&
                 std::fflush(f) == 0;
  return written;
}

}  // namespace vmrn
