// Line I/O: our text-mode translation over binary reads and writes, the
// same lines whatever the block size, and no byte lost.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "mail/line_io.h"
#include "tests/unit/mail_files.h"

using namespace vmrn;
using namespace testing_files;

namespace {

// A file read as the working copy reads a mail's own bytes: one piece of
// the open file, as it is.
class FilePiece {
 public:
  explicit FilePiece(const std::string& path) : file_(std::fopen(path.c_str(), "rb")) {
    if (file_ == nullptr) return;
    std::setvbuf(file_, nullptr, _IONBF, 0);
    std::fseek(file_, 0, SEEK_END);
    piece_.file = file_;
    piece_.length = static_cast<size_t>(std::ftell(file_));
    piece_.raw = true;
  }
  ~FilePiece() {
    if (file_ != nullptr) std::fclose(file_);
  }
  FilePiece(const FilePiece&) = delete;
  FilePiece& operator=(const FilePiece&) = delete;

  // Opens `r` on the piece; false when the file could not be opened.
  bool Read(LineReader& r) {
    if (file_ == nullptr) return false;
    r.OpenPieces(&piece_, 1);
    return true;
  }

 private:
  std::FILE* file_;
  MailPiece piece_;
};

// Puts `w` on a new file at `path`, as the commit writes the result: the
// file made, unbuffered, and taken over. False when it cannot be made.
bool WriteTo(LineWriter& w, const std::string& path, const char* mode = "wb") {
  std::FILE* f = std::fopen(path.c_str(), mode);
  if (f == nullptr) return false;
  std::setvbuf(f, nullptr, _IONBF, 0);
  w.Adopt(f);
  return true;
}

std::vector<std::string> ReadAll(const std::string& path, size_t blockSize,
                                 size_t lineSize = kLineSize) {
  LineReader r(blockSize);
  FilePiece file(path);
  EXPECT_TRUE(file.Read(r));
  std::vector<std::string> lines;
  std::vector<char> buffer(lineSize, '#');
  for (size_t n; (n = r.ReadLine(buffer.data(), lineSize)) > 0;) {
    EXPECT_EQ(buffer[n], '\0');
    lines.emplace_back(buffer.data(), n);
  }
  return lines;
}

const size_t kBlockSizes[] = {1, 2, 3, 7, 4096, kDefaultBlockSize};

TEST(LineReader, TranslatesLikeTextModeButKeepsEveryByte) {
  const std::string z("\x1a", 1), nul("\0", 1);
  struct Row {
    std::string file;
    std::vector<std::string> lines;
  } rows[] = {
      {"", {}},
      {"a\r\nb\r\n", {"a\n", "b\n"}},
      {"a\nb\n", {"a\n", "b\n"}},                 // bare LF stays one line end
      {"a\r\nb\nc", {"a\n", "b\n", "c"}},          // mixed, last line open
      {"a\rb\r\n", {"a\rb\n"}},                    // lone CR is a byte
      {"a\r\r\n", {"a\r\n"}},                      // CR before CR LF
      {"a\r", {"a\r"}},                            // CR at the very end
      {"\r\n\r\n", {"\n", "\n"}},
      {"x" + z + "y\r\n" + nul + "\x82\xa0\r\n",   // 0x1A, NUL, 8-bit
       {"x" + z + "y\n", nul + "\x82\xa0\n"}},
  };
  for (size_t i = 0; i < std::size(rows); ++i) {
    std::string path = NewFolder() + "mail";
    WriteBytes(path, rows[i].file);
    for (size_t block : kBlockSizes) {
      SCOPED_TRACE("row " + std::to_string(i) + " block " +
                   std::to_string(block));
      EXPECT_EQ(ReadAll(path, block), rows[i].lines);
    }
  }
}

TEST(LineReader, CutsAtTheBufferLikeFgets) {
  std::string path = NewFolder() + "mail";
  // 4094 + LF fits; 4095 + LF fills the buffer and the LF comes next.
  std::string fits(4094, 'a'), fills(4095, 'b');
  WriteBytes(path, fits + "\r\n" + fills + "\r\n" + std::string(9000, 'c') +
                       "\r\nend");
  for (size_t block : kBlockSizes) {
    SCOPED_TRACE(block);
    std::vector<std::string> lines = ReadAll(path, block);
    ASSERT_EQ(lines.size(), 7u);
    EXPECT_EQ(lines[0], fits + "\n");
    EXPECT_EQ(lines[1], fills);
    EXPECT_EQ(lines[2], "\n");
    EXPECT_EQ(lines[3], std::string(4095, 'c'));
    EXPECT_EQ(lines[4], std::string(4095, 'c'));
    EXPECT_EQ(lines[5], std::string(9000 - 8190, 'c') + "\n");
    EXPECT_EQ(lines[6], "end");
  }
}

TEST(LineReader, CrLfSplitAtTheBufferLimit) {
  // The CR is the 4095th byte: it is kept back as a line end with its LF.
  std::string path = NewFolder() + "mail";
  WriteBytes(path, std::string(4094, 'a') + "\r\nb");
  for (size_t block : kBlockSizes) {
    SCOPED_TRACE(block);
    EXPECT_EQ(ReadAll(path, block),
              (std::vector<std::string>{std::string(4094, 'a') + "\n", "b"}));
  }
}

TEST(LineReader, RestOfLineToWriterOrNowhere) {
  std::string folder = NewFolder();
  WriteBytes(folder + "in", "abcdef\r\nnext\r\n");
  for (bool copy : {true, false}) {
    LineReader r(3);
    FilePiece in(folder + "in");
    ASSERT_TRUE(in.Read(r));
    char small[3];
    ASSERT_EQ(r.ReadLine(small, sizeof small), 2u);
    LineWriter w(5);
    ASSERT_TRUE(WriteTo(w, (folder + "out")));
    r.PassRestOfLine(copy ? &w : nullptr);
    char line[16];
    EXPECT_STREQ((r.ReadLine(line, sizeof line), line), "next\n");
    EXPECT_TRUE(w.Finish());
    EXPECT_EQ(ReadBytes(folder + "out"), copy ? "cdef\r\n" : "");
  }
}

TEST(LineWriter, WritesLfAsCrLfAndEverythingElseAsIs) {
  std::string nul("\0", 1);
  struct Row {
    std::string text, file;
  } rows[] = {
      {"", ""},
      {"a\nb\n", "a\r\nb\r\n"},
      {"a\r\n", "a\r\r\n"},
      {"\n\n", "\r\n\r\n"},
      {"x\x1a" + nul + "\xfc\n", "x\x1a" + nul + "\xfc\r\n"},
      {std::string(100, 'q') + "\n", std::string(100, 'q') + "\r\n"},
  };
  for (size_t i = 0; i < std::size(rows); ++i) {
    for (size_t block : kBlockSizes) {
      SCOPED_TRACE("row " + std::to_string(i) + " block " +
                   std::to_string(block));
      std::string path = NewFolder() + "out";
      LineWriter w(block);
      ASSERT_TRUE(WriteTo(w, path));
      w.Write(rows[i].text.data(), rows[i].text.size());
      ASSERT_TRUE(w.Finish());
      EXPECT_EQ(ReadBytes(path), rows[i].file);
    }
  }
}

TEST(LineWriter, RoundTripRestoresTheFile) {
  // Reading and writing back every line gives the bytes of a CR LF file.
  std::string folder = NewFolder();
  std::string file = std::string("h: \x1a\r\n\r\nbody\r\rx\r\n") +
                     std::string(5000, 'L') + "\r\nlast";
  WriteBytes(folder + "in", file);
  for (size_t block : kBlockSizes) {
    SCOPED_TRACE(block);
    LineWriter w(block);
    ASSERT_TRUE(WriteTo(w, (folder + "out")));
    for (const std::string& l : ReadAll(folder + "in", block))
      w.Write(l.data(), l.size());
    ASSERT_TRUE(w.Finish());
    EXPECT_EQ(ReadBytes(folder + "out"), file);
  }
}

TEST(LineReader, CopyRestWritesWhatLineByLineWould) {
  const std::string nul("\0", 1);
  const std::string files[] = {
      "", "a\r\nb\r\n", "a\nb\n", "a\r\nb\nc", "a\rb\r\n", "a\r\r\n", "a\r", "\r\n\r\n",
      "\n\n\r", "x\x1ay\r\n" + nul + "\r\r\n\n", std::string(5000, 'L') + "\nz\r",
  };
  for (size_t f = 0; f < std::size(files); ++f) {
    for (size_t skip : {size_t{0}, size_t{1}, size_t{2}}) {
      for (size_t block : kBlockSizes) {
        SCOPED_TRACE("file " + std::to_string(f) + " after " + std::to_string(skip) +
                     " lines, block " + std::to_string(block));
        std::string folder = NewFolder();
        WriteBytes(folder + "in", files[f]);
        std::string expected;
        {
          LineReader r(block);
          LineWriter w(block);
          FilePiece in(folder + "in");
    ASSERT_TRUE(in.Read(r));
          ASSERT_TRUE(WriteTo(w, (folder + "lines")));
          char line[kLineSize];
          for (size_t n; (n = r.ReadLine(line, sizeof line)) > 0;) w.Write(line, n);
          ASSERT_TRUE(w.Finish());
          expected = ReadBytes(folder + "lines");
        }
        LineReader r(block);
        LineWriter w(block);
        FilePiece in(folder + "in");
    ASSERT_TRUE(in.Read(r));
        ASSERT_TRUE(WriteTo(w, (folder + "rest")));
        char line[kLineSize];
        for (size_t i = 0; i < skip; ++i) {
          size_t n = r.ReadLine(line, sizeof line);
          w.Write(line, n);
        }
        r.CopyRest(w);
        ASSERT_TRUE(w.Finish());
        EXPECT_EQ(ReadBytes(folder + "rest"), expected);
      }
    }
  }
}

// A writer writes its file from where the file stands: what is there stays.
TEST(LineWriter, AnAdoptedFileKeepsWhatIsThere) {
  std::string path = NewFolder() + "book";
  WriteBytes(path, "one\r\n");
  LineWriter w;
  ASSERT_TRUE(WriteTo(w, path, "ab"));
  w.Write("two\n");
  ASSERT_TRUE(w.Finish());
  EXPECT_EQ(ReadBytes(path), "one\r\ntwo\r\n");
}

// No pieces read as nothing; a piece promises its bytes, so a file that
// holds fewer than its piece says is a failure, not an end.
TEST(LineReader, NoPiecesReadNothingAndAShortFileFails) {
  LineReader none;
  none.OpenPieces(nullptr, 0);
  char line[8];
  EXPECT_EQ(none.ReadLine(line, sizeof line), 0u);
  EXPECT_FALSE(none.failed());

  std::string path = NewFolder() + "mail";
  WriteBytes(path, "a\r\nb\r\n");
  std::FILE* f = std::fopen(path.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  MailPiece piece;
  piece.file = f;
  piece.length = 100;  // more than the file holds
  piece.raw = true;
  for (size_t block : kBlockSizes) {
    SCOPED_TRACE(block);
    LineReader r(block);
    r.OpenPieces(&piece, 1);
    while (r.ReadLine(line, sizeof line) > 0) {
    }
    EXPECT_TRUE(r.failed());
  }
  std::fclose(f);
}

}  // namespace

// ---- Writes at block boundaries ---------------------------------------------
// (glibc's fopencookie records the writes; the Windows build has none.)
#if defined(__GLIBC__)

namespace {

// A file that keeps its bytes and every write it was given (where and how
// long), through glibc's fopencookie; unbuffered, so each fwrite of the
// writer is one write here.
struct RecordedFile {
  std::string bytes;
  std::vector<std::pair<size_t, size_t>> writes;  // offset, length
  static ssize_t Write(void* cookie, const char* data, size_t n) {
    auto* r = static_cast<RecordedFile*>(cookie);
    r->writes.emplace_back(r->bytes.size(), n);
    r->bytes.append(data, n);
    return static_cast<ssize_t>(n);
  }
  FILE* Open() {
    cookie_io_functions_t io{};
    io.write = Write;
    FILE* f = fopencookie(this, "wb", io);
    setvbuf(f, nullptr, _IONBF, 0);
    return f;
  }
  // Every write but the last is a whole block at a block boundary.
  void ExpectWholeBlocks(size_t block) const {
    for (size_t i = 0; i + 1 < writes.size(); ++i) {
      EXPECT_EQ(writes[i].first % block, 0u) << "write " << i;
      EXPECT_EQ(writes[i].second, block) << "write " << i;
    }
  }
};

std::string Text(size_t n, char seed) {
  std::string s(n, 'x');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + (i * 7 + seed) % 26);
  return s;
}

}  // namespace

