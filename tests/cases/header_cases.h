// Whole mails through the received-mail pipeline, bytes in and bytes out,
// for the header fields that other mail readers read back. One table, run
// twice: natively and in the Windows unit binary through RecFilter
// (tests/unit/header_cases_test.cpp), and through the real DLL in the test
// host under Wine (tests/host/header_cases_test.cpp).
#pragma once

#include <string>
#include <vector>

namespace header_cases {

struct Case {
  const char* what;
  const char* settings;  // lines of section [VMRN], each ended by CR LF
  std::string book;      // the AL-Mail32 book beside Mailbox.ini; empty: none
  std::string mail;      // CR LF on disk
  std::string expected;  // after one run
  bool twice = false;    // a second run leaves `expected` as it is
};

// The settings the tables use.
inline const char* const kNamesWithExp =  // W
    "DELETE=0\r\nMARK=0\r\nADRCNV=1\r\nEXP=1\r\n";
inline const char* const kNames =  // R
    "DELETE=0\r\nMARK=0\r\nADRCNV=1\r\n";
inline const char* const kAttachments =  // D
    "DELETE=1\r\nMARK=0\r\nADRCNV=0\r\n";
inline const char* const kIdsOnly =  // M
    "DELETE=0\r\nMARK=0\r\nADRCNV=0\r\n";

inline const std::string kStatus = "X-ALMail-Status: AAAA\r\n";
inline const std::string kEnd = "\r\nbody\r\n";

}  // namespace header_cases
