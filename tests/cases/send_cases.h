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
// chosen in the checked menu), 'S' the send; none: only the checks.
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
      // Added lines go before the trailing empty lines, which stay as they
      // were behind them: the run of line ends after the last field's own.
      {"a header ending in an empty line, private", "From: a@b\r\nSubject: s\r\n\r\n", "P",
       "From: a@b\r\nSubject: s\r\nSensitivity: Private\n\r\n", {false, true, false}},
      {"a header ending in an empty line, private then sent",
       "From: a@b\r\nSubject: s\r\n\r\n", "PS",
       "From: a@b\r\nSubject: s\r\nSensitivity: Private\n" + Face(2) + kOpt +
           "X-Face:2\n\r\n",
       {false, true, false}},
      {"a header ending in an empty line, sent", "From: a@b\r\n\r\n", "S",
       "From: a@b\r\n" + kOpt + "No Option\n\r\n", {false, false, false}},
      {"several empty lines of each line end stay behind", "From: a@b\n\r\n\r\n\r", "U",
       "From: a@b\n" + urgent + "\r\n\r\n\r", {true, false, false}},
      {"a removal before the empty line leaves it where it was",
       "From: a@b\r\nSensitivity: Private\r\n\r\n", "P", "From: a@b\r\n\r\n",
       {false, false, false}},
      {"a removal before an empty line of a bare LF leaves it", "From: a@b\nImportance: High\n\n",
       "I", "From: a@b\n\n", {false, false, false}},
      {"private sent, unchecked, sent again, before the empty line", "From: a@b\r\n\r\n",
       "PSPS", "From: a@b\r\n" + kOpt + "No Option\n\r\n", {false, false, false}},
      {"private sent, importance added, sent again, before the empty line",
       "From: a@b\r\n\r\n", "PSIS",
       "From: a@b\r\nSensitivity: Private\nImportance: High\n" + Face(6) + kOpt +
           "X-Face:6\n\r\n",
       {false, true, true}},
      {"a text of empty lines only: the lines go before them", "\r\n", "IS",
       "Importance: High\n" + Face(4) + kOpt + "X-Face:4\n\r\n", {false, false, true}},
      // A field counts for an item only by the item's own names.
      {"X-Sensitivity does not check private", "From: a@b\nX-Sensitivity: Private\n", "",
       "From: a@b\nX-Sensitivity: Private\n", {false, false, false}},
      {"private chosen beside X-Sensitivity adds and leaves it",
       "From: a@b\nX-Sensitivity: Private\n", "P",
       "From: a@b\nX-Sensitivity: Private\nSensitivity: Private\n", {false, true, false}},
      {"List-Importance does not check importance", "From: a@b\nList-Importance: low\n", "",
       "From: a@b\nList-Importance: low\n", {false, false, false}},
      // ... and only with a value that means the mark.
      {"Importance: low does not check importance",
       "From: a@b\r\nImportance: low\r\nSubject: s\r\n", "",
       "From: a@b\r\nImportance: low\r\nSubject: s\r\n", {false, false, false}},
      {"Importance: low is sent without a mark",
       "From: a@b\r\nImportance: low\r\nSubject: s\r\n", "S",
       "From: a@b\r\nImportance: low\r\nSubject: s\r\n" + kOpt + "No Option\n",
       {false, false, false}},
      {"importance chosen over Importance: low replaces it",
       "From: a@b\r\nImportance: low\r\nSubject: s\r\n", "I",
       "From: a@b\r\nSubject: s\r\nImportance: High\n", {false, false, true}},
      {"urgent chosen over X-Priority: 3 replaces it", "X-Priority: 3\nFrom: a@b\n", "U",
       "From: a@b\n" + urgent, {true, false, false}},
      {"urgent chosen over a low priority of each name replaces them all",
       "Priority: non-urgent\nX-Priority: 5\nX-MSMail-Priority: Low\nFrom: a@b\n", "U",
       "From: a@b\n" + urgent, {true, false, false}},
      {"one field that counts checks urgent; choosing it removes every priority field",
       "X-Priority: 2\nX-MSMail-Priority: Low\nFrom: a@b\n", "U", "From: a@b\n",
       {false, false, false}},
      {"a value of other letter case counts", "Sensitivity: PRIVATE\r\nFrom: a@b\r\n", "S",
       "Sensitivity: PRIVATE\r\nFrom: a@b\r\n" + Face(2) + kOpt + "X-Face:2\n",
       {false, true, false}},
  };
}

}  // namespace send_cases
