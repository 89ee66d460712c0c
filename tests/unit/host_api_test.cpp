// Host binding over a fake of the running program's module: which names
// are looked up, in which order, and that the module is found, never
// loaded or released.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plugin/host_api.h"

using namespace vmrn;

namespace {

// State behind the two fake callbacks. finds counts module lookups, and looked keeps the requested
// names in call order. missingName picks the one name that Symbol refuses.
struct FakeProgram {
  int finds = 0;
  bool moduleMissing = false;
  std::string missingName;
  std::vector<std::string> looked;
};
FakeProgram fake;
// Only its address is used, as the module handle that Symbol and the tests compare against.
char moduleToken;

void Dummy() {}

void* Find() {
  ++fake.finds;
  return fake.moduleMissing ? nullptr : &moduleToken;
}
// The name is recorded before the answer is chosen, so a refused name is in looked too.
AnyFunction Symbol(void* module, const char* name) {
  EXPECT_EQ(module, &moduleToken);
  fake.looked.push_back(name);
  return fake.missingName == name ? nullptr : &Dummy;
}
const ProgramModule kFake{Find, Symbol};

class HostBinding : public ::testing::Test {
 protected:
  // Both objects are globals that outlive a test. A HostApi left bound would make the next
  // BindHost return 1 without looking anything up.
  void SetUp() override {
    fake = FakeProgram{};
    HostApi = HostFunctions{};
  }
};

// These are stdcall export names: the number after @ is the argument size in bytes, so @12 means
// three 4-byte arguments. The comparison is exact, so order matters as well as spelling.
const std::vector<std::string> kExpectedOrder = {
    "_APARegistCallback@8", "_APASetTimer@12", "_APAKillTimer@4",
    "_APAIsBusy@0", "_APAExecALMail@4", "_APAGetMailbox@0",
    "_APAGetAccount@4", "_APAGetFolderName@4", "_APAImportFile@12",
    "_APASaveMail@16", "_APAMoveMail@8", "_APAMarkMail@12",
    "_APADeleteMail@4", "_APAFolderGetCurrentFolder@4",
    "_APAFolderGetCurrentEntry@4", "_APAFolderGetSelectEntry@8",
    "_APAFolderChangePassword@8", "_APAFolderMailTo@8", "_APAFolderReply@8",
    "_APAFolderForward@8", "_APAFolderOpenMail@12", "_APASendGetText@8",
    "_APASendGetHeader@4", "_APASendSetText@8", "_APASendSetHeader@8",
    "_APASendGetEditor@4", "_APAViewGetText@4", "_APAViewGetHeader@4",
    "_APAViewSetText@8", "_APAViewGetPath@4", "_APAViewGetEditor@4",
    "_APAViewChangeMail@8", "_APASjisToJis@12", "_APAJisToSjis@12",
};

TEST_F(HostBinding, BindsAllNamesInOrderFromTheRunningProgram) {
  EXPECT_TRUE(BindHost(kFake));
  EXPECT_EQ(fake.finds, 1);
  EXPECT_EQ(fake.looked, kExpectedOrder);
  EXPECT_EQ(HostApi.module, &moduleToken);
  for (AnyFunction f : HostApi.fn) EXPECT_EQ(f, &Dummy);
}

TEST_F(HostBinding, SecondBindLooksUpNothing) {
  ASSERT_TRUE(BindHost(kFake));
  fake.looked.clear();
  EXPECT_TRUE(BindHost(kFake));
  EXPECT_EQ(fake.finds, 1);
  EXPECT_TRUE(fake.looked.empty());
}

TEST_F(HostBinding, StopsAtFirstMissingName) {
  // The first, one in the middle and the last name.
  for (size_t missing : {size_t{0}, size_t{18}, kExpectedOrder.size() - 1}) {
    SCOPED_TRACE(kExpectedOrder[missing]);
    fake = FakeProgram{};
    fake.missingName = kExpectedOrder[missing];
    HostApi = HostFunctions{};
    EXPECT_FALSE(BindHost(kFake));
    EXPECT_EQ(HostApi.module, nullptr);
    // Nothing after the missing name is looked up.
    EXPECT_EQ(fake.looked.size(), missing + 1);
    // Unbound: a later bind looks again.
    fake.missingName.clear();
    EXPECT_TRUE(BindHost(kFake));
    EXPECT_EQ(fake.finds, 2);
  }
}

TEST_F(HostBinding, MissingModuleFails) {
  fake.moduleMissing = true;
  EXPECT_FALSE(BindHost(kFake));
  EXPECT_TRUE(fake.looked.empty());
  EXPECT_EQ(HostApi.module, nullptr);
}

TEST_F(HostBinding, UnbindLeavesItUnbound) {
  UnbindHost();
  EXPECT_EQ(HostApi.module, nullptr);
  ASSERT_TRUE(BindHost(kFake));
  UnbindHost();
  EXPECT_EQ(HostApi.module, nullptr);
  UnbindHost();
  EXPECT_EQ(HostApi.module, nullptr);
  EXPECT_TRUE(BindHost(kFake));
  EXPECT_EQ(fake.finds, 2);
}

}  // namespace
