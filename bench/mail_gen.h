// Generated mail for the benchmarks: a gateway-like header and a body of
// plain 76-character lines, to a given size, with CR LF line ends.
#pragma once

#include <cstdio>
#include <string>

inline bool WriteGeneratedMail(const std::string& path, unsigned long long size) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  std::string header =
      "X-ALMail-Status: AAA\r\n"
      "Return-Path: <taro.yamada@mail.velmoran.example.co.jp>\r\n"
      "Message-ID: <20261220.0001@mail.velmoran.example.co.jp>\r\n"
      "From: taro.yamada@mail.velmoran.example.co.jp\r\n"
      "To: \"Hanako Sato\" <hanako.sato@velmoran.example.co.jp>\r\n"
      "Subject: benchmark mail\r\n"
      "Date: Sun, 20 Dec 2026 10:00:00 +0900\r\n"
      "MIME-Version: 1.0\r\n"
      "Content-Type: text/plain; charset=ISO-2022-JP\r\n"
      "\r\n";
  std::fwrite(header.data(), 1, header.size(), f);
  unsigned long long written = header.size();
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
