// Line I/O for mail files and address books. The files are opened in binary
// mode and the text-mode translation is done here: CR LF in the file is one
// LF in memory, a written LF becomes CR LF, and every other byte (a lone CR,
// NUL, 0x1A, 8-bit bytes) passes unchanged. The C runtime's own text mode
// would stop reading at 0x1A and cut the mail there.
//
// A mail being filtered is a list of pieces: stretches of memory or of a
// file. A reader reads such a list as one text; a writer in memory takes
// what a filter writes and, for the stretches a filter passes through
// unchanged, pieces of its input instead of copies of their bytes.
#pragma once

#include <cstddef>
#include <cstdio>
#include <utility>

#include "platform/growing_buffer.h"
#include "platform/owned.h"

namespace vmrn {

// Size of the line buffer: a line read holds at most kLineSize - 1 bytes and
// a terminator.
constexpr std::size_t kLineSize = 4096;
constexpr std::size_t kDefaultBlockSize = 64 * 1024;

// A stretch of a mail's text: bytes in memory, or in a file.
struct MailPiece {
  const char* memory = nullptr;  // the bytes, or null: they are in `file`
  std::FILE* file = nullptr;
  long offset = 0;               // where they begin in the file
  std::size_t length = 0;
  // As the mail has them: when they are written out, a line feed without
  // its carriage return gains one. Written by a filter: as they go.
  bool raw = false;
  // No line in them begins with "--", which MIME delimiter lines do: a
  // filter looking for those passes them unread.
  bool noDashLines = false;
  char last = '\n';  // the last byte, where it is known (else a line feed)
};

// A mail's text as pieces, in order.
using PieceList = GrowingBuffer<MailPiece>;

// Adds `piece` to `pieces`, joined to the last one when it continues it (the
// same kind, right behind it in the same memory or file); a piece of no
// bytes adds nothing. False, with the list as it was, when it cannot be
// held.
[[nodiscard]] bool AddPiece(PieceList& pieces, const MailPiece& piece);

class LineWriter;

// What a writer opened with OpenMemory hands over at its end: the text as
// pieces. Either it stayed in memory: `memory` holds the bytes written
// (`length` of them; null when nothing was written) and the pieces point
// into it and into the input; or it went to a file: `file` is that file
// (written, not flushed to disk) and the one piece. Owns both until they
// are taken; `ok` is false when a write failed or a piece could not be
// held, and nothing is held then.
struct WriterOutput {
  bool ok = false;
  OwnedBytes memory;
  std::size_t length = 0;
  OwnedFile file;
  PieceList pieces;
};

class LineReader {
 public:
  // Reads through a block of `blockSize` bytes of its own (std::malloc);
  // without memory for it the reader reads nothing and says failed().
  explicit LineReader(std::size_t blockSize = kDefaultBlockSize);
  ~LineReader();
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;

  // Reads the pieces one after the other as one text (a mail's own bytes
  // are a piece of its open file). Nothing is owned:
  // the pieces and what they point to must outlive the reading.
  void OpenPieces(const MailPiece* pieces, std::size_t count);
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
  // A writer that takes pieces gets the rest as pieces of the input.
  void CopyRest(LineWriter& to);

  // From the start of a line: the lines that follow, up to the first that
  // begins with "--" (as a MIME delimiter does), go to `to` as CopyRest
  // would write them (as pieces where it takes them, marked as holding no
  // such line), or nowhere when `to` is null. Stops at the start of that
  // line, at the end, or at the start of a line too near the end of a block
  // to tell; the caller reads that line. Pieces marked so pass unread.
  void PassLinesUntilDashes(LineWriter* to);

  // Reads the rest of the current physical line, up to and including its
  // line feed or to the end of the file, into `to` (or nowhere if null).
  void PassRestOfLine(LineWriter* to);

  // True when a read or a seek of the file failed, or the reader has no
  // memory for its block: what was read is not the whole text.
  bool failed() const { return failed_; }

 private:
  bool Fill();
  MailPiece PieceOf(std::size_t from, std::size_t to) const;
  MailPiece UnreadOf(const MailPiece& p) const;
  void Pass(std::size_t stop, LineWriter* to, bool noDashLines = false,
            bool asWritten = false);
  bool PassWholePieces(LineWriter* to);

