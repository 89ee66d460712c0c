// The extended-length ("\\?\") names that reach files on Windows past
// MAX_PATH: drive and UNC paths, separators, "." and ".." parts, names
// already in that form, and the paths that must be made full first.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/long_path.h"

using namespace vmrn;

namespace {

// The result in a buffer pre-filled with a known character, so a write
// past the terminator shows; "" when refused.
std::wstring Extended(const std::wstring& path, std::size_t size = kLongPathSize) {
  std::vector<wchar_t> out(size + 1, L'#');
  std::size_t n = ExtendedPath(path.c_str(), out.data(), size);
  EXPECT_EQ(out[size], L'#');  // nothing written past the buffer
  if (size > 0) {
    EXPECT_EQ(out[n], L'\0');
  }
  return std::wstring(out.data(), n);
}

TEST(ExtendedPath, FormsOfAPath) {
  struct Row {
    const wchar_t* path;
    const wchar_t* extended;  // empty: refused
  } rows[] = {
      // Drive paths.
      {L"C:\\Mail\\Inbox\\0001.txt", L"\\\\?\\C:\\Mail\\Inbox\\0001.txt"},
      {L"d:\\0001.txt", L"\\\\?\\d:\\0001.txt"},
      {L"C:\\", L"\\\\?\\C:\\"},
      {L"C:\\Mail\\", L"\\\\?\\C:\\Mail\\"},
      {L"C:\\表示\\0001.txt", L"\\\\?\\C:\\表示\\0001.txt"},
      // Forward slashes and runs of separators.
      {L"C:/Mail/Inbox/0001.txt", L"\\\\?\\C:\\Mail\\Inbox\\0001.txt"},
      {L"C:\\Mail/Inbox\\\\//0001.txt", L"\\\\?\\C:\\Mail\\Inbox\\0001.txt"},
      // "." and "..": resolved, never above the drive.
      {L"C:\\Mail\\.\\Inbox\\..\\0001.txt", L"\\\\?\\C:\\Mail\\0001.txt"},
      {L"C:\\Mail\\Inbox\\..", L"\\\\?\\C:\\Mail"},
      {L"C:\\Mail\\.", L"\\\\?\\C:\\Mail"},
      {L"C:\\Mail\\..\\..\\..\\0001.txt", L"\\\\?\\C:\\0001.txt"},
      {L"C:\\..", L"\\\\?\\C:\\"},
      {L"C:\\Mail\\..\\", L"\\\\?\\C:\\"},
      // Names with dots that are names.
      {L"C:\\...\\.a\\a..\\0001.txt", L"\\\\?\\C:\\...\\.a\\a..\\0001.txt"},
      // UNC paths.
      {L"\\\\server\\share\\Mail\\0001.txt", L"\\\\?\\UNC\\server\\share\\Mail\\0001.txt"},
      {L"//server/share/Mail/0001.txt", L"\\\\?\\UNC\\server\\share\\Mail\\0001.txt"},
      {L"\\\\server\\share", L"\\\\?\\UNC\\server\\share"},
      {L"\\\\server\\share\\", L"\\\\?\\UNC\\server\\share\\"},
      {L"\\\\server\\share\\..\\..\\0001.txt", L"\\\\?\\UNC\\server\\share\\0001.txt"},
      {L"\\\\server\\share\\a\\.\\b\\..\\0001.txt", L"\\\\?\\UNC\\server\\share\\a\\0001.txt"},
      {L"\\\\server", L""},
      {L"\\\\server\\", L""},
      {L"\\\\\\share\\x", L""},
      // Already extended, or a device name: as it is, "." and "/" too.
      {L"\\\\?\\C:\\Mail\\.\\0001.txt", L"\\\\?\\C:\\Mail\\.\\0001.txt"},
      {L"\\\\?\\UNC\\server\\share\\0001.txt", L"\\\\?\\UNC\\server\\share\\0001.txt"},
      {L"\\\\.\\C:\\Mail/0001.txt", L"\\\\.\\C:\\Mail/0001.txt"},
      // Not absolute: made full by the caller first.
      {L"0001.txt", L""},
      {L"Mail\\0001.txt", L""},
      {L".\\0001.txt", L""},
      {L"..\\Mail\\0001.txt", L""},
      {L"\\Mail\\0001.txt", L""},
      {L"C:0001.txt", L""},
      {L"C:", L""},
      {L"1:\\Mail", L""},
      {L"", L""},
  };
  for (std::size_t i = 0; i < sizeof rows / sizeof rows[0]; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(Extended(rows[i].path), std::wstring(rows[i].extended));
  }
}

// Past MAX_PATH up to the longest name Windows takes; the result fits its
// buffer exactly or is refused whole.
TEST(ExtendedPath, LongPathsAndTheBuffer) {
  const std::wstring folder = L"C:\\" + std::wstring(250, L'f');
  const std::wstring mail = folder + L"\\0001.txt";
  EXPECT_EQ(Extended(mail), L"\\\\?\\" + mail);
  EXPECT_EQ(Extended(folder + L"\\" + std::wstring(300, L'g') + L"\\..\\0001.txt"),
            L"\\\\?\\" + mail);

  const std::wstring longest = L"C:\\" + std::wstring(kLongPathSize - 8, L'x');
  EXPECT_EQ(Extended(longest).size(), kLongPathSize - 1);
  EXPECT_EQ(Extended(longest + L"x"), L"");

  const std::wstring exact = L"\\\\?\\" + mail;
  EXPECT_EQ(Extended(mail, exact.size() + 1), exact);
  EXPECT_EQ(Extended(mail, exact.size()), L"");
  const std::wstring unc = L"\\\\?\\UNC\\server\\share\\x";
  EXPECT_EQ(Extended(L"\\\\server\\share\\x", unc.size() + 1), unc);
  EXPECT_EQ(Extended(L"\\\\server\\share\\x", unc.size()), L"");
  EXPECT_EQ(Extended(L"C:\\", 1), L"");
  EXPECT_EQ(Extended(L"C:\\", 0), L"");
}

}  // namespace
