// The setup and version dialogs of the real DLL, shown under Wine (and an
// X display) and driven like a user would: boxes clicked, texts typed, OK,
// Cancel, Enter, Escape, the close box. This program is the host itself.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "tests/host/wintest.h"
#include "tools/almail/host.h"

using namespace wintest;

namespace {

using StartUpFn = int(__stdcall*)(int);
using DialogFn = int(__stdcall*)(HWND);
using RecFilterFn = int(__stdcall*)(const char*);

HMODULE dll;
StartUpFn startUp;
DialogFn setup, versionInfo;
RecFilterFn recFilter;
std::string folder;

const int kBoxes[] = {1003, 1004, 1005, 1006, 1009};  // LDAP DELETE ADRCNV MARK BOOK
const int kEdits[] = {1000, 1001, 1002, 1008};        // host base name book

struct Seen {
  RECT dialog{}, owner{};
  std::string caption;
  std::map<int, bool> enabled, checked;
  std::map<int, std::string> text;
  bool stillOpen = false;
};

DWORD dialogThread;  // the thread that shows the dialogs

struct Search {
  std::string caption;
  HWND found = nullptr;
};

BOOL CALLBACK MatchDialog(HWND w, LPARAM param) {
  auto* search = reinterpret_cast<Search*>(param);
  char cls[16] = {}, text[256] = {};
  GetClassNameA(w, cls, sizeof cls);
  GetWindowTextA(w, text, sizeof text);
  if (std::string(cls) == "#32770" && text == search->caption && IsWindowVisible(w)) {
    search->found = w;
    return FALSE;
  }
  return TRUE;
}

HWND WaitForDialog(const std::string& caption) {
  for (int i = 0; i < 1000; ++i) {
    Search search{caption};
    EnumThreadWindows(dialogThread, MatchDialog, reinterpret_cast<LPARAM>(&search));
    if (search.found != nullptr) return search.found;
    Sleep(10);
  }
  return nullptr;
}

void Read(HWND d, Seen* seen) {
  GetWindowRect(d, &seen->dialog);
  GetWindowRect(GetWindow(d, GW_OWNER), &seen->owner);
  for (int id : kBoxes) {
    seen->enabled[id] = IsWindowEnabled(GetDlgItem(d, id)) != FALSE;
    seen->checked[id] = IsDlgButtonChecked(d, id) == BST_CHECKED;
  }
  for (int id : kEdits) {
    char text[1024] = {};
    GetDlgItemTextA(d, id, text, sizeof text);
    seen->text[id] = text;
    seen->enabled[id] = IsWindowEnabled(GetDlgItem(d, id)) != FALSE;
  }
}

void Click(HWND d, int id) { SendMessageA(GetDlgItem(d, id), BM_CLICK, 0, 0); }

// Saves what the screen shows of the dialog as a BMP, when asked to.
void Screenshot(HWND d, const char* name) {
  const char* dir = std::getenv("VMRN_SCREENSHOTS");
  if (dir == nullptr) return;
  Sleep(300);  // let it paint
  RECT r;
  GetWindowRect(d, &r);
  int w = r.right - r.left, h = r.bottom - r.top;
  HDC screen = GetDC(nullptr);
  HDC mem = CreateCompatibleDC(screen);
  HBITMAP bmp = CreateCompatibleBitmap(screen, w, h);
  HGDIOBJ old = SelectObject(mem, bmp);
  BitBlt(mem, 0, 0, w, h, screen, r.left, r.top, SRCCOPY);
  SelectObject(mem, old);
  BITMAPINFOHEADER bi{};
  bi.biSize = sizeof bi;
  bi.biWidth = w;
  bi.biHeight = -h;
  bi.biPlanes = 1;
  bi.biBitCount = 24;
  bi.biCompression = BI_RGB;
  int stride = (w * 3 + 3) & ~3;
  std::vector<char> pixels(static_cast<size_t>(stride) * h);
  GetDIBits(mem, bmp, 0, h, pixels.data(), reinterpret_cast<BITMAPINFO*>(&bi),
            DIB_RGB_COLORS);
  BITMAPFILEHEADER fh{0x4D42, static_cast<DWORD>(sizeof fh + sizeof bi + pixels.size()),
                      0, 0, sizeof fh + sizeof bi};
  std::string path = std::string(dir) + "\\" + name + ".bmp";
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f) {
    std::fwrite(&fh, sizeof fh, 1, f);
    std::fwrite(&bi, sizeof bi, 1, f);
    std::fwrite(pixels.data(), 1, pixels.size(), f);
    std::fclose(f);
  }
  DeleteObject(bmp);
  DeleteDC(mem);
  ReleaseDC(nullptr, screen);
}