// A file written at other offsets than its blocks' costs more to write and
// to flush: long stretches after a short start still go out in whole
// blocks, the bytes as they were.
TEST(LineWriter, LongStretchesGoToTheFileInWholeBlocks) {
  const size_t b = kDefaultBlockSize;
  struct Row {
    size_t start;                // bytes written first, through the block
    std::vector<size_t> raw;     // then stretches written raw
  } rows[] = {
      {0, {b, b, b}},
      {0, {b + 1, 3 * b - 1}},
      {100, {b}},
      {100, {b - 100, b, b + 7}},
      {b - 1, {b, 2 * b + 3}},
      {b, {b}},
      {8198, {b - 8198, b, b, 5}},
  };
  for (size_t r = 0; r < sizeof rows / sizeof rows[0]; ++r) {
    SCOPED_TRACE(r);
    RecordedFile file;
    LineWriter w;
    w.Adopt(file.Open());
    std::string want = Text(rows[r].start, 1);
    w.WriteRaw(want.data(), want.size());
    for (size_t k = 0; k < rows[r].raw.size(); ++k) {
      std::string s = Text(rows[r].raw[k], static_cast<char>(k + 2));
      w.WriteRaw(s.data(), s.size());
      want += s;
    }
    ASSERT_NE(w.Flush(), nullptr);
    w.Abandon();
    EXPECT_EQ(file.bytes, want);
    file.ExpectWholeBlocks(b);
  }
}

