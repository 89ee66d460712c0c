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

  // Reads memory[0..length) and then, when `tail` is not null, that file
  // from `tailOffset` to its end, as one text. Nothing is owned: both must
  // outlive the reading. `crBeforeTail` says whether the byte before the
  // tail counts as a carriage return for CopyRest (which gives a line feed
  // without one a CR). A block of memory is handed out as it is, no copy.
  void OpenParts(const char* memory, std::size_t length, std::FILE* tail,
                 long tailOffset, bool crBeforeTail);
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

  // The same, but only what is in memory or already read from the tail
  // file; what the tail file holds beyond is left where it is. Returns the
  // offset in the tail file where the rest begins, and in *crBefore whether
  // the byte before it counts as a carriage return (as for OpenParts), so
  // that the rest can be copied later with the same result.
  long CopyRestBeforeTail(LineWriter& to, bool* crBefore);

  // Reads the rest of the current physical line, up to and including its
  // line feed or to the end of the file, into `to` (or nowhere if null).
  void PassRestOfLine(LineWriter* to);

  // True when a read or a seek of the file failed: what was read is not the
  // whole text.
  bool failed() const { return failed_; }

 private:
  bool Fill();

  std::FILE* file_ = nullptr;
  bool ownsFile_ = false;
  const char* memory_ = nullptr;  // the memory part not yet handed out
  std::size_t memoryLeft_ = 0;
  long fileOffset_ = 0;      // where the next read of the file begins
  bool seekFirst_ = false;   // the file is shared: seek before reading it
  bool fileStarted_ = false; // something of the file was read
  bool crBeforeTail_ = false;
  const char* data_;         // the block being read: block_ or memory
  char* block_;
  std::size_t blockSize_;
  std::size_t pos_ = 0;
  std::size_t end_ = 0;
  bool lastWasCr_ = false;  // the byte before pos_ was a carriage return
  bool firstRead_ = true;
  bool failed_ = false;
};

class LineWriter {
 public:
  explicit LineWriter(std::size_t blockSize = kDefaultBlockSize);
  ~LineWriter();
  LineWriter(const LineWriter&) = delete;
  LineWriter& operator=(const LineWriter&) = delete;

  // Opens a file for writing: emptying it, for appending, or emptying it
  // and for reading too (so that Flush can hand it out for edits).
  enum Mode { kCreate, kAppend, kUpdate };
  bool Open(const char* path, Mode mode = kCreate);

  // Writes into the buffer first and opens the file only when the buffer
  // must be written out: `open` makes it (null when it cannot). Output that
  // is abandoned before then never touches the disk.
  using Opener = std::FILE* (*)(void* context);
  void OpenLater(Opener open, void* context);

  // Writes into memory, up to `limit` bytes; once the output outgrows the
  // first block, room for `reserve` bytes is made at once (the size the
  // output is expected to reach). When the output outgrows the limit, or
  // memory runs out,
  // `open` makes a file (opened for reading too) and all of it goes there.
  void OpenMemory(std::size_t limit, std::size_t reserve, Opener open,
                  void* context);

  // Writes n bytes, each LF as CR LF. A failed write is remembered.
  void Write(const char* text, std::size_t n);
  void Write(const char* text);

  // Writes n bytes as they are, without translation.
  void WriteRaw(const char* bytes, std::size_t n);

  // Writes what is buffered to the file and returns it, for edits in place
  // before Finish; null when there is no file or a write failed.
  std::FILE* Flush();

  // Writes what is buffered, flushes it to disk and closes the file. Returns
  // true only if every write and the flush succeeded.
  bool Finish();

  // The end of output opened with OpenMemory. Either the bytes stayed in
  // memory: they are handed over in *memory (free them with std::free;
  // null when nothing was written) and *file is null; or they went to the
  // file: it is handed over in *file, everything written to it but not
  // flushed to disk. Returns false when a write failed (nothing is handed
  // over then).
  bool TakeOutput(char** memory, std::size_t* length, std::FILE** file);

  // Closes without caring about the result (the file is to be removed).
  void Abandon();

  bool failed() const { return failed_; }
  // The last byte written (a line feed before anything is written).
  char lastByte() const { return lastByte_; }
  bool open() const { return file_ != nullptr || opener_ != nullptr; }
  // Still writing into memory (OpenMemory, not yet past its limit).
  bool inMemory() const { return memoryLimit_ != 0; }

 private:
  void Drain();
  void MakeRoom(std::size_t need);
  std::size_t Capacity() const;
  void Spill();
  void Reset();

  std::FILE* file_ = nullptr;
  Opener opener_ = nullptr;
  void* openerContext_ = nullptr;
  char* block_;
  std::size_t blockSize_;
  std::size_t fileBlockSize_;
  std::size_t memoryLimit_ = 0;  // while the output is held in memory
  std::size_t reserve_ = 0;
  std::size_t used_ = 0;
  bool failed_ = false;
  char lastByte_ = '\n';
  char small_[2];
};

}  // namespace vmrn
