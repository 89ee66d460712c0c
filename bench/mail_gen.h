// Generated mail for the benchmarks: a gateway-like header and a body of
// plain 76-character lines, to a given size, with CR LF line ends.
//   unchanged  no filter changes it;
//   rewritten  Message-ID repair, marks and sender name change it;
//   repair     only its Message-ID changes (it lacks its domain);
//   gateway    nearly all of it is an "RFB1.rtf" part that goes;
//   every      every filter changes it, and nearly all of it stays.
#pragma once

#include <cstdio>
#include <string>

// The header of a mail that no filter changes: a Message-ID with a domain,
// no marks, names on every address line.
inline const char kUnchangedHeader[] =
    "X-ALMail-Status: AAA\r\n"
    "Return-Path: <taro.yamada@mail.velmoran.example.co.jp>\r\n"
    "Message-ID: <20261220.0001@mail.velmoran.example.co.jp>\r\n"
    "From: \"Taro Yamada\" <taro.yamada@mail.velmoran.example.co.jp>\r\n"
    "To: \"Hanako Sato\" <hanako.sato@velmoran.example.co.jp>\r\n"
    "Subject: benchmark mail\r\n"
    "Date: Sun, 20 Dec 2026 10:00:00 +0900\r\n"
    "MIME-Version: 1.0\r\n"
    "Content-Type: text/plain; charset=ISO-2022-JP\r\n"
    "\r\n";

// The header of a mail that three passes rewrite: the Message-ID lacks its
// domain, the importance is high, the sender has no name.
inline const char kRewrittenHeader[] =
    "X-ALMail-Status: AAA\r\n"
    "Return-Path: <taro.yamada@mail.velmoran.example.co.jp>\r\n"
    "Message-ID: <20261220.0001>\r\n"
    "From: taro.yamada@mail.velmoran.example.co.jp\r\n"
    "To: \"Hanako Sato\" <hanako.sato@velmoran.example.co.jp>\r\n"
    "Subject: benchmark mail\r\n"
    "Importance: High\r\n"
    "MIME-Version: 1.0\r\n"
    "Content-Type: text/plain; charset=ISO-2022-JP\r\n"
    "\r\n";

// The header of a mail whose only change is the repair of its Message-ID,
// which lacks its domain; the rest as in the unchanged mail.
inline const char kRepairHeader[] =
    "X-ALMail-Status: AAA\r\n"
    "Return-Path: <taro.yamada@mail.velmoran.example.co.jp>\r\n"
    "Message-ID: <20261220.0001>\r\n"
    "From: \"Taro Yamada\" <taro.yamada@mail.velmoran.example.co.jp>\r\n"
    "To: \"Hanako Sato\" <hanako.sato@velmoran.example.co.jp>\r\n"
    "Subject: benchmark mail\r\n"
    "Date: Sun, 20 Dec 2026 10:00:00 +0900\r\n"
    "MIME-Version: 1.0\r\n"
    "Content-Type: text/plain; charset=ISO-2022-JP\r\n"
    "\r\n";

// `header` and then a body of plain lines to `size` bytes.
inline bool WriteGeneratedMail(const std::string& path, unsigned long long size,
                               const char* header = kUnchangedHeader) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  std::string head = header;
  std::fwrite(head.data(), 1, head.size(), f);
  unsigned long long written = head.size();
  std::string line(76, 'x');
  line += "\r\n";
  for (unsigned i = 0; written < size; ++i) {
    line[i % 76] = static_cast<char>('a' + i % 26);
    unsigned long long n = size - written < line.size() ? size - written : line.size();
    std::fwrite(line.data(), 1, n, f);
    written += n;
  }
  return std::fclose(f) == 0;
}

