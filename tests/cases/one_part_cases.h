// A gateway mail left with one part: the mail header without its multipart
// field, then every line of the part after its delimiter, its own header
// lines first; the part's Content-Transfer-Encoding takes the place of the
// mail's own.
#pragma once

#include <string>
#include <vector>

#include "tests/cases/header_cases.h"

namespace header_cases {

inline std::vector<Case> OnePartCases() {
  const std::string single = "X-ALMail-Status: AABA\r\n";
  const std::string marker = "X-Velmoran-Rariduzer-Plugin: RTF\r\n";
  const std::string multipart =
      "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"gw\"\r\n";
  const std::string rtf =
      "--gw\r\nContent-Type: application/rtf;\r\n\tname=\"RFB1.rtf\"\r\n"
      "Content-Transfer-Encoding: base64\r\n\r\ne1xydGYx\r\n";
  const std::string htm =
      "--gw\r\nContent-Type: text/html;\r\n\tname=\"U0000001.HTM\"\r\n"
      "Content-Transfer-Encoding: base64\r\n\r\nPGh0bWw+\r\n";
  const std::string close = "--gw--\r\n";
  // A mail with the part's lines after its delimiter, then an RTF part;
  // `left` is a field of the mail header, after its multipart field, that
  // the one-part mail leaves out.
  auto onePart = [&](const char* what, std::string part, std::string left = "") {
    return Case{what, kAttachments, "",
                kStatus + multipart + left + "\r\n--gw\r\n" + part + rtf + close,
                single + "MIME-Version: 1.0\r\n" + marker + part, true};
  };
  return {
      onePart("the kept part's folded Content-Type is kept whole",
              "Content-Type: text/plain;\r\n\tcharset=\"ISO-2022-JP\"\r\n"
              "Content-Transfer-Encoding: 7bit\r\n" + kEnd),
      Case{"the gateway's own layout keeps its charset", kAttachments, "",
           kStatus +
               "Return-Path: <taro.yamada@velmoran.example.jp>\r\n"
               "Message-ID: <20261220103000.0001>\r\n"
               "From: taro.yamada@velmoran.example.jp\r\n"
               "Subject: weekly report\r\n" + multipart +
               "\r\nThis is a multi-part message in MIME format.\r\n\r\n"
               "--gw\r\nContent-Type: text/plain; charset=\"ISO-2022-JP\"\r\n"
               "Content-Transfer-Encoding: 7bit\r\n\r\n"
               "Hello, here is the weekly report.\r\n\r\n" +
               rtf + htm + close,
           single +
               "Return-Path: <taro.yamada@velmoran.example.jp>\r\n"
               "Message-ID: <\"20261220103000.0001\"@MHS>\r\n"
               "From: taro.yamada@velmoran.example.jp\r\n"
               "Subject: weekly report\r\nMIME-Version: 1.0\r\n"
               "X-Velmoran-Rariduzer-Plugin: Message-Id / RTF\r\n"
               "Content-Type: text/plain; charset=\"ISO-2022-JP\"\r\n"
               "Content-Transfer-Encoding: 7bit\r\n\r\n"
               "Hello, here is the weekly report.\r\n\r\n",
           true},
      onePart("a kept part without a header keeps its empty line and body",
              "\r\nline1\r\nline2\r\n"),
      onePart("an encoding before the part's Content-Type is kept",
              "Content-Transfer-Encoding: base64\r\n"
              "Content-Type: text/plain; charset=Shift_JIS\r\n\r\nSGVsbG8=\r\n"),
      onePart("the part's own encoding takes the place of the mail's",
              "Content-Type: text/plain; charset=Shift_JIS\r\n"
              "Content-Transfer-Encoding: base64\r\n\r\nSGVsbG8=\r\n",
              "Content-Transfer-Encoding: 7bit\r\n"),
  };
}

}  // namespace header_cases
