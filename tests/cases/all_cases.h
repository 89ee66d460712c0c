// Every table of whole-mail header cases, in one list.
#pragma once

#include <utility>
#include <vector>

#include "tests/cases/book_cases.h"
#include "tests/cases/header_cases.h"
#include "tests/cases/message_id_cases.h"
#include "tests/cases/name_cases.h"
#include "tests/cases/one_part_cases.h"

namespace header_cases {

inline std::vector<Case> AllCases() {
  std::vector<Case> all;
  auto add = [&all](std::vector<Case> table) {
    for (Case& c : table) all.push_back(std::move(c));
  };
  add(NameCases());
  add(ReadBackCases());
  add(BookCases());
  add(KeptFieldCases());
  add(OnePartCases());
  add(MessageIdCases());
  return all;
}

}  // namespace header_cases
