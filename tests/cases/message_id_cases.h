// Message-IDs as the repair leaves them: the identifier is the one right
// after the field name, running from its "<" to its ">"; the rest of the
// field stays as the mail has it, and a repaired field needs no more
// repair.
#pragma once

#include <string>
#include <vector>

#include "tests/cases/header_cases.h"

namespace header_cases {

inline std::vector<Case> MessageIdCases() {
  const std::string marker = "X-Velmoran-Rariduzer-Plugin: Message-Id\r\n";
  auto repaired = [&](const char* what, std::string field, std::string out) {
    return Case{what, kIdsOnly, "", kStatus + field + kEnd,
                kStatus + out + marker + kEnd, true};
  };
  return {
      repaired("a second identifier after a blank is not the one repaired",
               "Message-ID:<a b@x> <c>\r\n", "Message-ID:<ab@x> <c>\r\n"),
      repaired("a folded identifier is joined, a reference after it stays",
               "Message-ID:<a\r\n b@x.example>\r\n <ref>\r\n",
               "Message-ID:<ab@x.example>\r\n <ref>\r\n"),
      repaired("a quote of an identifier quoted at MHS is a quoted pair",
               "Message-ID: <a\"b>\r\n", "Message-ID: <\"a\\\"b\"@MHS>\r\n"),
      // The mail of the other cases: a sender and the field.
      repaired("a second identifier after the one repaired stays",
               "From: bob@y.example\r\nMessage-ID: <abc> <def>\r\n",
               "From: bob@y.example\r\nMessage-ID: <\"abc\"@MHS> <def>\r\n"),
      repaired("a comment after the identifier repaired stays",
               "From: bob@y.example\r\nMessage-ID: <a> (comment)\r\n",
               "From: bob@y.example\r\nMessage-ID: <\"a\"@MHS> (comment)\r\n"),
      repaired("continuation lines after the identifier repaired stay",
               "From: bob@y.example\r\nMessage-ID: <a>\r\n (comment)\r\n <b>\r\n",
               "From: bob@y.example\r\nMessage-ID: <\"a\"@MHS>\r\n (comment)\r\n <b>\r\n"),
  };
}

}  // namespace header_cases
