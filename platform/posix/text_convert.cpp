// Stand-in for the native build: UTF-16LE to code page 932 with iconv,
// unconvertible characters becoming "?".
#include "platform/text_convert.h"

#include <iconv.h>

#include <cerrno>

namespace vmrn {

int WideToAnsi(const uint16_t* wide, int count, char* out, int size) {
  iconv_t cd = iconv_open("CP932", "UTF-16LE");
  if (cd == reinterpret_cast<iconv_t>(-1)) return 0;
  char* in = reinterpret_cast<char*>(const_cast<uint16_t*>(wide));
  size_t inLeft = static_cast<size_t>(count) * 2;
  char* o = out;
  size_t outLeft = static_cast<size_t>(size);
  while (inLeft > 0) {
    if (iconv(cd, &in, &inLeft, &o, &outLeft) != static_cast<size_t>(-1)) break;
    if (errno != EILSEQ || outLeft == 0) break;
    *o++ = '?';
    --outLeft;
    in += 2;
    inLeft -= 2;
  }
  iconv_close(cd);
  return static_cast<int>(o - out);
}

}  // namespace vmrn