// Shows a dialog over an owner window at (x, y, w, h) while `user` works
// it from another thread; returns the dialog's result.
int Show(DialogFn dialog, const std::string& caption, RECT owner,
         const std::function<void(HWND)>& user) {
  HWND parent = CreateWindowExA(0, "STATIC", "AL-Mail32", WS_OVERLAPPEDWINDOW | WS_VISIBLE,
                                owner.left, owner.top, owner.right - owner.left,
                                owner.bottom - owner.top, nullptr, nullptr, nullptr, nullptr);
  dialogThread = GetCurrentThreadId();
  std::thread worker([&] {
    HWND d = WaitForDialog(caption);
    if (d != nullptr) user(d);
  });
  int result = dialog(parent);
  worker.join();
  DestroyWindow(parent);
  return result;
}

const RECT kOwner{100, 80, 740, 560};

std::string SetupCaption() { return "Velmoran Rariduzer Plugin Setup"; }

class Dialogs : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    folder = NewFolder();
    almail::SetMailbox(folder);
    dll = LoadLibraryA((kBin + "vmrn.dll").c_str());
    ASSERT_NE(dll, nullptr);
    startUp = reinterpret_cast<StartUpFn>(GetProcAddress(dll, "APCStartUp"));
    setup = reinterpret_cast<DialogFn>(GetProcAddress(dll, "APCSetup"));
    versionInfo = reinterpret_cast<DialogFn>(GetProcAddress(dll, "APCVersionInfo"));
    recFilter = reinterpret_cast<RecFilterFn>(GetProcAddress(dll, "APCRecFilter"));
  }
  // Start-up with these settings.
  void StartWith(const std::string& ini) {
    WriteBytes(folder + "Mailbox.ini", ini);
    startUp(0);
  }
  // What the setup dialog shows now; closed with Cancel.
  Seen Look() {
    Seen seen;
    EXPECT_EQ(Show(setup, SetupCaption(), kOwner, [&](HWND d) {
                Read(d, &seen);
                Click(d, IDCANCEL);
              }),
              2);
    return seen;
  }
  static bool LibraryBound() { return std::getenv("VMRN_NO_WLDAP32") == nullptr; }
};

TEST_F(Dialogs, SetupOpensCentredWithTheSettings) {
  StartWith("[VMRN]\r\nLDAP=1\r\nLDAP-HOST=ldap.example\r\nLDAP-BASE=o=v\r\nLDAP-CN=cn\r\n"
            "BOOK=1\r\nBOOKFILE=C:\\book.txt\r\nMARK=0\r\n");
  Seen s;
  Show(setup, SetupCaption(), kOwner, [&](HWND d) {
    Read(d, &s);
    Screenshot(d, "setup");
    Click(d, IDCANCEL);
  });
  int w = s.dialog.right - s.dialog.left, h = s.dialog.bottom - s.dialog.top;
  EXPECT_EQ(s.dialog.left, ((640 - w) / 2 + 100 + 4) & ~7);
  EXPECT_EQ(s.dialog.top, (480 - h) / 2 + 80);
  EXPECT_EQ(s.text[1000], "ldap.example");
  EXPECT_EQ(s.text[1001], "o=v");
  EXPECT_EQ(s.text[1002], "cn");
  EXPECT_EQ(s.text[1008], "C:\\book.txt");
  // LDAP is on only with the library; DELETE and ADRCNV by default.
  EXPECT_EQ(s.checked[1003], LibraryBound());
  EXPECT_TRUE(s.checked[1004]);
  EXPECT_TRUE(s.checked[1005]);
  EXPECT_FALSE(s.checked[1006]);
  EXPECT_TRUE(s.checked[1009]);
  EXPECT_EQ(s.enabled[1003], LibraryBound());
  for (int id : {1000, 1001, 1002}) EXPECT_EQ(s.enabled[id], LibraryBound()) << id;
  EXPECT_TRUE(s.enabled[1009]);
  EXPECT_TRUE(s.enabled[1008]);
}

