// A From, To or Cc field read into its list of elements: which elements,
// with which names and commas, and why a field must go as the mail has it.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "address/parsed_field.h"
#include "mail/line_io.h"

using namespace vmrn;

namespace {

// The elements as "address|name|named|comma" each, the field read from a
// copy in an exact-size heap buffer (no terminator after it).
struct Reading {
  std::vector<std::string> elements;
  std::optional<KeptReason> kept;
};
Reading Read(const std::string& field) {
  std::vector<char> bytes(field.begin(), field.end());
  ParsedField parsed;
  Reading r;
  r.kept = parsed.Read(bytes.data(), bytes.size());
  for (std::size_t i = 0; i < parsed.size(); ++i) {
    const AddressElement e = parsed[i];
    r.elements.push_back(std::string(e.address) + "|" + e.name + "|" +
                         (e.named ? "named" : "-") + "|" + (e.comma ? "," : ""));
  }
  return r;
}

using Elements = std::vector<std::string>;

TEST(ParsedField, ElementsOfAFieldThatMayBeWrittenAnew) {
  struct Row {
    const char* what;
    std::string field;
    Elements elements;
  } rows[] = {
      {"one bare address", "To: a@x.jp\n", {"a@x.jp||-|"}},
      {"a list on one line: each but the last with its comma",
       "To: a@x.jp, \"B\" <b@x.jp>, c@x.jp (Cee)\n",
       {"a@x.jp||-|,", "b@x.jp|B|named|,", "c@x.jp|Cee|named|"}},
      {"a line ending in a comma keeps it on its last element",
       "To: a@x.jp,\n b@x.jp\n", {"a@x.jp||-|,", "b@x.jp||-|"}},
      {"an incomplete line joined with the next",
       "To: \"Taro\n Yamada\" <t@x.jp>\n", {"t@x.jp|Taro Yamada|named|"}},
      {"a line of blanks goes", "To: a@x.jp\n   \n", {"a@x.jp||-|"}},
      {"a name of punctuation only is no name", "To: \"---\" <p@x.jp>\n",
       {"p@x.jp|---|-|"}},
      {"CR LF read as the mail has it", "To: a@x.jp,\r\n b@x.jp\r\n",
       {"a@x.jp||-|,", "b@x.jp||-|"}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    const Reading got = Read(r.field);
    EXPECT_FALSE(got.kept.has_value());
    EXPECT_EQ(got.elements, r.elements);
  }
}

TEST(ParsedField, WhyAFieldGoesAsTheMailHasIt) {
  struct Row {
    const char* what;
    std::string field;
    KeptReason kept;
  } rows[] = {
      {"a group", "To: team: a@x.jp; b@x.jp\n", KeptReason::kNoList},
      {"an address that cannot go between brackets", "To: <\"a b\"@x.jp>\n",
       KeptReason::kNotWhole},
      {"a comment after an angle address reads as more", "To: T <t@x.jp> (sales)\n",
       KeptReason::kNameOtherwise},
      {"an element of a comment alone, which the standard reading passes over",
       "To: a@x.jp, (Comment)\n", KeptReason::kReadOtherwise},
      {"a last line that never completes", "To: Taro\n", KeptReason::kUnended},
      {"joined lines past the line buffer",
       "To: T" + std::string(3000, 'a') + "\n " + std::string(3000, 'b') + "\n",
       KeptReason::kTooLong},
      {"a name with a byte names leave out", "To: \"Ta\x01ro\" <t@x.jp>\n",
       KeptReason::kNameOtherwise},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    EXPECT_EQ(Read(r.field).kept, std::optional<KeptReason>(r.kept));
  }
}

// The first element that disagrees with the standard reading decides, even
// when the reading stopped later for another reason; the list holds what
// was read before it stopped.
TEST(ParsedField, TheFirstDisagreementDecides) {
  const Reading r = Read("To: a@x.jp, T <t@x.jp> (c),\n Unended\n");
  EXPECT_EQ(r.kept, std::optional<KeptReason>(KeptReason::kNameOtherwise));
  EXPECT_EQ(r.elements, (Elements{"a@x.jp||-|,", "t@x.jp|T|named|,", "|c|named|,"}));
  // Read again, the list is the new field's only.
  ParsedField parsed;
  const std::string two = "To: a@x.jp, b@x.jp\n", one = "Cc: c@x.jp\n";
  EXPECT_FALSE(parsed.Read(two.data(), two.size()).has_value());
  EXPECT_FALSE(parsed.Read(one.data(), one.size()).has_value());
  ASSERT_EQ(parsed.size(), 1u);
  EXPECT_STREQ(parsed[0].address, "c@x.jp");
}

}  // namespace
