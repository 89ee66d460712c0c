// Names in From, To and Cc as the rewriting writes them, and fields it
// cannot take whole, which it leaves as the mail has them.
#pragma once

#include <string>
#include <vector>

#include "tests/cases/header_cases.h"

namespace header_cases {

// Each row also expects a second run to change nothing, which catches quoting that would grow,
// such as a backslash escaped again on every pass.
inline std::vector<Case> NameCases() {
  const std::string marker = "X-Velmoran-Rariduzer-Plugin: Address\r\n";
  // This address has no display name, so the rewriting must change the line; a From that comes out
  // unchanged was therefore kept on purpose, not missed because the rewriting never ran.
  const std::string to = "To: bob@y.example\r\n";
  // With EXP=1 and no book, the name is made from the address: the local part bob gives Bob.
  const std::string toOut = "To: \"Bob\" <bob@y.example>\r\n";
  // A sender field of the mail's own beside a To line the rewriting names.
  auto sender = [&](const char* what, std::string from, std::string out) {
    return Case{what, kNamesWithExp, "", kStatus + from + to + kEnd,
                kStatus + out + toOut + marker + kEnd, true};
  };
  auto same = [&](const char* what, std::string from) {
    return sender(what, from, from);
  };
  // The book row is spelled out because it needs a book and settings without EXP: Taro can then
  // come only from the book entry, less its trailing \x83.
  return {
      same("a quoted pair of a quote stays one",
           "From: \"a\\\"b\" <a@x.example>\r\n"),
      same("a quoted pair of a backslash stays one",
           "From: \"Ta\\\\ro\" <a@x.example>\r\n"),
      same("a quoted string ending in a quoted backslash still ends",
           "From: \"abc\\\\\" <a@x.example>\r\n"),
      Case{"a lone lead byte at the end of a book's name is dropped", kNames,
           "Taro\x83: t@x.example\r\n",
           kStatus + "From: t@x.example\r\n" + kEnd,
           kStatus + "From: \"Taro\" <t@x.example>\r\n" + marker + kEnd, true},
      sender("a lone lead byte at the end of the mail's name is dropped",
             "From: \"Taro\x83\" <a@x.example>\r\n",
             "From: \"Taro\" <a@x.example>\r\n"),
      same("an encoded word goes without quotes",
           "From: =?ISO-2022-JP?B?GyRCOzNFRBsoQg==?= <a@x.example>\r\n"),
      sender("folded encoded words are joined by one space, without quotes",
             "From: =?ISO-2022-JP?B?GyRCOzM=?=\r\n"
             " =?ISO-2022-JP?B?GyRCRUQbKEI=?= <a@x.example>\r\n",
             "From: =?ISO-2022-JP?B?GyRCOzM=?= =?ISO-2022-JP?B?GyRCRUQbKEI=?= "
             "<a@x.example>\r\n"),
      same("raw ISO-2022-JP keeps its escapes",
           "From: \"\x1b$B;3ED\x1b(B\" <a@x.example>\r\n"),
      same("half-width katakana stay",
           "From: \"\xb6\xc0\xb6\xc5 Taro\" <a@x.example>\r\n"),
      // Read back, a single quote hugging a double quote is dropped: one
      // at either end of a name, or after a quoted quote, is a quoted pair.
      sender("a name from the address keeps its single quotes at its ends",
             "From: 'k'@x.example\r\n",
             "From: \"\\'k\\'\" <'k'@x.example>\r\n"),
      same("a quoted single quote at a name's end stays one",
           "From: \"\\'k\" <a@x.example>\r\n"),
      same("a single quote after a quoted quote stays",
           "From: \"a\\\"\\'b\" <a@x.example>\r\n"),
  };
}

// Names that every reader reads back: a field beside a sender the
// rewriting names, written anew with its name whole or kept as the mail
// has it; each run twice.
inline std::vector<Case> ReadBackCases() {
  const std::string marker = "X-Velmoran-Rariduzer-Plugin: Address\r\n";
  const std::string from = "From: bob@y.example\r\n";
  const std::string fromOut = "From: \"Bob\" <bob@y.example>\r\n";
  auto written = [&](const char* what, std::string field, std::string out) {
    return Case{what, kNamesWithExp, "", kStatus + from + field + kEnd,
                kStatus + fromOut + out + marker + kEnd, true};
  };
  auto kept = [&](const char* what, std::string field) {
    return written(what, field, field);
  };
  return {
      // Encoded words only of the form a phrase may hold.
      kept("quoted text between =? and ?= that no phrase holds stays quoted",
           "To: \"=?UTF-8?Q?Yamada,_Taro?=\" <t@x.example>\r\n"),
      kept("unquoted, such text split at its comma keeps the field",
           "To: =?UTF-8?Q?Yamada,_Taro?= <t@x.example>\r\n"),
      written("a quoted pair in such quoted text stays one",
              "To: \"=?UTF-8?Q?a\\\"b?=\" <t@x.example>, c@z.example\r\n",
              "To: \"=?UTF-8?Q?a\\\"b?=\" <t@x.example>,\r\n\t \"C\" <c@z.example>\r\n"),
      kept("unquoted, such text with a dot in Q keeps the field",
           "To: =?UTF-8?Q?J._Smith?= <t@x.example>\r\n"),
      // UTF-8 names are not Shift-JIS text: kept.
      kept("a UTF-8 name whose Shift-JIS reading drops an A0",
           "To: \"\xe5\x8a\xa0\xe8\x97\xa4\" <a@x.example>\r\n"),
      kept("a UTF-8 name whose Shift-JIS reading has lone lead bytes",
           "To: \"\xe3\x81\x82 \xe3\x81\x84\" <a@x.example>\r\n"),
      kept("a UTF-8 name ending in what reads as a lone lead byte",
           "To: \"\xe3\x81\x82\" <a@x.example>\r\n"),
      kept("a UTF-8 comment after a bare address",
           "To: a@x.example (\xe3\x81\x82)\r\n"),
      written("half-width katakana that are also UTF-8 stay Shift-JIS",
              "To: \xd5\xb7 <y@x.example>\r\n", "To: \"\xd5\xb7\" <y@x.example>\r\n"),
      // No byte of the mail's name is lost.
      kept("a lone lead byte inside a name", "To: \"Ta\x83 ro\" <a@x.example>\r\n"),
      kept("a control byte in a name", "To: \"Ta\x01ro\" <a@x.example>\r\n"),
      kept("an 8-bit byte that is no character", "To: \"Ta\xffro\" <a@x.example>\r\n"),
      kept("a name of nothing but such a byte", "To: \"\x80\" <a@x.example>\r\n"),
      // A comment is a name only after a bare address, last in it.
      kept("a comment after a quoted name", "To: \"Taro\" (Sales) <t@x.example>\r\n"),
      kept("a comment between a quoted name and the bracket",
           "To: \"Taro\"(c)<a@x.example>\r\n"),
      kept("a comment after words and a quoted word",
           "To: Taro \"Y\" (c) <a@x.example>\r\n"),
      kept("a comment after an encoded word",
           "To: =?UTF-8?B?5bGx55Sw?= (Sales) <t@x.example>\r\n"),
      kept("a comment before a bare address", "To: (c) a@x.example\r\n"),
      written("the comment after a bare address is its name",
              "To: t@x.example (Sales)\r\n", "To: \"Sales\" <t@x.example>\r\n"),
      // Raw ISO-2022-JP: each escape that opens a run.
      kept("JIS X 0201 katakana keep their escapes",
           "To: \"\x1b(I6\x1b(B\" <a@x.example>\r\n"),
      kept("JIS X 0212 keeps its escapes", "To: \"\x1b$(D;3\x1b(B\" <a@x.example>\r\n"),
      written("the bracket of a katakana escape opens no comment",
              "To: \x1b(I6\x1b(B <a@x.example>\r\n",
              "To: \"\x1b(I6\x1b(B\" <a@x.example>\r\n"),
      // What the writer would write reads back whole, or the field is kept.
      Case{"a quoted pair of a byte that names leave out keeps the field", kNamesWithExp,
           "", kStatus + "To:?,\\\xff<o>\r\n" + kEnd, kStatus + "To:?,\\\xff<o>\r\n" + kEnd,
           true},
      Case{"a book's name loses what names leave out", kNames,
           "Ta\x01ro\xff: t@x.example\r\n", kStatus + "To: t@x.example\r\n" + kEnd,
           kStatus + "To: \"Taro\" <t@x.example>\r\n" + marker + kEnd, true},
  };
}

// The roles are swapped from NameCases: From is the line that gains a name, and the To or Cc under
// test must come out byte for byte.
inline std::vector<Case> KeptFieldCases() {
  const std::string marker = "X-Velmoran-Rariduzer-Plugin: Address\r\n";
  const std::string from = "From: bob@y.example\r\n";
  const std::string fromOut = "From: \"Bob\" <bob@y.example>\r\n";
  auto kept = [&](const char* what, std::string field) {
    return Case{what, kNamesWithExp, "", kStatus + from + field + kEnd,
                kStatus + fromOut + field + marker + kEnd, true};
  };
  return {
      kept("a quoted local part", "To: <\"john doe\"@x.example>\r\n"),
      kept("a comment after an angle address", "Cc: \"C\" <c@x.example> (Taro)\r\n"),
      kept("a semicolon between addresses", "To: a@x.example; b@x.example\r\n"),
      kept("an 8-bit address", "To: <t\x83" "Aro@x.example>\r\n"),
      kept("no address at all", "To: ,\r\n"),
      kept("a comment in the display name", "Cc: Taro (Sales) <t@x.example>\r\n"),
      kept("a kept field keeps its continuation lines",
           "To: a@x.example,\r\n  <\"b c\"@x.example>\r\n"),
      Case{"a field the parser takes whole is rewritten as before", kNamesWithExp, "",
           kStatus + from + "To: \"A\" <a@x.example>, b@y.example\r\n" + kEnd,
           kStatus + fromOut + "To: \"A\" <a@x.example>,\r\n\t \"B\" <b@y.example>\r\n" +
               marker + kEnd,
           true},
  };
}

}  // namespace header_cases
