// The host address book the fuzz targets of the address rewriting look
// names up in: written once per process into the fuzz folder, with plain
// entries, entries in angle brackets behind a phrase, a Shift-JIS name, a
// group for TREE and nerolan domains for EXP. The addresses are also in the
// targets' seeds and dictionaries, so that mutated mails keep finding them.
#pragma once

#include <cstdio>
#include <string>

#include "fuzz/mail_check.h"
#include "plugin/settings.h"

namespace fuzz_mail {

inline constexpr char kHostBook[] =
    "Taro Yamada: <taro@example.co.jp>\r\n"
    "\x8e\x52\x93\x63 \x91\xbe\x98\x59: \"Yamada\" <yamada@example.co.jp>\r\n"
    "Jiro: jiro@example.com (work)\r\n"
    "Group Sales,Tokyo office\r\n"
    "Hanako: <hanako@sales.example.com>\r\n"
    "\x8d\xb2\x93\xa1: <sato@sales.example.com>\r\n"
    "End group\r\n"
    "Nerolan Desk: <desk@tokyo.nerolan.co.jp>\r\n"
    "Ichiro Suzuki: ichiro.suzuki@nerolan.jp\n";

// Writes the host book into the folder (once) and points the settings at
// it; `pluginBook` names the plug-in book (BOOKFILE) in the folder, or
// nothing when empty.
inline void UseBooks(const char* pluginBook) {
  static const bool written = [] {
    WriteBytes(Folder() + "address", kHostBook);
    return true;
  }();
  (void)written;
  std::snprintf(vmrn::PluginSettings.addressBookPath, vmrn::kPathSize, "%s",
                (Folder() + "address").c_str());
  std::snprintf(vmrn::PluginSettings.bookFile, vmrn::kPathSize, "%s",
                pluginBook[0] != '\0' ? (Folder() + pluginBook).c_str() : "");
}

// Every entry the plug-in appended ends in CR LF.
inline void CheckPluginBook(const char* pluginBook) {
  std::string path = Folder() + pluginBook;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return;
  std::fclose(f);
  std::string book = ReadBytes(path);
  for (std::size_t i = 0; i < book.size(); ++i)
    if (book[i] == '\n' && (i == 0 || book[i - 1] != '\r'))
      Fail("a plug-in book entry ends in a bare LF");
  Check(book.empty() || book.back() == '\n', "a plug-in book entry lacks its line end");
}

}  // namespace fuzz_mail