  const MailPiece* pieces_ = nullptr;
  std::size_t count_ = 0;
  std::size_t piece_ = 0;       // the piece the block comes from
  std::size_t blockStart_ = 0;  // where in that piece the block begins
  std::size_t pieceRead_ = 0;   // how much of the piece is read
  std::FILE* seekedFile_ = nullptr;  // the file this reader read last
  long seekedTo_ = 0;                // and where it left it
  const char* data_;  // the block being read: block_ or a piece's memory
  OwnedBytes block_;  // null without memory: the reader then fails
  std::size_t blockSize_;
  std::size_t pos_ = 0;
  std::size_t end_ = 0;
  bool lastWasCr_ = false;  // the byte before pos_ was a carriage return
  bool failed_ = false;
};

class LineWriter {
 public:
  explicit LineWriter(std::size_t blockSize = kDefaultBlockSize);
  ~LineWriter();
  LineWriter(const LineWriter&) = delete;
  LineWriter& operator=(const LineWriter&) = delete;

  // Writes to a file already open (taken over): the file that replaces the
  // mail, or the scratch file an output outgrows memory into.
  void Adopt(std::FILE* file);
  // Hands the file over without closing it (after Flush).
  std::FILE* Release();

  // Writes into the buffer first and opens the file only when the buffer
  // must be written out: `open` makes it (null when it cannot). Output that
  // is abandoned before then never touches the disk.
  using Opener = std::FILE* (*)(void* context);
  void OpenLater(Opener open, void* context);

  // Writes into memory, up to `limit` bytes written (pieces taken do not
  // count). When the output outgrows the limit, or memory runs out, `open`
  // makes a file (opened for reading too) and all of it, pieces included,
  // goes there.
  void OpenMemory(std::size_t limit, Opener open, void* context);

  // Writes n bytes, each LF as CR LF. A failed write is remembered.
  void Write(const char* text, std::size_t n);
  void Write(const char* text);

  // Writes n bytes as they are, without translation.
  void WriteRaw(const char* bytes, std::size_t n);

  // Takes a piece of the input in place of its bytes. Returns false when
  // this writer takes no pieces now (it writes to a file, or what it holds
  // ends in a CR that the piece's first byte could join); the caller writes
  // the bytes then.
  bool TakePiece(const MailPiece& piece);

  // Writes what is buffered to the file and returns it, for edits in place
  // before Finish; null when there is no file or a write failed.
  std::FILE* Flush();

  // Writes what is buffered, flushes it to disk and closes the file. Returns
  // true only if every write and the flush succeeded.
  bool Finish();

  // The end of output opened with OpenMemory, handed over in one step (see
  // WriterOutput). The writer is then ready for new output.
  WriterOutput TakeOutput();

  // Closes without caring about the result (the file is to be removed).
  void Abandon();

  bool failed() const { return failed_; }
  // Writing to a file with a block of kDefaultBlockSize or more: the bytes
  // that fill the block to its end (a block boundary of the file); else 0.
  // A long stretch handed over in such lengths goes to the file without a
  // copy, in whole blocks.
  std::size_t RoomInBlock() const {
    return memoryLimit_ == 0 && blockSize_ >= kDefaultBlockSize ? blockSize_ - used_ : 0;
  }
  // The last byte written (a line feed before anything is written).
  char lastByte() const { return lastByte_; }

 private:
  void Drain();
  void MakeRoom(std::size_t need);
  std::size_t Capacity() const;
  void EndOwnRun();
  [[nodiscard]] bool Resolve(PieceList& pieces);
  void Spill();
  void Reset();
  WriterOutput TakeBlock();
  WriterOutput TakeFile();
  void ShrinkBlock();
  [[nodiscard]] bool HandOverBlock(WriterOutput& out);

  std::FILE* file_ = nullptr;
  Opener opener_ = nullptr;
  void* openerContext_ = nullptr;
  char* block_;
  std::size_t blockSize_;
  std::size_t fileBlockSize_;
  std::size_t memoryLimit_ = 0;  // while the output is held in memory
  std::size_t used_ = 0;
  // In memory: the output so far, as pieces; a piece with neither memory
  // nor file is a run of block_ from `offset` (block_ may still move).
  PieceList pieces_;
  std::size_t ownStart_ = 0;  // where the run not yet in pieces_ begins
  bool failed_ = false;
  char lastByte_ = '\n';
  bool lastFromPiece_ = false;  // the last byte is a piece's
  char small_[2];
};

// Writes the pieces to `to` one after the other, as they would be written
// out: raw pieces with a CR put before every line feed that has none, the
// others as they are. Returns false when a piece could not be read whole.
bool WritePieces(const MailPiece* pieces, std::size_t count, LineWriter& to);

}  // namespace vmrn
