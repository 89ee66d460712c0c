// The three priority marks, the host status codes they stand for, and the
// one way the plug-in changes the host's status line: writing a status
// string over its first bytes.
#pragma once

#include <cstddef>
#include <cstdio>

namespace vmrn {

// MarkBits: a set of the three marks, 0 to 7.
using MarkBits = unsigned;
constexpr MarkBits kUrgent = 1;     // "Priority: urgent"
constexpr MarkBits kPrivate = 2;    // "Sensitivity: Private"
constexpr MarkBits kImportant = 4;  // "Importance: High"

// True when a field's `value` (the text right after its name and colon)
// means the mark that `word` stands for: after its leading blanks it begins
// with `word`, letter case ignored ("Priority:  URGENT" means "urgent"; a
// value folded onto the next line means nothing). The received-mail marks
// and the send window's items read values this one way.
bool ValueMeans(const char* value, const char* word);

inline constexpr char kStatusName[] = "X-ALMail-Status: ";
constexpr std::size_t kStatusNameLength = sizeof kStatusName - 1;  // 17

// "X-ALMail-Status: " and two code characters, indexed by MarkBits: the
// first two Base64 digits of the byte whose value is the index.
struct StatusCode {
  char text[kStatusNameLength + 3];
};
extern const StatusCode StatusCodes[8];
constexpr std::size_t kStatusCodeLength = kStatusNameLength + 2;  // 19

// The status of a multipart mail that was left with one part.
inline constexpr char kSinglePartStatus[] = "X-ALMail-Status: AAB";

// Writes `status` (a status string of `length` bytes) over the start of an
// open file (opened for reading and writing), in place: only when the file
// begins with "X-ALMail-Status: " and at least as many code characters as
// the string replaces, before any line end; any other file is left alone.
// True when it wrote (and flushed) them.
bool OverwriteStatus(std::FILE* file, const char* status, std::size_t length);
// The same on the first n bytes of a text in memory.
bool OverwriteStatus(char* start, std::size_t n, const char* status,
                     std::size_t length);

}  // namespace vmrn
