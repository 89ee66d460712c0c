// The send window as a user works it: a header text, the option items chosen
// and the sends, in order, and the header handed back in the end with the
// items' checks. Run natively on the header edits and through the real DLL
// in the test host.
#pragma once

#include <string>
#include <vector>

#include "mail/face_table.h"

namespace send_cases {

inline const std::string kOpt = "X-Velmoran-Rariduzer-Plugin-Opt: ";

// Steps: 'U' urgent priority, 'P' private, 'I' high importance (each
// chosen in the checked menu), 'S' the send.
struct Case {
  const char* what;
  std::string header;
  const char* steps;
  std::string after;
  bool checked[3];  // urgent, private, importance, on the header after
};

inline std::string Face(unsigned marks) { return vmrn::kFaceTable[marks]; }

inline std::vector<Case> Cases() {
  const std::string urgent = "Priority: urgent\nX-Priority: 1\nX-MSMail-Priority: High\n";
  return {
      // Text that does not end in a line end gets one before the added lines.
      {"no line end at the end, private", "From: a@b\r\nSubject: s", "P",
       "From: a@b\r\nSubject: s\nSensitivity: Private\n", {false, true, false}},
      {"that item chosen again removes it", "From: a@b\r\nSubject: s", "PP",
       "From: a@b\r\nSubject: s\n", {false, false, false}},
      {"no line end at the end, sent", "From: a@b\nSubject: s", "S",
       "From: a@b\nSubject: s\n" + kOpt + "No Option\n", {false, false, false}},
      {"no line end, urgent then sent", "From: a@b\nSubject: s", "US",
       "From: a@b\nSubject: s\n" + urgent + Face(1) + kOpt + "X-Face:1\n",
       {true, false, false}},
      // A field name counts only where it names a field.
      {"a name inside a Subject is no field", "From: a@b\nSubject: Re: Priority: list\n", "S",
       "From: a@b\nSubject: Re: Priority: list\n" + kOpt + "No Option\n",
       {false, false, false}},
      {"a name inside a Subject, item chosen: added", "Subject: Re: Priority: list\n", "U",
       "Subject: Re: Priority: list\n" + urgent, {true, false, false}},
      {"a name on a continuation line is no field",
       "Subject: a\n Sensitivity: Private\n", "P",
       "Subject: a\n Sensitivity: Private\nSensitivity: Private\n", {false, true, false}},
      {"X-Priority and X-MSMail-Priority still count, all removed",
       "X-Priority: 1\nFrom: a\nX-MSMail-Priority: High\n", "U", "From: a\n",
       {false, false, false}},
      // A queued mail edited and sent again.
      {"private sent, unchecked, sent again", "From: a@b\n", "PSPS",
       "From: a@b\n" + kOpt + "No Option\n", {false, false, false}},
      {"private sent, importance added, sent again", "From: a@b\n", "PSIS",
       "From: a@b\nSensitivity: Private\nImportance: High\n" + Face(6) + kOpt + "X-Face:6\n",
       {false, true, true}},
      {"sent twice keeps its own picture", "From: a@b\n", "ISS",
       "From: a@b\nImportance: High\n" + Face(4) + kOpt + "4\n", {false, false, true}},
      {"a picture of another origin stays", "X-Face: abc\nFrom: a@b\n", "PSPS",
       "X-Face: abc\nFrom: a@b\n" + kOpt + "No Option\n", {false, false, false}},
      {"the own picture with CR LF line ends is the own picture",
       "From: a@b\nSensitivity: Private\r\n" + [] {
         std::string f = Face(3), out;
         for (char c : f) out += c == '\n' ? std::string("\r\n") : std::string(1, c);
         return out;
       }() + "Importance: High\r\n",
       "S",
       "From: a@b\nSensitivity: Private\r\nImportance: High\r\n" + Face(6) + kOpt +
           "X-Face:6\n",
       {false, true, true}},
      // Every old summary goes, and its value is no picture.
      {"two old summaries", "From: a\n" + kOpt + "X-Face:1\n" + kOpt + "X-Face:1\n" +
                                "Priority: urgent\n",
       "S", "From: a\nPriority: urgent\n" + Face(1) + kOpt + "X-Face:1\n",
       {true, false, false}},
      // Every copy of an item's field goes with one choice.
      {"two copies of Sensitivity", "Sensitivity: Private\nFrom: a\nSensitivity: Private\n",
       "P", "From: a\n", {false, false, false}},
  };
}

}  // namespace send_cases
