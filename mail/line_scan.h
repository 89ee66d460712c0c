// The scans of the line I/O over a stretch of bytes: sixteen bytes at a
// time with SSE2 where the processor has it (every x86 since 2003), byte by
// byte otherwise, with the same answers. Inline, so that the reader's and
// the writer's loops keep them in their own code. Only the line I/O uses
// them; the rest of the code reads lines through mail/line_io.h.
#pragma once

#include <cstddef>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "mail/line_io.h"

namespace vmrn {
namespace line_scan {

// The first byte c in s[0..n), or null: sixteen bytes at a time, since the
// C runtimes we run on do not all have a fast memchr.
inline const char* FindByte(const char* s, std::size_t n, char c) {
  std::size_t i = 0;
#if defined(__SSE2__)
  const __m128i pattern = _mm_set1_epi8(c);
  for (; i + 16 <= n; i += 16) {
    __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
    int hits = _mm_movemask_epi8(_mm_cmpeq_epi8(block, pattern));
    if (hits != 0) return s + i + __builtin_ctz(static_cast<unsigned>(hits));
  }
#endif
  for (; i < n; ++i)
    if (s[i] == c) return s + i;
  return nullptr;
}

// The first line feed in s[0..n) that is followed by c, or the last byte
// when it is a line feed (what follows is not known); null when neither.
// *bareLf tells whether a line feed up to there (that one included) has no
// CR right before it (the byte before s[0] counts as one when crBefore).
inline const char* FindLineStartingWith(const char* s, std::size_t n, char c,
                                 bool crBefore, bool* bareLf) {
  bool bare = false;
  std::size_t i = 0;
  if (n > 0) {
    if (s[0] == '\n') {
      bare = !crBefore;
      if (n == 1 || s[1] == c) {
        *bareLf = bare;
        return s;
      }
    }
    i = 1;
  }
#if defined(__SSE2__)
  const __m128i lf = _mm_set1_epi8('\n');
  const __m128i cr = _mm_set1_epi8('\r');
  const __m128i next = _mm_set1_epi8(c);
  for (; i + 17 <= n; i += 16) {
    __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
    __m128i after = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i + 1));
    __m128i before = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i - 1));
    __m128i lfs = _mm_cmpeq_epi8(here, lf);
    unsigned hits = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_and_si128(lfs, _mm_cmpeq_epi8(after, next))));
    unsigned bares = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_andnot_si128(_mm_cmpeq_epi8(before, cr), lfs)));
    if (hits != 0) {
      unsigned k = static_cast<unsigned>(__builtin_ctz(hits));
      if ((bares & ((2u << k) - 1)) != 0) bare = true;
      *bareLf = bare;
      return s + i + k;
    }
    if (bares != 0) bare = true;
  }
#endif
  for (; i < n; ++i) {
    if (s[i] != '\n') continue;
    if (s[i - 1] != '\r') bare = true;
    if (i + 1 == n || s[i + 1] == c) {
      *bareLf = bare;
      return s + i;
    }
  }
  *bareLf = bare;
  return nullptr;
}

// The first line feed in s[from..to) without a CR right before it (the
// byte before s[from] counts as one when crBefore); `to` when there is none.
inline std::size_t FindBareLf(const char* s, std::size_t from, std::size_t to,
                       bool crBefore) {
  std::size_t i = from;
  if (i < to) {
    if (s[i] == '\n' && !crBefore) return i;
    ++i;
  }
#if defined(__SSE2__)
  const __m128i lf = _mm_set1_epi8('\n');
  const __m128i cr = _mm_set1_epi8('\r');
  for (; i + 16 <= to; i += 16) {
    __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
    __m128i before = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i - 1));
    int hits = _mm_movemask_epi8(
        _mm_andnot_si128(_mm_cmpeq_epi8(before, cr), _mm_cmpeq_epi8(here, lf)));
    if (hits != 0) return i + __builtin_ctz(static_cast<unsigned>(hits));
  }
#endif
  for (; i < to; ++i)
    if (s[i] == '\n' && s[i - 1] != '\r') return i;
  return to;
}

// Copies block[pos, end) to `to` with a CR put before every line feed that
// has none; `crBefore` tells whether the byte before block[pos] was a CR.
// Returns whether the last byte copied is one (crBefore for nothing).
// In mail/line_writer.cpp.
bool CopyBlock(const char* block, std::size_t pos, std::size_t end,
               bool crBefore, LineWriter& to);

// A piece of the writer's own file, not yet given its file: what the writer
// wrote itself, apart from pieces handed to it.
inline bool IsOwnRun(const MailPiece& p) {
  return p.memory == nullptr && p.file == nullptr;
}

}  // namespace line_scan
}  // namespace vmrn
