#include "send/options.h"

#include <cstdio>
#include <cstring>
#include <iterator>

#include "mail/face_table.h"
#include "text/ascii.h"
#include "text/header_text.h"

namespace vmrn {

namespace {

const OptionName kPriorityNames[] = {{"Priority:", {"urgent", nullptr}},
                                     {"X-Priority:", {"1", "2"}},
                                     {"X-MSMail-Priority:", {"High", nullptr}}};
const OptionField kPriorityFields[] = {{"Priority:", "urgent"},
                                       {"X-Priority:", "1"},
                                       {"X-MSMail-Priority:", "High"}};
const OptionName kPrivateNames[] = {{"Sensitivity:", {"Private", nullptr}}};
const OptionField kPrivateFields[] = {{"Sensitivity:", "Private"}};
const OptionName kImportanceNames[] = {{"Importance:", {"High", nullptr}}};
const OptionField kImportanceFields[] = {{"Importance:", "High"}};

}  // namespace

// "優先度(高)", "親展", "重要度(高)"; the fields an item adds all count
// for it.
// The array's bound is the header's: a row more or less is a compile error
// until kOptionItemCount says so too.
const OptionItem OptionItems[] = {
    {kUrgent, "\x97\x44\x90\xe6\x93\x78" "(" "\x8d\x82" ")", 1,
     kPriorityNames, std::size(kPriorityNames), kPriorityFields, std::size(kPriorityFields)},
    {kPrivate, "\x90\x65\x93\x57", 0,
     kPrivateNames, std::size(kPrivateNames), kPrivateFields, std::size(kPrivateFields)},
    {kImportant, "\x8f\x64\x97\x76\x93\x78" "(" "\x8d\x82" ")", 2,
     kImportanceNames, std::size(kImportanceNames), kImportanceFields,
     std::size(kImportanceFields)},
};

namespace {

// The item whose edits run in `turn` (0 first).
const OptionItem& InEditTurn(int turn) {
  for (const OptionItem& o : OptionItems)
    if (o.editTurn == turn) return o;
  return OptionItems[0];  // not reached: the turns are 0 .. count - 1
}

// True when a field of `header` counts for the option: one of its names
// with a value that means its mark.
bool Counts(const char* header, const OptionItem& o) {
  for (std::size_t i = 0; i < o.nameCount; ++i) {
    const OptionName& m = o.names[i];
    const std::size_t n = std::strlen(m.name);
    for (const char* f = FindFieldOfName(header, m.name); f != nullptr;
         f = FindFieldOfName(EndOfField(f), m.name))
      for (const char* meaning : m.meanings)
        if (meaning != nullptr && ValueMeans(f + n, meaning)) return true;
  }
  return false;
}

// Appends formatted text to added[size] at *length, never past its end.
void Append(char* added, std::size_t size, std::size_t* length,
            const char* format, const char* a, const char* b) {
  if (*length >= size) return;
  int n = std::snprintf(added + *length, size - *length, format, a, b);
  if (n < 0) return;
  *length += static_cast<std::size_t>(n) < size - *length
                 ? static_cast<std::size_t>(n)
                 : size - 1 - *length;
}

// Where the text an edit adds goes in `header`: before its trailing empty
// lines, so that it stays in the header. An offset into `header`.
std::size_t AddedTextPlace(const char* header) {
  return static_cast<std::size_t>(TrailingEmptyLines(header) - header);
}

// Starts the added text with a line feed when the header's text before
// `place` does not end in a line end, so that the added lines begin lines
// of their own.
void StartOnALine(const char* header, std::size_t place, char* added,
                  std::size_t size, std::size_t* length) {
  if (place != 0 && !IsLineEnd(header[place - 1]))
    Append(added, size, length, "%s%s", "\n", "");
}

// The marks whose picture the field at `field` is, byte for byte (a line end
// of the header, CR LF, LF or CR, stands for the picture's line feed); 0 for
// a field of any other origin.
MarkBits OwnPicture(const char* field, const char* end) {
  for (MarkBits m = 1; m < 8; ++m) {
    const char* p = field;
    const char* q = kFaceTable[m];
    for (; *q != '\0' && p < end; ++q) {
      if (*q != '\n') {
        if (*p != *q) break;
        ++p;
      } else if (*p == '\r') {
        p += p + 1 < end && p[1] == '\n' ? 2 : 1;
      } else if (*p == '\n') {
        ++p;
      } else {
        break;
      }
    }
    if (*q == '\0' && p == end) return m;
  }
  return 0;
}

// Removes every picture of the plug-in's own for other marks than `marks`;
// other pictures stay.
void RemoveOtherPictures(char* header, MarkBits marks) {
  for (char* f = FindFieldNamed(header, "X-Face:"); f != nullptr;) {
    char* end = EndOfField(f);
    const MarkBits own = OwnPicture(f, end);
    if (own != 0 && own != marks) {
      std::memmove(f, end, std::strlen(end) + 1);
      f = FindFieldNamed(f, "X-Face:");
    } else {
      f = FindFieldNamed(end, "X-Face:");
    }
  }
}

}  // namespace

MarkBits HeaderMarks(const char* header) {
  MarkBits marks = 0;
  if (header == nullptr) return marks;
  for (const OptionItem& o : OptionItems)
    if (Counts(header, o)) marks |= o.flag;
  return marks;
}

std::size_t EditHeaderForOption(char* header, uint32_t flags, char* added,
                                std::size_t size, std::size_t* place_r) {
  // Removals first, so that the place of the added lines, and the line
  // feed before them, are decided on the header as it is handed back. A
  // checked item loses its fields (unless it only adds); an unchecked one
  // loses the fields of its names that did not count, then adds its own.
  MarkBits adds = 0;
  for (int turn = 0; turn < kOptionItemCount; ++turn) {
    const OptionItem& o = InEditTurn(turn);
    if ((flags & o.flag) == 0) continue;
    const bool counts = Counts(header, o);
    if (!counts) adds |= o.flag;
    if (!counts || (flags & kAddOnlyBit) == 0)
      for (std::size_t i = 0; i < o.nameCount; ++i)
        RemoveFieldsOfName(header, o.names[i].name);
  }
  std::size_t length = 0;
  added[0] = '\0';
  *place_r = AddedTextPlace(header);
  if (adds == 0) return 0;
  StartOnALine(header, *place_r, added, size, &length);
  for (int turn = 0; turn < kOptionItemCount; ++turn) {
    const OptionItem& o = InEditTurn(turn);
    if ((adds & o.flag) == 0) continue;
    for (std::size_t i = 0; i < o.fieldCount; ++i)
      Append(added, size, &length, "%s %s\n", o.fields[i].name,
             o.fields[i].value);
  }
  return length;
}

namespace {

// A block that holds `header` and every text an edit can add behind it,
// the header copied in and edited there by `edit` (which writes the added
// text to its buffer); null without memory.
template <typename Edit>
HostText EditedCopy(const char* header, Edit edit) {
  const std::size_t length = std::strlen(header);
  // The edits only shorten the header, and the added text stays below
  // kAddedSize.
  HostText block(AllocateHostText(length + kAddedSize + 16));
  if (block == nullptr) return block;
  char* text = block.get();
  std::memcpy(text, header, length);
  char added[kAddedSize];
  std::size_t place = 0;
  const std::size_t n = edit(text, added, sizeof added, &place);
  // The trailing empty lines move up behind the added text. A removal
  // leaves the copy's old tail behind its new end: a NUL goes right after
  // the new one.
  const std::size_t edited = std::strlen(text);
  std::memmove(text + place + n, text + place, edited - place);
  std::memcpy(text + place, added, n);
  text[edited + n] = '\0';
  return block;
}

}  // namespace

HostText HeaderForOption(const char* header, uint32_t flags) {
  return EditedCopy(header, [flags](char* text, char* added, std::size_t size,
                                    std::size_t* place_r) {
    return EditHeaderForOption(text, flags, added, size, place_r);
  });
}

HostText HeaderForSending(const char* header) {
  return EditedCopy(header, [](char* text, char* added, std::size_t size,
                               std::size_t* place_r) {
    return EditHeaderForSending(text, added, size, place_r);
  });
}

std::size_t EditHeaderForSending(char* header, char* added, std::size_t size,
                                 std::size_t* place_r) {
  RemoveFieldsNamed(header, kSummaryName);
  const MarkBits marks = HeaderMarks(header);
  RemoveOtherPictures(header, marks);

  std::size_t length = 0;
  added[0] = '\0';
  *place_r = AddedTextPlace(header);
  StartOnALine(header, *place_r, added, size, &length);
  if (marks == 0) {
    Append(added, size, &length, "%s %s\n", kSummaryName, "No Option");
    return length;
  }
  const char* face = "";
  if (FindFieldNamed(header, "X-Face:") == nullptr) {
    Append(added, size, &length, "%s%s", kFaceTable[marks], "");
    face = "X-Face:";
  }
  char digit[2] = {static_cast<char>('0' + marks), '\0'};
  char value[16];
  std::snprintf(value, sizeof value, "%s%s", face, digit);
  Append(added, size, &length, "%s %s\n", kSummaryName, value);
  return length;
}

}  // namespace vmrn