// A gateway mail of about `size` bytes: a short text part, an "RFB1.rtf"
// part holding nearly all of the size in base64 lines, and an HTML part.
inline bool WriteGatewayMail(const std::string& path, unsigned long long size) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  std::string head =
      "X-ALMail-Status: AAA\r\n"
      "Message-ID: <20261220.0002@mail.velmoran.example.co.jp>\r\n"
      "From: \"Taro Yamada\" <taro.yamada@mail.velmoran.example.co.jp>\r\n"
      "Subject: gateway benchmark mail\r\n"
      "MIME-Version: 1.0\r\n"
      "Content-Type: multipart/mixed; boundary=\"=_gw_bench\"\r\n"
      "\r\n"
      "--=_gw_bench\r\n"
      "Content-Type: text/plain; charset=ISO-2022-JP\r\n"
      "Content-Transfer-Encoding: 7bit\r\n\r\nHello.\r\n\r\n"
      "--=_gw_bench\r\n"
      "Content-Type: application/rtf;\r\n\tname=\"RFB1.rtf\"\r\n"
      "Content-Transfer-Encoding: base64\r\n\r\n";
  std::string tail =
      "\r\n--=_gw_bench\r\n"
      "Content-Type: text/html;\r\n\tname=\"U0000001.HTM\"\r\n"
      "Content-Transfer-Encoding: base64\r\n\r\nPGh0bWw+\r\n\r\n"
      "--=_gw_bench--\r\n";
  std::fwrite(head.data(), 1, head.size(), f);
  unsigned long long written = head.size() + tail.size();
  std::string line(76, 'Q');
  line += "\r\n";
  for (unsigned i = 0; written + line.size() <= size; ++i) {
    line[i % 76] = static_cast<char>('A' + i % 26);
    std::fwrite(line.data(), 1, line.size(), f);
    written += line.size();
  }
  std::fwrite(tail.data(), 1, tail.size(), f);
  return std::fclose(f) == 0;
}

// A mail that every filter changes, of exactly `size` bytes (or its frame's
// size, about 900 bytes, when that is more): the Message-ID lacks its domain
// (Message-Id), the importance is high (Face), the sender is a bare address
// (Address), and the body is a gateway's multipart/mixed with a text part
// that holds nearly all of the size and a small "RFB1.rtf" part (RTF). The
// RTF part goes, and with one part left so does the multipart frame: nearly
// every byte of the mail is written once, to its new place.
inline bool WriteEveryFilterMail(const std::string& path, unsigned long long size) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  std::string head =
      "X-ALMail-Status: AAA\r\n"
      "Return-Path: <taro.yamada@mail.velmoran.example.co.jp>\r\n"
      "Message-ID: <20261220.0001>\r\n"
      "From: taro.yamada@mail.velmoran.example.co.jp\r\n"
      "To: \"Hanako Sato\" <hanako.sato@velmoran.example.co.jp>\r\n"
      "Subject: benchmark mail every filter changes\r\n"
      "Date: Sun, 20 Dec 2026 10:00:00 +0900\r\n"
      "Importance: High\r\n"
      "MIME-Version: 1.0\r\n"
      "Content-Type: multipart/mixed; boundary=\"=_gw_bench\"\r\n"
      "\r\n"
      "--=_gw_bench\r\n"
      "Content-Type: text/plain; charset=ISO-2022-JP\r\n"
      "Content-Transfer-Encoding: 7bit\r\n\r\n";
  std::string tail =
      "\r\n--=_gw_bench\r\n"
      "Content-Type: application/rtf;\r\n\tname=\"RFB1.rtf\"\r\n"
      "Content-Transfer-Encoding: base64\r\n\r\n"
      "e1xydGYxXGFuc2lcYW5zaWNwZzkzMlxkZWZmMFxkZWZsYW5nMTAzM1xkZWZsYW5nZmUxMDQx\r\n"
      "e1xmb250dGJse1xmMFxmbmlsXGZjaGFyc2V0MTI4IFxcJzgyXFwnNmNcXCc4MlxcJzcyIFxc\r\n"
      "JzgyXFwnNjZcXCc4M1xcJzViXFwnODNcXCc1Ylxcjzg3O319XHZpZXdraW5kNFx1YzFccGFy\r\n"
      "ZFxmMFxmczE4IEhlbGxvLlxwYXINCn0NCg==\r\n"
      "\r\n--=_gw_bench--\r\n";
  std::fwrite(head.data(), 1, head.size(), f);
  unsigned long long written = head.size() + tail.size();
  std::string line(76, 'x');
  line += "\r\n";
  for (unsigned i = 0; written + line.size() <= size; ++i) {
    line[i % 76] = static_cast<char>('a' + i % 26);
    std::fwrite(line.data(), 1, line.size(), f);
    written += line.size();
  }
  if (written + 2 <= size) {
    // A shorter last line makes the size exact.
    std::string last(size - written - 2, 'z');
    last += "\r\n";
    std::fwrite(last.data(), 1, last.size(), f);
  }
  std::fwrite(tail.data(), 1, tail.size(), f);
  return std::fclose(f) == 0;
}