TEST_F(Dialogs, AdrcnvOffAtOpening) {
  StartWith("[VMRN]\r\nLDAP=1\r\nADRCNV=0\r\nBOOK=1\r\n");
  Seen s = Look();
  for (int id : {1003, 1000, 1001, 1002, 1009}) EXPECT_FALSE(s.enabled[id]) << id;
  EXPECT_TRUE(s.enabled[1008]);  // the book-file edit follows BOOK alone
  StartWith("[VMRN]\r\nADRCNV=0\r\nBOOK=0\r\n");
  EXPECT_FALSE(Look().enabled[1008]);
}

TEST_F(Dialogs, EachBoxFlipsItsFlagAndItsEnables) {
  StartWith("[VMRN]\r\nLDAP=0\r\nBOOK=0\r\n");
  Seen before, afterLdap, afterBook, afterAdrcnv, afterOthers;
  Show(setup, SetupCaption(), kOwner, [&](HWND d) {
    Read(d, &before);
    if (before.enabled[1003]) Click(d, 1003);  // a user cannot click a disabled box
    Read(d, &afterLdap);
    Click(d, 1009);
    Read(d, &afterBook);
    Click(d, 1005);
    Read(d, &afterAdrcnv);
    Click(d, 1004);
    Click(d, 1006);
    Read(d, &afterOthers);
    Click(d, IDCANCEL);
  });
  bool lib = LibraryBound();
  EXPECT_FALSE(before.enabled[1000]);
  EXPECT_EQ(before.enabled[1003], lib);
  EXPECT_EQ(afterLdap.checked[1003], lib);
  EXPECT_EQ(afterLdap.enabled[1000], lib);
  EXPECT_TRUE(afterBook.checked[1009]);
  EXPECT_TRUE(afterBook.enabled[1008]);
  // ADR-CNV off: the LDAP and BOOK boxes are disabled but keep their marks,
  // and the edits keep their enables.
  EXPECT_FALSE(afterAdrcnv.checked[1005]);
  EXPECT_FALSE(afterAdrcnv.enabled[1003]);
  EXPECT_FALSE(afterAdrcnv.enabled[1009]);
  EXPECT_EQ(afterAdrcnv.checked[1003], lib);
  EXPECT_TRUE(afterAdrcnv.checked[1009]);
  EXPECT_EQ(afterAdrcnv.enabled[1000], lib);
  EXPECT_TRUE(afterAdrcnv.enabled[1008]);
  EXPECT_FALSE(afterOthers.checked[1004]);
  EXPECT_FALSE(afterOthers.checked[1006]);
}

