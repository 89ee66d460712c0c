// The version block of the built DLL, read back with the version API.
// VMRN_DLL (a Windows path) names another copy to read, such as the one in
// the package.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/host/wintest.h"

namespace {

TEST(Version, BlockOfTheBuiltDll) {
  const char* other = std::getenv("VMRN_DLL");
  // An unset variable and one set to nothing both fall back to the DLL in kBin.
  std::string dll = other && *other ? other : wintest::kBin + "vmrn.dll";
  DWORD handle = 0;
  // A size of 0 means that no version block could be found.
  DWORD size = GetFileVersionInfoSizeA(dll.c_str(), &handle);
  ASSERT_GT(size, 0u);
  std::vector<char> block(size);
  ASSERT_TRUE(GetFileVersionInfoA(dll.c_str(), 0, size, block.data()));

  // VerQueryValueA hands back pointers into block, so fixed, translation and text are valid only
  // while that vector lives.
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT len = 0;
  ASSERT_TRUE(VerQueryValueA(block.data(), "\\",
                             reinterpret_cast<void**>(&fixed), &len));
  // Each half holds two 16-bit numbers, the higher one first: 0x00010000 is 1 and 0, 0x00000007 is
  // 0 and 7, together the 1, 0, 0, 7 of the strings below.
  EXPECT_EQ(fixed->dwFileVersionMS, 0x00010000u);
  EXPECT_EQ(fixed->dwFileVersionLS, 0x00000007u);
  EXPECT_EQ(fixed->dwProductVersionMS, 0x00010000u);
  EXPECT_EQ(fixed->dwProductVersionLS, 0x00000007u);
  EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_DLL));
  EXPECT_EQ(fixed->dwFileOS, static_cast<DWORD>(VOS__WINDOWS32));

  struct {
    WORD language, codePage;
  }* translation = nullptr;
  ASSERT_TRUE(VerQueryValueA(block.data(), "\\VarFileInfo\\Translation",
                             reinterpret_cast<void**>(&translation), &len));
  // Two WORDs make 4 bytes, so the block lists exactly one pair of language and code page.
  ASSERT_EQ(len, 4u);
  EXPECT_EQ(translation->language, 0x0411);
  EXPECT_EQ(translation->codePage, 1200);

  const std::pair<const char*, const char*> strings[] = {
      {"Comments", "Velmoran Razivudir Plugin"},
      {"ProductName", "Velmoran Razivudir Plugin"},
      {"FileDescription", "Velmoran Plugin"},
      {"FileVersion", "1, 0, 0, 7"},
      {"ProductVersion", "1, 0, 0, 7"},
      {"InternalName", "VMRN"},
  };
  for (const auto& [name, value] : strings) {
    SCOPED_TRACE(name);
    char* text = nullptr;
    // The table's name is the pair checked above in hex: 0411, then 04b0, which is 1200.
    std::string path = std::string("\\StringFileInfo\\041104b0\\") + name;
    ASSERT_TRUE(VerQueryValueA(block.data(), path.c_str(),
                               reinterpret_cast<void**>(&text), &len));
    EXPECT_STREQ(text, value);
  }
}

}  // namespace
