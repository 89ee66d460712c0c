// Line I/O for mail files and address books. The files are opened in binary
// mode and the text-mode translation is done here: CR LF in the file is one
// LF in memory, a written LF becomes CR LF, and every other byte (a lone CR,
// NUL, 0x1A, 8-bit bytes) passes unchanged. The C runtime's own text mode
// would stop reading at 0x1A and cut the mail there.
#pragma once

#include <cstddef>
#include <cstdio>

namespace vmrn {

// Size of the line buffer: a line read holds at most kLineSize - 1 bytes and
// a terminator.
constexpr std::size_t kLineSize = 4096;
constexpr std::size_t kDefaultBlockSize = 64 * 1024;

class LineWriter;

class LineReader {
 public:
  explicit LineReader(std::size_t blockSize = kDefaultBlockSize);
  ~LineReader();
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;

  // Opens a file for reading. Returns false when it cannot be opened.
  bool Open(const char* path);
  void Close();

  // Reads like fgets on a text-mode stream: up to size - 1 translated bytes,
  // stopping after a line feed. out[result] is set to NUL; the bytes before
  // it may hold NULs of their own. Returns 0 at the end of the file.
  std::size_t ReadLine(char* out, std::size_t size);

  // The next byte as it is in the file, without taking it; -1 at the end.
  int PeekByte();

  // Copies everything not yet read to `to`, the way reading it line by line
  // and writing every line back would: a line feed that has no carriage
  // return before it gains one; every other byte as it is. Whole blocks at a
  // time, for the part of a mail after the last line a filter looks at.
  void CopyRest(LineWriter& to);

  // Reads the rest of the current physical line, up to and including its
  // line feed or to the end of the file, into `to` (or nowhere if null).
  void PassRestOfLine(LineWriter* to);

 private:
  bool Fill();

  std::FILE* file_ = nullptr;
  char* block_;
  std::size_t blockSize_;
  std::size_t pos_ = 0;
  std::size_t end_ = 0;
  bool lastWasCr_ = false;  // the byte before pos_ was a carriage return
  bool firstRead_ = true;
};

class LineWriter {
 public:
  explicit LineWriter(std::size_t blockSize = kDefaultBlockSize);
  ~LineWriter();
  LineWriter(const LineWriter&) = delete;
  LineWriter& operator=(const LineWriter&) = delete;

  // Opens a file for writing, emptying it (or for appending).
  bool Open(const char* path, bool append = false);

  // Writes into the buffer first and opens the file only when the buffer
  // must be written out: `open` makes it (null when it cannot). Output that
  // is abandoned before then never touches the disk.
  using Opener = std::FILE* (*)(void* context);
  void OpenLater(Opener open, void* context);

  // Writes n bytes, each LF as CR LF. A failed write is remembered.
  void Write(const char* text, std::size_t n);
  void Write(const char* text);

  // Writes n bytes as they are, without translation.
  void WriteRaw(const char* bytes, std::size_t n);

  // Writes what is buffered, flushes it to disk and closes the file. Returns
  // true only if every write and the flush succeeded.
  bool Finish();

  // Closes without caring about the result (the file is to be removed).
  void Abandon();

  bool failed() const { return failed_; }
  // The last byte written (a line feed before anything is written).
  char lastByte() const { return lastByte_; }
  bool open() const { return file_ != nullptr || opener_ != nullptr; }

 private:
  void Drain();

  std::FILE* file_ = nullptr;
  Opener opener_ = nullptr;
  void* openerContext_ = nullptr;
  char* block_;
  std::size_t blockSize_;
  std::size_t used_ = 0;
  bool failed_ = false;
  char lastByte_ = '\n';
};

}  // namespace vmrn