TEST_F(Dialogs, OkStoresInOrderAndTheNextMailUsesIt) {
  StartWith("[VMRN]\r\n");
  std::string longText(259, 'h');
  int r = Show(setup, SetupCaption(), kOwner, [&](HWND d) {
    SetDlgItemTextA(d, 1000, longText.c_str());
    SetDlgItemTextA(d, 1001, (std::string(300, 'b')).c_str());  // cut to 259
    SetDlgItemTextA(d, 1002, "cn");
    SetDlgItemTextA(d, 1008, "C:\\book.txt");
    Click(d, 1006);  // MARK off
    Click(d, 1009);  // BOOK on
    Click(d, IDOK);
  });
  EXPECT_EQ(r, 1);
  EXPECT_EQ(ReadBytes(folder + "Mailbox.ini"),
            "[VMRN]\r\nLDAP-HOST=" + longText + "\r\nLDAP-BASE=" + std::string(259, 'b') +
                "\r\nLDAP-CN=cn\r\nLDAP=0\r\nDELETE=1\r\nMARK=0\r\nADRCNV=1\r\nBOOK=1\r\n"
                "BOOKFILE=C:\\book.txt\r\n");
  Seen s = Look();
  EXPECT_EQ(s.text[1000], longText);
  EXPECT_EQ(s.text[1001], std::string(259, 'b'));
  EXPECT_FALSE(s.checked[1006]);
  // The next mail: MARK is off, so high importance leaves it alone.
  std::string mail = "X-ALMail-Status: AAAA\r\nMessage-ID: <a@b>\r\nImportance: High\r\n\r\nb\r\n";
  WriteBytes(folder + "0001.txt", mail);
  recFilter((folder + "0001.txt").c_str());
  EXPECT_EQ(ReadBytes(folder + "0001.txt"), mail);
}

TEST_F(Dialogs, CancelStoresNothing) {
  std::string ini = "[VMRN]\r\nLDAP-HOST=keep\r\nMARK=1\r\n";
  StartWith(ini);
  EXPECT_EQ(Show(setup, SetupCaption(), kOwner, [&](HWND d) {
              SetDlgItemTextA(d, 1000, "changed");
              Click(d, 1006);
              Click(d, 1004);
              Click(d, IDCANCEL);
            }),
            2);
  EXPECT_EQ(ReadBytes(folder + "Mailbox.ini"), ini);
  Seen s = Look();
  EXPECT_EQ(s.text[1000], "keep");
  EXPECT_TRUE(s.checked[1006]);
  EXPECT_TRUE(s.checked[1004]);
}

TEST_F(Dialogs, SetupNearTheScreenCornerMayGoNegative) {
  StartWith("[VMRN]\r\n");
  Seen s;
  Show(setup, SetupCaption(), {-300, -250, 100, 50}, [&](HWND d) {
    Read(d, &s);
    Click(d, IDCANCEL);
  });
  int w = s.dialog.right - s.dialog.left, h = s.dialog.bottom - s.dialog.top;
  EXPECT_EQ(s.dialog.left, ((400 - w) / 2 - 300 + 4) & ~7);
  EXPECT_EQ(s.dialog.top, (300 - h) / 2 - 250);
  EXPECT_LT(s.dialog.left, 1);
}

const std::string kVersionCaption = Sjis("バージョン情報");

TEST_F(Dialogs, VersionClosesOnlyWithOkOrEnter) {
  struct Row {
    const char* what;
    bool enter;
  } rows[] = {{"OK button", false}, {"Enter key", true}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    std::atomic<bool> openAfterEscape{false}, openAfterClose{false};
    int result = Show(versionInfo, kVersionCaption, kOwner, [&](HWND d) {
      Screenshot(d, "version");
      PostMessageA(d, WM_KEYDOWN, VK_ESCAPE, 0);
      Sleep(200);
      openAfterEscape = IsWindow(d) && IsWindowVisible(d);
      SendMessageA(d, WM_SYSCOMMAND, SC_CLOSE, 0);
      Sleep(200);
      openAfterClose = IsWindow(d) && IsWindowVisible(d);
      if (r.enter) {
        SetForegroundWindow(d);
        PostMessageA(GetDlgItem(d, IDOK), WM_KEYDOWN, VK_RETURN, 0);
      } else {
        Click(d, IDOK);
      }
    });
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(openAfterEscape);
    EXPECT_TRUE(openAfterClose);
  }
}

TEST_F(Dialogs, VersionNearTheScreenCornerStaysAtOne) {
  Seen s;
  Show(versionInfo, kVersionCaption, {-500, -400, -100, -200}, [&](HWND d) {
    GetWindowRect(d, &s.dialog);
    Click(d, IDOK);
  });
  EXPECT_EQ(s.dialog.left, 1);
  EXPECT_EQ(s.dialog.top, 1);
}

}  // namespace