// The commit's copy of a mail: its start in memory, the rest in its file,
// raw (a bare line feed gains its CR). The file's part is read in lengths
// that end at the writer's blocks, so every write is a whole block.
TEST(WritePieces, AFilePieceGoesOutInWholeBlocks) {
  const size_t b = kDefaultBlockSize;
  std::string body;
  for (size_t i = 0; body.size() < 5 * b; ++i)
    body += Text(70, static_cast<char>(i)) + (i == 2500 ? "\n" : "\r\n");  // one bare LF
  for (size_t head : {size_t{0}, size_t{600}, size_t{8198}, b - 1}) {
    SCOPED_TRACE(head);
    FILE* source = tmpfile();
    ASSERT_NE(source, nullptr);
    fwrite(body.data(), 1, body.size(), source);
    std::string start = Text(head, 9);
    PieceList pieces;
    MailPiece first;
    first.memory = start.data();
    first.length = start.size();
    ASSERT_TRUE(AddPiece(pieces, first));
    MailPiece rest;
    rest.file = source;
    rest.offset = 0;
    rest.length = body.size();
    rest.raw = true;
    ASSERT_TRUE(AddPiece(pieces, rest));
    RecordedFile file;
    LineWriter w;
    w.Adopt(file.Open());
    ASSERT_TRUE(WritePieces(pieces.data(), pieces.size(), w));
    ASSERT_NE(w.Flush(), nullptr);
    w.Abandon();
    std::string want = start;
    for (size_t i = 0; i < body.size(); ++i) {
      if (body[i] == '\n' && (i == 0 || body[i - 1] != '\r')) want += '\r';
      want += body[i];
    }
    EXPECT_EQ(file.bytes, want);
    file.ExpectWholeBlocks(b);
    fclose(source);
  }
}

#endif  // __GLIBC__
