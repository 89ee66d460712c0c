// One From, To or Cc field as the rewriting reads it: the list of its
// elements (each address with the display name the mail gives it and
// whether a comma follows it), read once, and whether the field may be
// written anew or must go as the mail has it, and why. Both passes of the
// rewriting (gathering the addresses for the directory, writing the
// field) read this list; nothing of it lives between two lines.
#pragma once

#include <cstddef>
#include <optional>

#include "address/address_parser.h"
#include "address/address_report.h"
#include "platform/growing_buffer.h"

namespace vmrn {

// One element of a field. Its texts belong to the ParsedField that gave it
// and stay as long as that field is not read again.
struct AddressElement {
  const char* address;  // without angle brackets
  const char* name;     // the display name as the mail has it, trailing
                        // whitespace cut; "" when it has none
  bool named;           // the name holds more than ASCII punctuation
                        // (IsUsableName): the mail names the address
  bool comma;           // the list goes on after it
  NameBytes nameBytes;  // what the reading of the name left out of it
};

class ParsedField {
 public:
  ParsedField() = default;
  ParsedField(const ParsedField&) = delete;
  ParsedField& operator=(const ParsedField&) = delete;

  // Reads field[0, n): its first line (with the label) and its
  // continuation lines, each with its line feed. Each line is cut of its
  // trailing whitespace and joined with the lines after it until it is
  // complete (it ends in ")", ">", "," or, with an "@" in it, a letter;
  // read by Shift-JIS characters), then parsed element by element
  // (ParseAddressField; the rest of a list is read as the next line); a
  // line of blanks only goes. The field may be written anew only when the
  // reading of a standard reader (ListedAddresses) finds the same
  // addresses, whole (IsWholeAddress), in the same order, and no name that
  // reader would read otherwise or that is not read and written back with
  // every byte (NameBytes, LeaveOutUnread). Returns nothing then; else why
  // the field goes as the mail has it: also kUnended for a last line that
  // never completes, kTooLong for joined lines that pass kLineSize, and
  // kNoMemory when the list cannot be held. The field is not kept: only
  // read here.
  std::optional<KeptReason> Read(const char* field, std::size_t n);

  // The elements read, in their order (after a field kept, those read
  // before the reading stopped).
  std::size_t size() const { return entries_.size(); }
  AddressElement operator[](std::size_t i) const;

 private:
  enum class WalkEnd { kDone, kUnended, kTooLong, kNoMemory };
  struct Entry {
    std::size_t address, name;  // offsets into texts_
    bool named, comma;
    NameBytes nameBytes;
  };

  WalkEnd Walk(const char* field, std::size_t n);
  bool Add(const char* address, const char* name, bool named, bool comma,
           NameBytes nameBytes);
  std::optional<KeptReason> Check(const char* field, std::size_t n, WalkEnd end);

  GrowingBuffer<Entry> entries_{8};
  GrowingBuffer<char> texts_{256};  // each address and name, NUL-ended
};

}  // namespace vmrn
