// Names from the AL-Mail32 book as whole mails get them: groups with TREE,
// the CONVERT alias, the book's last line and lines that only look like
// group lines.
#pragma once

#include <string>
#include <vector>

#include "tests/cases/header_cases.h"

namespace header_cases {

inline const char* const kNamesWithTree =
    "DELETE=0\r\nMARK=0\r\nADRCNV=1\r\nTREE=1\r\n";
inline const char* const kNamesWithAlias =
    "DELETE=0\r\nMARK=0\r\nADRCNV=1\r\nCONVERT=gw.example.co.jp,example.co.jp\r\n";

inline std::vector<Case> BookCases() {
  const std::string marker = "X-Velmoran-Rariduzer-Plugin: Address\r\n";
  // A sender without a name of its own, named `name` by the book.
  auto named = [&](const char* what, const char* settings, std::string book,
                   std::string address, std::string name) {
    return Case{what, settings, book, kStatus + "From: " + address + "\r\n" + kEnd,
                kStatus + "From: \"" + name + "\" <" + address + ">\r\n" + marker + kEnd,
                true};
  };
  // 営業部, 鈴木 京子, ｽｽﾞｷ (half-width), 花子, 小林 in Shift-JIS.
  const std::string sales = "\x89\x63\x8b\xc6\x95\x94";
  const std::string suzuki = "\x97\xe9\x96\xd8\x20\x8b\x9e\x8e\x71";
  const std::string halfWidth = "\xbd\xbd\xde\xb7";
  const std::string hanako = "\x89\xd4\x8e\x71";
  const std::string kobayashi = "\x8f\xac\x97\xd1";
  const std::string group = "Group " + sales + "\r\n"
                            "first: <first@example.jp>\r\n" +
                            suzuki + ": <suzuki@example.jp>\r\n"
                            "abc: <abc@example.jp>\r\n" +
                            halfWidth + ": <hw@example.jp>\r\n"
                            "End group\r\n";
  const std::string alias = hanako + ": <hanako@example.co.jp>\r\n";
  return {
      // TREE: an ASCII-named entry of a group takes the group's name,
      // wherever it stands; any other entry keeps its own.
      named("TREE: the group's first entry", kNamesWithTree, group, "first@example.jp",
            sales),
      named("TREE: an entry after a double-byte-named one gets the group's name",
            kNamesWithTree, group, "abc@example.jp", sales),
      named("TREE: a double-byte-named entry keeps its own", kNamesWithTree, group,
            "suzuki@example.jp", suzuki),
      named("TREE: a half-width katakana entry keeps its own", kNamesWithTree, group,
            "hw@example.jp", halfWidth),
      named("TREE off: every entry its own name", kNames, group, "abc@example.jp",
            "abc"),
      // CONVERT: the book is asked for the address as the mail writes it,
      // then for its aliased form; the mail keeps its own address.
      named("CONVERT: found as it is", kNamesWithAlias,
            hanako + ": <hanako@gw.example.co.jp>\r\n", "hanako@gw.example.co.jp", hanako),
      named("CONVERT: found by its alias", kNamesWithAlias, alias,
            "hanako@gw.example.co.jp", hanako),
      named("CONVERT: neither", kNamesWithAlias, alias, "taro@gw.example.co.jp", "TARO"),
      // The end of the book ends an address as a line end does.
      named("last line bare, without a line end", kNames,
            "A: <a@example.jp>\r\n" + kobayashi + ": k@example.jp", "k@example.jp",
            kobayashi),
      named("last line in angle brackets, without a line end", kNames,
            "A: <a@example.jp>\r\n" + kobayashi + ": <k@example.jp>", "k@example.jp",
            kobayashi),
      named("last line bare, with its line end", kNames,
            "A: <a@example.jp>\r\n" + kobayashi + ": k@example.jp\r\n", "k@example.jp",
            kobayashi),
      named("last line in angle brackets, with its line end", kNames,
            "A: <a@example.jp>\r\n" + kobayashi + ": <k@example.jp>\r\n", "k@example.jp",
            kobayashi),
      // "Group" elsewhere than as a line's first word starts no group.
      named("an entry named Sales Group", kNamesWithTree,
            "Sales Group: <sales@x.example>\r\nabc: <abc@x.example>\r\n", "sales@x.example",
            "Sales Group"),
      named("an entry named Sales Group names no entry after it", kNamesWithTree,
            "Sales Group: <sales@x.example>\r\nabc: <abc@x.example>\r\n", "abc@x.example",
            "abc"),
  };
}

}  // namespace header_cases
