// The setup and version dialogs of the real DLL, shown under Wine (and an
// X display) and driven like a user would: boxes clicked, texts typed, OK,
// Cancel, Enter, Escape, the close box. This program is the host itself.
#include <windows.h>
#include <wincrypt.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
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

// The DLL handle and its four entry points are filled once by SetUpTestSuite and shared by the
// whole suite. The tests append file names straight to `folder`, so its text must end in a
// separator.
HMODULE dll;
StartUpFn startUp;
DialogFn setup, versionInfo;
RecFilterFn recFilter;
std::string folder;

// Read walks these two lists, so a control missing here never gets into a Seen. The button 1010 is
// in neither; the tests that need it ask the window itself.
const int kBoxes[] = {1003, 1004, 1005, 1006, 1009};  // LDAP DELETE ADRCNV MARK BOOK
const int kEdits[] = {1000, 1001, 1002, 1008};        // host base name book

// A snapshot of the setup dialog, taken on the worker thread while the dialog is open and checked
// after Show has returned. The maps are keyed by control id, and looking up an id that was not
// read yields false or an empty text.
struct Seen {
  RECT dialog{}, owner{};
  std::string caption;
  std::map<int, bool> enabled, checked;
  std::map<int, std::string> text;
  bool stillOpen = false;
};

// Show sets this before it starts its worker, so the worker can read it without a lock. The window
// searches look only at this thread's windows, which keeps other programs' dialogs out.
DWORD dialogThread;  // the thread that shows the dialogs

// Goes through EnumThreadWindows as its LPARAM: the caption is the input, `found` the answer, null
// as long as nothing matched.
struct Search {
  std::string caption;
  HWND found = nullptr;
};

// #32770 is the window class the system gives its dialogs. The caption must match exactly and the
// window must be visible, so a dialog still being set up is not handed out early. Returning FALSE
// ends the enumeration at the first match.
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

// Polls up to 1000 times with 10 ms between tries, so it gives up after roughly ten seconds and
// returns null. Each try starts with a fresh Search.
HWND WaitForDialog(const std::string& caption) {
  for (int i = 0; i < 1000; ++i) {
    Search search{caption};
    EnumThreadWindows(dialogThread, MatchDialog, reinterpret_cast<LPARAM>(&search));
    if (search.found != nullptr) return search.found;
    Sleep(10);
  }
  return nullptr;
}

// Runs on the worker thread. The text and check queries are messages that the dialog's own thread
// answers from its modal loop, so the dialog must still be running. Edits and boxes share the
// `enabled` map, which works because their ids do not overlap.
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

// Sends the click, so it returns only after the dialog has handled it, and a Read right afterwards
// sees the result. A button that opens a modal window would hold the caller until that window
// closes; Press and OpenConnection post instead.
void Click(HWND d, int id) { SendMessageA(GetDlgItem(d, id), BM_CLICK, 0, 0); }

// Saves what the screen shows of the dialog as a BMP, when asked to.
void Screenshot(HWND d, const char* name) {
  // Without this variable the tests take no pictures and skip the delay below. The directory it
  // names must exist, since a file that cannot be opened is passed over silently.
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
  // Copies from the screen and not from the dialog's own device context, so the picture includes
  // the frame, and also anything that lies over the dialog.
  BitBlt(mem, 0, 0, w, h, screen, r.left, r.top, SRCCOPY);
  // GetDIBits needs a bitmap that is not selected into a device context, so the old object goes
  // back before the pixels are read.
  SelectObject(mem, old);
  BITMAPINFOHEADER bi{};
  bi.biSize = sizeof bi;
  bi.biWidth = w;
  // A negative height asks for rows from top to bottom; a positive one would mean the bottom row
  // comes first.
  bi.biHeight = -h;
  bi.biPlanes = 1;
  bi.biBitCount = 24;
  bi.biCompression = BI_RGB;
  // BMP rows are padded to a multiple of four bytes. For a width of 101, 303 bytes of pixels
  // become (303 + 3) & ~3 = 304.
  int stride = (w * 3 + 3) & ~3;
  std::vector<char> pixels(static_cast<size_t>(stride) * h);
  // At 24 bits per pixel there is no colour table, so the bare header can stand in for a
  // BITMAPINFO.
  GetDIBits(mem, bmp, 0, h, pixels.data(), reinterpret_cast<BITMAPINFO*>(&bi),
            DIB_RGB_COLORS);
  // 0x4D42 is "BM" in little-endian order, the mark every BMP file begins with. The last field is
  // the offset of the pixels: 14 bytes of file header plus 40 of info header, 54.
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
  // A plain STATIC window plays the mail program's main window. Its rectangle is what the dialogs
  // centre themselves on, so the position tests choose it.
  HWND parent = CreateWindowExA(0, "STATIC", "AL-Mail32", WS_OVERLAPPEDWINDOW | WS_VISIBLE,
                                owner.left, owner.top, owner.right - owner.left,
                                owner.bottom - owner.top, nullptr, nullptr, nullptr, nullptr);
  // Must be set before the worker starts, because WaitForDialog searches this thread's windows.
  // The dialog runs on the calling thread, the user's actions on the worker.
  dialogThread = GetCurrentThreadId();
  std::thread worker([&] {
    HWND d = WaitForDialog(caption);
    if (d != nullptr) user(d);
  });
  // Blocks here in the dialog's modal loop, which also answers the messages the worker sends.
  // `user` has to end by closing the dialog, since nothing else makes this call return.
  int result = dialog(parent);
  // After the join whatever `user` wrote through its captured references is complete, so the tests
  // can check those variables without a lock. The owner window is destroyed only after this, while
  // no one uses it any more.
  worker.join();
  DestroyWindow(parent);
  return result;
}

// An owner 640 wide and 480 high at (100, 80); the centring test has these four numbers written
// into its expected position.
const RECT kOwner{100, 80, 740, 560};

std::string SetupCaption() { return "Velmoran Rariduzer Plugin Setup"; }

// The DLL is loaded once and stays loaded, so its settings carry over from one test to the next. A
// setup test therefore begins with StartWith, which replaces both the file and the running
// settings, then works the dialog through Show and compares the file or a new Look.
class Dialogs : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    folder = NewFolder();
    almail::SetMailbox(folder);
    dll = LoadLibraryA((kBin + "vmrn.dll").c_str());
    // Without the DLL there are no entry points to look up, so the set-up stops here.
    ASSERT_NE(dll, nullptr);
    startUp = reinterpret_cast<StartUpFn>(GetProcAddress(dll, "APCStartUp"));
    setup = reinterpret_cast<DialogFn>(GetProcAddress(dll, "APCSetup"));
    versionInfo = reinterpret_cast<DialogFn>(GetProcAddress(dll, "APCVersionInfo"));
    recFilter = reinterpret_cast<RecFilterFn>(GetProcAddress(dll, "APCRecFilter"));
  }
  // Start-up with these settings.
  void StartWith(const std::string& ini) {
    // The file has to be in place before the start-up call, which is when the DLL takes over its
    // contents. A later change to the file does not show in the dialog until the settings are read
    // again.
    WriteBytes(folder + "Mailbox.ini", ini);
    startUp(0);
  }
  // What the setup dialog shows now; closed with Cancel.
  Seen Look() {
    Seen seen;
    // The setup dialog returns the id of the button that closed it, 2 for Cancel (IDCANCEL). As
    // Cancel stores nothing, a test can call Look between its steps without disturbing the
    // settings.
    EXPECT_EQ(Show(setup, SetupCaption(), kOwner, [&](HWND d) {
                Read(d, &seen);
                Click(d, IDCANCEL);
              }),
              2);
    return seen;
  }
  // The variable says that the test run has no LDAP library for the DLL to bind. The setup tests
  // then expect the LDAP controls to be disabled, and the tests of the connection dialog skip.
  static bool LibraryBound() { return std::getenv("VMRN_NO_WLDAP32") == nullptr; }
};

// The keys DELETE and ADRCNV are left out of the file on purpose, so that their boxes show the
// defaults. The other boxes have a key each, with MARK as the one that is off.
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
  // The left edge is centred and then rounded to the nearest multiple of 8; the top is centred
  // only. For a dialog 410 wide: (640 - 410) / 2 + 100 = 215, plus 4 is 219, and clearing the low
  // three bits gives 216.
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

// With ADRCNV off from the start, the LDAP edits are disabled although LDAP=1. That differs from
// clicking the box off in an open dialog, which leaves the edits as they were; the next test
// covers that case.
TEST_F(Dialogs, AdrcnvOffAtOpening) {
  StartWith("[VMRN]\r\nLDAP=1\r\nADRCNV=0\r\nBOOK=1\r\n");
  Seen s = Look();
  for (int id : {1003, 1000, 1001, 1002, 1009}) EXPECT_FALSE(s.enabled[id]) << id;
  EXPECT_TRUE(s.enabled[1008]);  // the book-file edit follows BOOK alone
  StartWith("[VMRN]\r\nADRCNV=0\r\nBOOK=0\r\n");
  EXPECT_FALSE(Look().enabled[1008]);
}

// One dialog session with a snapshot after each step, so every check below depends on the clicks
// before it. The order matters: LDAP and BOOK are switched on first, so that turning ADRCNV off
// has something to disable.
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
    // Neither DELETE nor MARK has a key in this file, so both boxes start checked and a single
    // click clears them.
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

// Checks the same change in three places: the file's bytes, the dialog opened again, and the mail
// filter. There is no start-up after the OK, so the last two can only pass if OK also updated the
// running settings.
TEST_F(Dialogs, OkStoresInOrderAndTheNextMailUsesIt) {
  StartWith("[VMRN]\r\n");
  // The longest text an edit stores whole. The host is exactly this long and must come back uncut,
  // while the base, at 300, loses its last 41 characters.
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
  // Only the keys the user changed, in order; the boxes and connection
  // settings left alone are not written.
  EXPECT_EQ(ReadBytes(folder + "Mailbox.ini"),
            "[VMRN]\r\nLDAP-HOST=" + longText + "\r\nLDAP-BASE=" + std::string(259, 'b') +
                "\r\nLDAP-CN=cn\r\nMARK=0\r\nBOOK=1\r\nBOOKFILE=C:\\book.txt\r\n");
  Seen s = Look();
  EXPECT_EQ(s.text[1000], longText);
  EXPECT_EQ(s.text[1001], std::string(259, 'b'));
  EXPECT_FALSE(s.checked[1006]);
  // The next mail: MARK is off, so high importance leaves it alone.
  std::string mail = "X-ALMail-Status: AAAA\r\nMessage-ID: <a@b>\r\nImportance: High\r\n\r\nb\r\n";
  WriteBytes(folder + "0001.txt", mail);
  // The filter works on the file at this path in place, so comparing its bytes before and after
  // shows whether the mail was touched.
  recFilter((folder + "0001.txt").c_str());
  EXPECT_EQ(ReadBytes(folder + "0001.txt"), mail);
}

// The file must stay the same byte for byte. The Look afterwards runs without a new start-up, so
// it shows that the running settings did not take over the edits either.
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

// The setup dialog is centred on its owner even when that puts it off the screen, unlike the
// version dialog, whose corner stops at 1.
TEST_F(Dialogs, SetupNearTheScreenCornerMayGoNegative) {
  StartWith("[VMRN]\r\n");
  Seen s;
  Show(setup, SetupCaption(), {-300, -250, 100, 50}, [&](HWND d) {
    Read(d, &s);
    Click(d, IDCANCEL);
  });
  int w = s.dialog.right - s.dialog.left, h = s.dialog.bottom - s.dialog.top;
  // The owner is 400 wide and starts at -300. For a dialog 390 wide: 5 - 300 + 4 = -291, and
  // clearing the low three bits rounds down to -296, so a negative edge is still a multiple of 8.
  EXPECT_EQ(s.dialog.left, ((400 - w) / 2 - 300 + 4) & ~7);
  EXPECT_EQ(s.dialog.top, (300 - h) / 2 - 250);
  EXPECT_LT(s.dialog.left, 1);
}

// The connection dialog, opened by "接続..." (1010) of the setup dialog.
const std::string kConnectionCaption = Sjis("LDAP接続");
enum : int {
  kConnect = 1010, kNone = 1100, kStartTls = 1101, kLdaps = 1102, kBindDn = 1103,
  kPassword = 1104, kTimeout = 1105, kAddress = 1106, kTest = 1107,
};
// The three choices of encryption. The tests look at all of them, because exactly one may be
// checked.
const int kRadios[] = {kNone, kStartTls, kLdaps};
// A stored value the dialog must keep as it is: it never needs to open it.
const std::string kStoredText = "U3RvcmVkQmxvYg==";

// Opens the connection dialog as a click on the enabled "接続..." does.
HWND OpenConnection(HWND d) {
  // The command below goes to the dialog and not to the button, so it would get through even if
  // the button were disabled. This check makes up for that.
  EXPECT_TRUE(IsWindowEnabled(GetDlgItem(d, kConnect)));
  // Posted, because the handler runs the connection dialog modally: a sent message would not
  // return until that dialog closed, and the worker could never operate it.
  PostMessageA(d, WM_COMMAND, MAKEWPARAM(kConnect, BN_CLICKED),
               reinterpret_cast<LPARAM>(GetDlgItem(d, kConnect)));
  return WaitForDialog(kConnectionCaption);
}

// Waits up to about ten seconds for the window to be destroyed. The tests do this before they go
// back to the setup dialog, so the nested dialog is out of the way by then.
bool WaitGone(HWND w) {
  for (int i = 0; i < 1000 && IsWindow(w); ++i) Sleep(10);
  return !IsWindow(w);
}

// Presses a button of `w` without waiting for what it opens.
void Press(HWND w, int id) {
  // Sends the dialog the same notification a click on the button would. Used where the button may
  // open a message box or start a test, since the worker has to stay free to find the box.
  PostMessageA(w, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
               reinterpret_cast<LPARAM>(GetDlgItem(w, id)));
}

// Types over the whole text of an edit, as keys do (the edit then counts
// as changed by the user, which setting its text does not).
void Type(HWND dialog, int id, const std::string& text) {
  HWND edit = GetDlgItem(dialog, id);
  // 0 and -1 select the whole text, the backspace then deletes it, and the characters follow one
  // by one. An empty `text` therefore just clears the edit.
  SendMessageA(edit, EM_SETSEL, 0, -1);
  SendMessageA(edit, WM_CHAR, '\b', 0);
  // The unsigned type keeps bytes from 0x80 up from being sign-extended on their way into the
  // message parameter.
  for (unsigned char c : text) SendMessageA(edit, WM_CHAR, c, 0);
}

// Holds up to 1023 characters; a longer text would come back cut.
std::string Text(HWND dialog, int id) {
  char text[1024] = {};
  GetDlgItemTextA(dialog, id, text, sizeof text);
  return text;
}

struct BoxSearch {
  HWND owner;
  HWND found = nullptr;
};

// A message box has the same window class as a dialog, so it is told apart by its owner. No test
// needs to know the box's title, and a box over the setup dialog is not mistaken for one over the
// connection dialog.
BOOL CALLBACK MatchBox(HWND w, LPARAM param) {
  auto* search = reinterpret_cast<BoxSearch*>(param);
  char cls[16] = {};
  GetClassNameA(w, cls, sizeof cls);
  if (std::string(cls) == "#32770" && GetWindow(w, GW_OWNER) == search->owner &&
      IsWindowVisible(w)) {
    search->found = w;
    return FALSE;
  }
  return TRUE;
}

// The message box that `owner` shows, waited for up to `ms`.
HWND WaitForBox(HWND owner, int ms = 10000) {
  // One try per 10 ms: 5000 makes 500 tries. Null is not always a failure, as some tests use a
  // short wait to show that no box comes.
  for (int i = 0; i < ms / 10; ++i) {
    BoxSearch search{owner};
    EnumThreadWindows(dialogThread, MatchBox, reinterpret_cast<LPARAM>(&search));
    if (search.found != nullptr) return search.found;
    Sleep(10);
  }
  return nullptr;
}

// A message box can hold a static control for its icon beside the one for its text. Taking the
// longest text picks the message without relying on control ids; TRUE keeps the enumeration going
// through all the children.
BOOL CALLBACK LongestStatic(HWND w, LPARAM param) {
  char cls[16] = {}, text[2048] = {};
  GetClassNameA(w, cls, sizeof cls);
  GetWindowTextA(w, text, sizeof text);
  auto* longest = reinterpret_cast<std::string*>(param);
  if (_stricmp(cls, "Static") == 0 && std::strlen(text) > longest->size()) *longest = text;
  return TRUE;
}

// The message of a box; then closes it.
std::string TakeBox(HWND box) {
  std::string text;
  EnumChildWindows(box, LongestStatic, reinterpret_cast<LPARAM>(&text));
  PostMessageA(box, WM_COMMAND, IDOK, 0);
  // Without this wait the next WaitForBox could find the same box again, still closing, and take
  // it for a new one.
  WaitGone(box);
  return text;
}

// The value of a key in a settings file's text, or "(none)".
std::string Value(const std::string& ini, const std::string& key) {
  // The line break in front and the equals sign behind make the match exact: "LDAP" looks for
  // "\nLDAP=" and so passes over LDAP-HOST. A key with nothing after the sign gives an empty text,
  // which differs from "(none)".
  std::string line = "\n" + key + "=";
  size_t at = ini.find(line);
  if (at == std::string::npos) return "(none)";
  at += line.size();
  // The value runs up to the carriage return. On a last line without one, the count becomes huge
  // and substr simply takes the rest of the text.
  return ini.substr(at, ini.find('\r', at) - at);
}

// Lists the keys in file order, duplicates included. It starts at the first line break, so the
// section header is skipped.
std::vector<std::string> Keys(const std::string& ini) {
  std::vector<std::string> keys;
  for (size_t at = ini.find("\r\n"); at != std::string::npos; at = ini.find("\r\n", at + 2)) {
    size_t eq = ini.find('=', at);
    size_t next = ini.find("\r\n", at + 2);
    // The sign must come before the next line break; otherwise it belongs to a later line and this
    // one has no key. On a last line without a break, `next` is npos and the comparison still
    // holds.
    if (eq != std::string::npos && eq < next) keys.push_back(ini.substr(at + 2, eq - at - 2));
  }
  return keys;
}

// What a stored LDAP-PASSWORD opens to, through the system alone.
std::string Unprotect(const std::string& text) {
  DWORD size = 0;
  // The first call, with no buffer, only tells the size; the second fills the blob. Failures come
  // back as texts in parentheses, so a failed comparison shows which step went wrong.
  if (!CryptStringToBinaryA(text.c_str(), 0, CRYPT_STRING_BASE64, nullptr, &size, nullptr,
                            nullptr)) {
    return "(no Base64)";
  }
  std::vector<BYTE> blob(size);
  CryptStringToBinaryA(text.c_str(), 0, CRYPT_STRING_BASE64, blob.data(), &size, nullptr,
                       nullptr);
  DATA_BLOB in{size, blob.data()}, out{0, nullptr};
  // The flag makes the call fail instead of showing a prompt that would hold up the test. The data
  // opens only for the account that protected it, here the one running both the DLL and the test.
  if (!CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN,
                          &out)) {
    return "(does not unprotect)";
  }
  std::string plain(reinterpret_cast<char*>(out.pbData), out.cbData);
  // CryptUnprotectData allocates its output itself, and the caller must release it with LocalFree.
  // The text has been copied by then.
  LocalFree(out.pbData);
  return plain;
}

// The button needs the LDAP box on, ADRCNV on and the library present. With the library, the steps
// give on at opening, off and on again for two clicks on LDAP, then off and on for two on ADRCNV;
// without it, off throughout.
TEST_F(Dialogs, ConnectButtonGoesWithTheLdapBox) {
  struct Step {
    int click;  // 0: as opened
    bool want;
  };
  const bool lib = LibraryBound();
  StartWith("[VMRN]\r\nLDAP=1\r\n");
  const Step steps[] = {{0, lib}, {1003, false}, {1003, lib}, {1005, false}, {1005, lib}};
  std::vector<bool> seen;
  Show(setup, SetupCaption(), kOwner, [&](HWND d) {
    for (const Step& step : steps) {
      if (step.click != 0) Click(d, step.click);
      seen.push_back(IsWindowEnabled(GetDlgItem(d, kConnect)) != FALSE);
    }
    Click(d, IDCANCEL);
  });
  // Guards the loop below, which would otherwise check nothing if the dialog had never been
  // worked.
  ASSERT_EQ(seen.size(), sizeof steps / sizeof steps[0]);
  for (size_t i = 0; i < seen.size(); ++i) EXPECT_EQ(seen[i], steps[i].want) << i;
  StartWith("[VMRN]\r\nLDAP=0\r\n");
  bool off = true;
  Show(setup, SetupCaption(), kOwner, [&](HWND d) {
    off = IsWindowEnabled(GetDlgItem(d, kConnect)) == FALSE;
    Click(d, IDCANCEL);
  });
  EXPECT_TRUE(off);
}

TEST_F(Dialogs, ConnectionOpensWithTheStoredValues) {
  if (!LibraryBound()) GTEST_SKIP() << "the connection dialog needs the LDAP box";
  struct Row {
    std::string keys;
    int radio;
    std::string bindDn, password, timeout;
  } rows[] = {
      {"LDAP-HOST=h\r\n", kNone, "", "", "3"},
      {"LDAP-HOST=ldap.example\r\nLDAP-STARTTLS=1\r\nLDAP-BINDDN=cn=reader,o=v\r\n"
       "LDAP-PASSWORD=" + kStoredText + "\r\nLDAP-TIMEOUT=12\r\n",
       kStartTls, "cn=reader,o=v", "********", "12"},
      // ldaps:// wins over StartTLS, which cannot go with it.
      {"LDAP-HOST=LDAPS://h:1636\r\nLDAP-STARTTLS=1\r\n", kLdaps, "", "", "3"},
      // A time-out outside 1..999 reads as the default.
      {"LDAP-HOST=h\r\nLDAP-TIMEOUT=99999999999\r\n", kNone, "", "", "3"},
      {"LDAP-HOST=h\r\nLDAP-TIMEOUT=-1\r\n", kNone, "", "", "3"},
      {"LDAP-HOST=h\r\nLDAP-TIMEOUT=0\r\n", kNone, "", "", "3"},
      {"LDAP-HOST=h\r\nLDAP-TIMEOUT=999\r\n", kNone, "", "", "999"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.keys);
    StartWith("[VMRN]\r\nLDAP=1\r\n" + r.keys);
    std::map<int, bool> checked;
    std::string bindDn, password, timeout;
    Show(setup, SetupCaption(), kOwner, [&](HWND d) {
      HWND c = OpenConnection(d);
      ASSERT_NE(c, nullptr);
      for (int id : kRadios) checked[id] = IsDlgButtonChecked(c, id) == BST_CHECKED;
      bindDn = Text(c, kBindDn);
      password = Text(c, kPassword);
      timeout = Text(c, kTimeout);
      // Just one row expects StartTLS, and it is also the one with every field filled, so a single
      // picture is saved.
      if (r.radio == kStartTls) Screenshot(c, "connection");
      Click(c, IDCANCEL);
      WaitGone(c);
      Click(d, IDCANCEL);
    });
    for (int id : kRadios) EXPECT_EQ(checked[id], id == r.radio) << id;
    EXPECT_EQ(bindDn, r.bindDn);
    // A stored password shows as the placeholder, never as its text.
    EXPECT_EQ(password, r.password);
    EXPECT_EQ(timeout, r.timeout);
  }
}

// Follows a password from the keyboard to the file. The connection dialog's OK only hands its
// values to the setup dialog; the file is written by the setup dialog's OK.
TEST_F(Dialogs, TypedPasswordIsStoredProtectedAfterTheOtherKeys) {
  if (!LibraryBound()) GTEST_SKIP() << "the connection dialog needs the LDAP box";
  StartWith("[VMRN]\r\n");
  const std::string secret = "s3cr3t pass";
  Show(setup, SetupCaption(), kOwner, [&](HWND d) {
    Click(d, 1003);
    SetDlgItemTextA(d, 1000, "ldap.example");
    HWND c = OpenConnection(d);
    ASSERT_NE(c, nullptr);
    Click(c, kStartTls);
    Type(c, kBindDn, "cn=admin,o=v");
    Type(c, kPassword, secret);
    Type(c, kTimeout, "12");
    Press(c, IDOK);
    EXPECT_TRUE(WaitGone(c));
    Click(d, IDOK);
  });
  const std::string ini = ReadBytes(folder + "Mailbox.ini");
  // LDAP was clicked before the host was filled in, yet LDAP-HOST stands first: the order in the
  // file does not follow the user's. BASE and CN were not touched and so are absent.
  EXPECT_EQ(Keys(ini), (std::vector<std::string>{"LDAP-HOST", "LDAP", "LDAP-STARTTLS",
                                                 "LDAP-BINDDN", "LDAP-PASSWORD",
                                                 "LDAP-TIMEOUT"}));
  EXPECT_EQ(Value(ini, "LDAP-HOST"), "ldap.example");
  EXPECT_EQ(Value(ini, "LDAP-STARTTLS"), "1");
  EXPECT_EQ(Value(ini, "LDAP-BINDDN"), "cn=admin,o=v");
  EXPECT_EQ(Value(ini, "LDAP-TIMEOUT"), "12");
  const std::string stored = Value(ini, "LDAP-PASSWORD");
  EXPECT_EQ(stored.find_first_not_of(
                "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="),
            std::string::npos);
  // Opening the stored value with the system's call shows that it is the typed password and was
  // protected for this account. The next line makes sure the plain text is nowhere in the file.
  EXPECT_EQ(Unprotect(stored), secret);
  EXPECT_EQ(ini.find("s3cr3t"), std::string::npos);
}

TEST_F(Dialogs, SecurityGivesTheHostItsScheme) {
  if (!LibraryBound()) GTEST_SKIP() << "the connection dialog needs the LDAP box";
  struct Row {
    const char* host;
    const char* typed;  // typed into the setup dialog before opening, or null
    int radio;
    const char* wantHost;
    const char* wantStartTls;
  } rows[] = {
      // StartTLS left off is not written ("(none)").
      {"ldap.example", nullptr, kLdaps, "ldaps://ldap.example", "(none)"},
      {"ldap://ldap.example:1389/", nullptr, kLdaps, "ldaps://ldap.example:1389/", "(none)"},
      {"ldaps://ldap.example:636", nullptr, kNone, "ldap.example:636", "(none)"},
      {"ldaps://ldap.example", nullptr, kStartTls, "ldap.example", "1"},
      {"ldap://ldap.example", nullptr, kStartTls, "ldap://ldap.example", "1"},
      {"a b", nullptr, kLdaps, "ldaps://a ldaps://b", "(none)"},
      // The host the setup dialog holds at that moment, not the stored one.
      {"stored.example", "typed.example", kLdaps, "ldaps://typed.example", "(none)"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.host);
    StartWith(std::string("[VMRN]\r\nLDAP=1\r\nLDAP-HOST=") + r.host + "\r\n");
    std::string shown;
    Show(setup, SetupCaption(), kOwner, [&](HWND d) {
      if (r.typed != nullptr) SetDlgItemTextA(d, 1000, r.typed);
      HWND c = OpenConnection(d);
      ASSERT_NE(c, nullptr);
      Click(c, r.radio);
      Press(c, IDOK);
      EXPECT_TRUE(WaitGone(c));
      // Read before the setup dialog's OK: the new scheme must already be in the host edit when
      // the connection dialog closes, not first in the file.
      shown = Text(d, 1000);
      Click(d, IDOK);
    });
    EXPECT_EQ(shown, r.wantHost);
    const std::string ini = ReadBytes(folder + "Mailbox.ini");
    EXPECT_EQ(Value(ini, "LDAP-HOST"), r.wantHost);
    EXPECT_EQ(Value(ini, "LDAP-STARTTLS"), r.wantStartTls);
  }
}

// The stored text here need not open to anything, so a row that keeps the password can pass only
// if the DLL carries the text over unread.
TEST_F(Dialogs, StoredPasswordKeptUnlessTypedOver) {
  if (!LibraryBound()) GTEST_SKIP() << "the connection dialog needs the LDAP box";
  struct Row {
    const char* what;
    bool open;
    std::function<void(HWND)> edit;
    std::string password, bindDn;  // "(none)": no key
  } rows[] = {
      {"setup OK alone", false, nullptr, kStoredText, "cn=a"},
      {"another field changed", true, [](HWND c) { Type(c, kTimeout, "7"); }, kStoredText, "cn=a"},
      {"emptied with the bind DN", true,
       [](HWND c) {
         // Both fields are cleared together, because OK refuses a password or a bind DN on its
         // own. The outcome differs: the password's key goes away, while the bind DN's key stays
         // with an empty value.
         Type(c, kBindDn, "");
         Type(c, kPassword, "");
       },
       "(none)", ""},
      // Typing the placeholder's own text is typing a password.
      {"placeholder typed", true, [](HWND c) { Type(c, kPassword, "********"); }, "********",
       "cn=a"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    StartWith("[VMRN]\r\nLDAP=1\r\nLDAP-HOST=h\r\nLDAP-STARTTLS=1\r\nLDAP-BINDDN=cn=a\r\n"
              "LDAP-PASSWORD=" + kStoredText + "\r\n");
    Show(setup, SetupCaption(), kOwner, [&](HWND d) {
      if (r.open) {
        HWND c = OpenConnection(d);
        ASSERT_NE(c, nullptr);
        r.edit(c);
        Press(c, IDOK);
        EXPECT_TRUE(WaitGone(c));
      }
      Click(d, IDOK);
    });
    const std::string ini = ReadBytes(folder + "Mailbox.ini");
    const std::string stored = Value(ini, "LDAP-PASSWORD");
    // An untouched or removed password can be compared as it stands in the file. A typed one is
    // encrypted, so its stored text cannot be predicted and is compared after opening it.
    if (r.password == kStoredText || r.password == "(none)") {
      EXPECT_EQ(stored, r.password);
    } else {
      EXPECT_EQ(Unprotect(stored), r.password);
    }
    EXPECT_EQ(Value(ini, "LDAP-BINDDN"), r.bindDn);
  }
}

// Each row breaks a single rule. The rows that lack a password or a bind DN choose an encrypted
// connection, so that the rule about passwords in clear cannot be what stops them.
TEST_F(Dialogs, ConnectionOkSaysWhatIsMissingAndStaysOpen) {
  if (!LibraryBound()) GTEST_SKIP() << "the connection dialog needs the LDAP box";
  struct Row {
    const char* what;
    int radio;
    const char *bindDn, *password, *timeout;
    std::string want;
  } rows[] = {
      {"bind DN alone", kStartTls, "cn=a", "", "5", Sjis("バインドDNにはパスワードが必要です。")},
      {"password alone", kLdaps, "", "pw", "5", Sjis("パスワードにはバインドDNが必要です。")},
      {"password in clear", kNone, "cn=a", "pw", "5",
       Sjis("パスワードは暗号化した接続（StartTLSかLDAPS）でだけ送ります。暗号化を選んでください。")},
      {"time-out 0", kNone, "", "", "0", Sjis("タイムアウトには1から999までの秒数を入力してください。")},
      {"no time-out", kNone, "", "", "", Sjis("タイムアウトには1から999までの秒数を入力してください。")},
  };
  const std::string ini = "[VMRN]\r\nLDAP=1\r\nLDAP-HOST=h\r\n";
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    StartWith(ini);
    std::string said;
    bool stillOpen = false;
    Show(setup, SetupCaption(), kOwner, [&](HWND d) {
      HWND c = OpenConnection(d);
      ASSERT_NE(c, nullptr);
      Click(c, r.radio);
      Type(c, kBindDn, r.bindDn);
      Type(c, kPassword, r.password);
      Type(c, kTimeout, r.timeout);
      Press(c, IDOK);
      HWND box = WaitForBox(c);
      if (box != nullptr) said = TakeBox(box);
      // Gives the dialog time to close after the box, in case it was going to; looking at once
      // could find it open by chance.
      Sleep(100);
      stillOpen = IsWindow(c) && IsWindowVisible(c);
      Click(c, IDCANCEL);
      WaitGone(c);
      Click(d, IDCANCEL);
    });
    EXPECT_EQ(said, r.want);
    EXPECT_TRUE(stillOpen);
    EXPECT_EQ(ReadBytes(folder + "Mailbox.ini"), ini);
  }
}

TEST_F(Dialogs, CancelInEitherDialogDiscardsTheConnection) {
  if (!LibraryBound()) GTEST_SKIP() << "the connection dialog needs the LDAP box";
  const std::string ini = "[VMRN]\r\nLDAP=1\r\nLDAP-HOST=h\r\nLDAP-STARTTLS=1\r\n"
                          "LDAP-BINDDN=cn=a\r\nLDAP-PASSWORD=" + kStoredText +
                          "\r\nLDAP-TIMEOUT=9\r\n";
  // Changes every field, and the encryption choice would also alter the host in the setup dialog.
  // Anything that leaks past a Cancel therefore shows in at least one of the checks.
  auto change = [](HWND c) {
    Click(c, kLdaps);
    Type(c, kBindDn, "cn=b");
    Type(c, kPassword, "new");
    Type(c, kTimeout, "20");
  };
  // Cancel in the connection dialog, OK in the setup dialog.
  StartWith(ini);
  std::string host;
  Show(setup, SetupCaption(), kOwner, [&](HWND d) {
    HWND c = OpenConnection(d);
    ASSERT_NE(c, nullptr);
    change(c);
    Click(c, IDCANCEL);
    EXPECT_TRUE(WaitGone(c));
    host = Text(d, 1000);
    Click(d, IDOK);
  });
  EXPECT_EQ(host, "h");
  std::string stored = ReadBytes(folder + "Mailbox.ini");
  EXPECT_EQ(Value(stored, "LDAP-HOST"), "h");
  EXPECT_EQ(Value(stored, "LDAP-STARTTLS"), "1");
  EXPECT_EQ(Value(stored, "LDAP-BINDDN"), "cn=a");
  EXPECT_EQ(Value(stored, "LDAP-PASSWORD"), kStoredText);
  EXPECT_EQ(Value(stored, "LDAP-TIMEOUT"), "9");
  // OK in the connection dialog, Cancel in the setup dialog; opened again,
  // both show what is stored.
  StartWith(ini);
  std::string bindDn;
  bool startTls = false;
  Show(setup, SetupCaption(), kOwner, [&](HWND d) {
    HWND c = OpenConnection(d);
    ASSERT_NE(c, nullptr);
    change(c);
    Press(c, IDOK);
    EXPECT_TRUE(WaitGone(c));
    Click(d, IDCANCEL);
  });
  EXPECT_EQ(ReadBytes(folder + "Mailbox.ini"), ini);
  // No start-up comes in between, so this opening shows the running settings and not a new reading
  // of the file.
  Show(setup, SetupCaption(), kOwner, [&](HWND d) {
    host = Text(d, 1000);
    HWND c = OpenConnection(d);
    ASSERT_NE(c, nullptr);
    bindDn = Text(c, kBindDn);
    startTls = IsDlgButtonChecked(c, kStartTls) == BST_CHECKED;
    Click(c, IDCANCEL);
    WaitGone(c);
    Click(d, IDCANCEL);
  });
  EXPECT_EQ(host, "h");
  EXPECT_EQ(bindDn, "cn=a");
  EXPECT_TRUE(startTls);
}

// The test button against the servers that tests/directory/with_directory.sh
// starts (skipped without them).
struct Server {
  std::string host, base;
};

// Needs all four variables; if one is missing it returns false, leaves the outputs alone, and the
// calling test skips. The servers share one base and differ in their port on the local machine.
bool Servers(Server* good, Server* refusing, Server* silent) {
  const char* port = std::getenv("VMRN_LDAP_PORT");
  const char* refusingPort = std::getenv("VMRN_LDAP_REFUSING_PORT");
  const char* silentPort = std::getenv("VMRN_LDAP_SILENT_PORT");
  const char* base = std::getenv("VMRN_LDAP_BASE");
  if (!port || !refusingPort || !silentPort || !base) return false;
  *good = {std::string("127.0.0.1:") + port, base};
  *refusing = {std::string("127.0.0.1:") + refusingPort, base};
  *silent = {std::string("127.0.0.1:") + silentPort, base};
  return true;
}

TEST_F(Dialogs, TestButtonTellsWhatTheDirectorySays) {
  if (!LibraryBound()) GTEST_SKIP() << "the connection dialog needs the LDAP box";
  Server good, refusing, silent;
  if (!Servers(&good, &refusing, &silent)) GTEST_SKIP() << "no directory servers";
  struct Row {
    const char* what;
    Server server;
    const char* address;
    std::vector<std::string> want;  // the box's text starts with the first, holds the rest
  } rows[] = {
      {"found", good, "taro.yamada@velmoran.example.jp",
       {Sjis("見つかりました。"), Sjis("名前: 山田 太郎"), Sjis("部署: 営業部")}},
      {"found, no department", good, "hanako.sato@velmoran.example.jp",
       {Sjis("見つかりました。")}},
      {"nothing found", good, "nobody@velmoran.example.jp",
       {Sjis("アドレスは見つかりませんでした（接続とバインドはできました）。")}},
      {"refused bind", refusing, "taro.yamada@velmoran.example.jp",
       {Sjis("バインドが拒否されました。")}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    // Names under .invalid never resolve, so an answer from a directory proves that the test
    // button used the host typed into the setup dialog.
    StartWith("[VMRN]\r\nLDAP=1\r\nLDAP-HOST=stored.invalid\r\n");
    std::string said;
    Show(setup, SetupCaption(), kOwner, [&](HWND d) {
      // What is typed, not what is stored.
      SetDlgItemTextA(d, 1000, r.server.host.c_str());
      SetDlgItemTextA(d, 1001, r.server.base.c_str());
      SetDlgItemTextA(d, 1002, "cn");
      HWND c = OpenConnection(d);
      ASSERT_NE(c, nullptr);
      Type(c, kAddress, r.address);
      Press(c, kTest);
      HWND box = WaitForBox(c, 20000);
      ASSERT_NE(box, nullptr);
      said = TakeBox(box);
      Click(c, IDCANCEL);
      WaitGone(c);
      Click(d, IDCANCEL);
    });
    ASSERT_FALSE(r.want.empty());
    // Searching backwards from position 0 can only match at 0, so this means "starts with".
    EXPECT_EQ(said.rfind(r.want[0], 0), 0u) << said;
    for (const std::string& part : r.want) EXPECT_NE(said.find(part), std::string::npos) << said;
    // A name for the address found only: the others say nothing of one.
    if (std::string(r.what) == "found, no department") {
      EXPECT_EQ(said.find(Sjis("部署")), std::string::npos) << said;
    }
    // The refused bind comes with the library's own text.
    if (r.server.host == refusing.host) {
      EXPECT_GT(said.size(), r.want[0].size()) << "no library text";
    }
  }
}

TEST_F(Dialogs, TestOfASilentServerEndsInTimeAndLeavesTheDialogUsable) {
  if (!LibraryBound()) GTEST_SKIP() << "the connection dialog needs the LDAP box";
  Server good, refusing, silent;
  if (!Servers(&good, &refusing, &silent)) GTEST_SKIP() << "no directory servers";
  StartWith("[VMRN]\r\nLDAP=1\r\n");
  const int seconds = 2;
  std::string said;
  DWORD tookMs = 0, answerMs = 0;
  bool answered = false, secondBox = true;
  Show(setup, SetupCaption(), kOwner, [&](HWND d) {
    SetDlgItemTextA(d, 1000, silent.host.c_str());
    SetDlgItemTextA(d, 1001, silent.base.c_str());
    HWND c = OpenConnection(d);
    ASSERT_NE(c, nullptr);
    Type(c, kTimeout, std::to_string(seconds));
    Type(c, kAddress, "taro.yamada@velmoran.example.jp");
    const DWORD start = GetTickCount();
    // The time is measured from the press, so it covers the whole test as the user would see it.
    Press(c, kTest);
    Sleep(300);
    // While the test runs the dialog answers at once, and a second press
    // starts nothing.
    const DWORD asked = GetTickCount();
    DWORD_PTR result = 0;
    // WM_NULL does nothing, but it is answered only if the dialog's thread is handling messages. A
    // connection attempt made on that thread would keep this from returning in time.
    answered = SendMessageTimeoutA(c, WM_NULL, 0, 0, SMTO_NORMAL, 1000, &result) != 0;
    answerMs = GetTickCount() - asked;
    Type(c, kBindDn, "typed while testing");
    Press(c, kTest);
    HWND box = WaitForBox(c, 20000);
    tookMs = GetTickCount() - start;
    ASSERT_NE(box, nullptr);
    said = TakeBox(box);
    // Waits four seconds here, twice the time-out. A second test started by the extra press would
    // have ended and shown its box within that time.
    secondBox = WaitForBox(c, (seconds + 2) * 1000) != nullptr;
    Click(c, IDCANCEL);
    WaitGone(c);
    Click(d, IDCANCEL);
  });
  EXPECT_TRUE(answered);
  EXPECT_LT(answerMs, 500u);
  EXPECT_EQ(said.rfind(Sjis("接続できません（拒否されたか、タイムアウトしました）。"), 0), 0u) << said;
  // The time-out plus the directory's margin, and some for the box.
  EXPECT_GE(tookMs, seconds * 1000u - 100);
  EXPECT_LT(tookMs, seconds * 1000u + 2000) << tookMs;
  EXPECT_FALSE(secondBox);
}

// A test left running by a connection dialog that was closed tells no
// window. The dialog opened again shows its own tests' answers: one asked
// while the first test still waits for its silent server says that an
// earlier test has not ended yet, and one asked later its finding; the
// first test's late answer shows nowhere.
TEST_F(Dialogs, ALateAnswerReachesNoOtherDialog) {
  if (!LibraryBound()) GTEST_SKIP() << "the connection dialog needs the LDAP box";
  Server good, refusing, silent;
  if (!Servers(&good, &refusing, &silent)) GTEST_SKIP() << "no directory servers";
  StartWith("[VMRN]\r\nLDAP=1\r\n");
  const int seconds = 2;
  std::string meanwhile, late = "(none)", later;
  bool firstGone = false;
  Show(setup, SetupCaption(), kOwner, [&](HWND d) {
    SetDlgItemTextA(d, 1000, silent.host.c_str());
    SetDlgItemTextA(d, 1001, silent.base.c_str());
    SetDlgItemTextA(d, 1002, "cn");
    HWND first = OpenConnection(d);
    ASSERT_NE(first, nullptr);
    Type(first, kTimeout, std::to_string(seconds));
    Type(first, kAddress, "taro.yamada@velmoran.example.jp");
    const DWORD start = GetTickCount();
    Press(first, kTest);
    Sleep(300);
    Click(first, IDCANCEL);
    firstGone = WaitGone(first);
    SetDlgItemTextA(d, 1000, good.host.c_str());
    HWND c = OpenConnection(d);
    ASSERT_NE(c, nullptr);
    std::printf("[ handles  ] first dialog %p, second %p\n", static_cast<void*>(first),
                static_cast<void*>(c));
    Type(c, kAddress, "taro.yamada@velmoran.example.jp");
    Press(c, kTest);
    HWND box = WaitForBox(c, 5000);
    ASSERT_NE(box, nullptr);
    meanwhile = TakeBox(box);
    // The first test ends at its time-out; its answer would come then.
    while (GetTickCount() - start < seconds * 1000u + 1500) {
      box = WaitForBox(c, 100);
      if (box != nullptr) late = TakeBox(box);
    }
    Press(c, kTest);
    box = WaitForBox(c, 20000);
    ASSERT_NE(box, nullptr);
    later = TakeBox(box);
    Click(c, IDCANCEL);
    WaitGone(c);
    Click(d, IDCANCEL);
  });
  EXPECT_TRUE(firstGone);
  // Said in the dialog's own words: nothing was refused, nothing timed out.
  EXPECT_EQ(meanwhile.rfind(Sjis("前回のテストがまだ終わっていません。"), 0), 0u) << meanwhile;
  EXPECT_EQ(meanwhile.find(Sjis("接続できません")), std::string::npos) << meanwhile;
  EXPECT_EQ(meanwhile.find("still waiting"), std::string::npos) << meanwhile;
  EXPECT_EQ(late, "(none)");
  EXPECT_EQ(later.rfind(Sjis("見つかりました。"), 0), 0u) << later;
}

// Settings the directory would refuse are said by the test at once, in
// Japanese, naming the label and the key; no connection is made. The
// security's scheme is given to every host of the list, so a list that
// mixes ldaps:// and clear text reaches the test as one security.
TEST_F(Dialogs, TestNamesTheSettingToPutRight) {
  if (!LibraryBound()) GTEST_SKIP() << "the connection dialog needs the LDAP box";
  struct Row {
    const char* what;
    std::string host, bindDn;
    int radio;
    std::string want;
  } rows[] = {
      {"bind DN without a password", "127.0.0.1:1", "cn=reader,o=velmoran", kStartTls,
       Sjis("設定に誤りがあるため、接続しませんでした。\r\n[バインドDN]（LDAP-BINDDN）が入力されて"
            "いますが、[パスワード]（LDAP-PASSWORD）が空です。")},
      {"a host entry that cannot be read", "127.0.0.1:1 gopher://x", "", kNone,
       Sjis("設定に誤りがあるため、接続しませんでした。\r\n[Host]（LDAP-HOST）の「gopher://x」は、"
            "サーバの書き方として読めません。")},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    StartWith("[VMRN]\r\nLDAP=1\r\n");
    std::string said, caption;
    DWORD tookMs = 0;
    Show(setup, SetupCaption(), kOwner, [&](HWND d) {
      SetDlgItemTextA(d, 1000, r.host.c_str());
      HWND c = OpenConnection(d);
      ASSERT_NE(c, nullptr);
      Click(c, r.radio);
      Type(c, kBindDn, r.bindDn);
      Type(c, kAddress, "taro.yamada@velmoran.example.jp");
      const DWORD start = GetTickCount();
      Press(c, kTest);
      HWND box = WaitForBox(c, 5000);
      tookMs = GetTickCount() - start;
      ASSERT_NE(box, nullptr);
      char text[64] = {};
      GetWindowTextA(box, text, sizeof text);
      caption = text;
      said = TakeBox(box);
      Click(c, IDCANCEL);
      WaitGone(c);
      Click(d, IDCANCEL);
    });
    EXPECT_EQ(caption, Sjis("接続テスト"));
    EXPECT_EQ(said, r.want);
    EXPECT_LT(tookMs, 2000u);  // nothing waited for a server
  }
}

// The setup dialog's OK with a bind DN and no password saves what the user
// chose and says in a box that the directory stays unasked so.
TEST_F(Dialogs, SetupOkTellsOfABindDnWithoutPassword) {
  const std::string file = folder + "Mailbox.ini";
  struct Row {
    const char* what;
    std::string ini;
    bool box;
  } rows[] = {
      {"bind DN alone", "[VMRN]\r\nLDAP=1\r\nLDAP-BINDDN=cn=a\r\n", true},
      {"LDAP off", "[VMRN]\r\nLDAP=0\r\nLDAP-BINDDN=cn=a\r\n", false},
      {"with a password", "[VMRN]\r\nLDAP=1\r\nLDAP-BINDDN=cn=a\r\nLDAP-PASSWORD=" +
                              kStoredText + "\r\n", false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    if (r.box && !LibraryBound()) continue;  // LDAP cannot be on without the library
    StartWith(r.ini);
    std::string said = "(none)";
    EXPECT_EQ(Show(setup, SetupCaption(), kOwner, [&](HWND d) {
                Click(d, 1004);  // DELETE: one change to store
                Press(d, IDOK);
                HWND box = WaitForBox(d, r.box ? 10000 : 1000);
                if (box != nullptr) said = TakeBox(box);
              }),
              1);
    if (r.box) {
      EXPECT_EQ(said.rfind(Sjis("設定を保存しました。ただし、[接続...] の [バインドDN]（LDAP-BINDDN）"
                                "が入力されていて、[パスワード]（LDAP-PASSWORD）が空です。"), 0), 0u)
          << said;
    } else {
      EXPECT_EQ(said, "(none)");
    }
    const std::string ini = ReadBytes(file);
    EXPECT_EQ(Value(ini, "DELETE"), "0");
    EXPECT_EQ(Value(ini, "LDAP-BINDDN"), "cn=a");
  }
}

TEST_F(Dialogs, TestButtonUsesTheStoredPasswordBehindThePlaceholder) {
  if (!LibraryBound()) GTEST_SKIP() << "the connection dialog needs the LDAP box";
  Server good, refusing, silent;
  if (!Servers(&good, &refusing, &silent)) GTEST_SKIP() << "no directory servers";
  // Over clear text a password is never sent: the test says so, whether the
  // password is the stored one (behind the placeholder) or typed.
  StartWith("[VMRN]\r\nLDAP=1\r\n");
  std::string stored;
  Show(setup, SetupCaption(), kOwner, [&](HWND d) {
    SetDlgItemTextA(d, 1000, good.host.c_str());
    HWND c = OpenConnection(d);
    ASSERT_NE(c, nullptr);
    // A password is accepted only with an encrypted connection, so the first session stores it
    // under StartTLS; the second session then switches to no encryption for the test itself.
    Click(c, kStartTls);
    Type(c, kBindDn, "cn=reader,o=velmoran");
    Type(c, kPassword, "pw");
    Press(c, IDOK);
    EXPECT_TRUE(WaitGone(c));
    Click(d, IDOK);
  });
  // Without a stored password the first round below would test an empty field instead of the
  // placeholder, so the test stops here.
  ASSERT_NE(Value(ReadBytes(folder + "Mailbox.ini"), "LDAP-PASSWORD"), "(none)");
  std::vector<std::string> said;
  Show(setup, SetupCaption(), kOwner, [&](HWND d) {
    HWND c = OpenConnection(d);
    ASSERT_NE(c, nullptr);
    Click(c, kNone);
    Type(c, kAddress, "taro.yamada@velmoran.example.jp");
    // Round 0 leaves the placeholder alone, so the stored password counts; round 1 types another
    // one over it. Both must give the same refusal.
    for (int round = 0; round < 2; ++round) {
      if (round == 1) Type(c, kPassword, "typed");
      Press(c, kTest);
      HWND box = WaitForBox(c, 20000);
      ASSERT_NE(box, nullptr);
      said.push_back(TakeBox(box));
    }
    Click(c, IDCANCEL);
    WaitGone(c);
    Click(d, IDCANCEL);
  });
  ASSERT_EQ(said.size(), 2u);
  for (const std::string& text : said) {
    EXPECT_EQ(text.rfind(Sjis("暗号化しない接続ではパスワードを送りません。"), 0), 0u) << text;
  }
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
      // Posted and not sent, because the dialog's message loop is what turns the key into a Cancel
      // command; a sent message would pass that loop by. The wait gives the loop time to act.
      PostMessageA(d, WM_KEYDOWN, VK_ESCAPE, 0);
      Sleep(200);
      openAfterEscape = IsWindow(d) && IsWindowVisible(d);
      SendMessageA(d, WM_SYSCOMMAND, SC_CLOSE, 0);
      Sleep(200);
      openAfterClose = IsWindow(d) && IsWindowVisible(d);
      if (r.enter) {
        SetForegroundWindow(d);
        // Goes to the OK button, as a real key press goes to the control with the focus, and
        // through the message loop, which turns Enter into the default button.
        PostMessageA(GetDlgItem(d, IDOK), WM_KEYDOWN, VK_RETURN, 0);
      } else {
        Click(d, IDOK);
      }
    });
    // The version dialog returns 0 for the button as well as for Enter, whereas the setup dialog
    // returns the id of its button.
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(openAfterEscape);
    EXPECT_TRUE(openAfterClose);
  }
}

// The owner, 400 by 200, lies wholly left of and above the screen, so centring gives negative
// positions on both axes. The version dialog raises each of them to 1.
TEST_F(Dialogs, VersionNearTheScreenCornerStaysAtOne) {
  Seen s;
  Show(versionInfo, kVersionCaption, {-500, -400, -100, -200}, [&](HWND d) {
    GetWindowRect(d, &s.dialog);
    Click(d, IDOK);
  });
  EXPECT_EQ(s.dialog.left, 1);
  EXPECT_EQ(s.dialog.top, 1);
}

// A key whose control the user did not change is not written: the file
// keeps its own text, longer than an edit takes or a flag as other text.
TEST_F(Dialogs, OkWritesOnlyWhatTheUserChanged) {
  // Nearly every value here is one the dialog cannot show as it stands: texts over the limit,
  // flags other than 0 and 1, a time-out out of range. Writing back what the controls show would
  // change the file.
  const std::string ini =
      "[VMRN]\r\nLDAP-HOST=" + std::string(300, 'h') + "\r\nLDAP-BASE=" +
      std::string(270, 'b') + "\r\nLDAP-CN=" + std::string(260, 'c') +
      "\r\nBOOKFILE=C:\\" + std::string(297, 'p') +
      "\r\nMARK=yes\r\nDELETE=7\r\nBOOK=1\r\nLDAP-TIMEOUT=-1\r\nLDAP-STARTTLS=2\r\n";
  // Replaces the first place where `from` occurs. It has to occur in `ini`, because replace throws
  // if find returns npos.
  auto with = [&](const std::string& from, const std::string& to) {
    std::string out = ini;
    out.replace(out.find(from), from.size(), to);
    return out;
  };
  struct Row {
    const char* what;
    std::function<void(HWND)> user;
    std::string after;
  } rows[] = {
      {"nothing touched", [](HWND) {}, ini},
      {"a box clicked twice", [](HWND d) { Click(d, 1006); Click(d, 1006); }, ini},
      {"the other texts typed over the same", [](HWND d) {
         // Puts back the text the edit shows, which is the stored host already cut. It equals the
         // text at opening, so the 300 characters in the file must survive.
         SetDlgItemTextA(d, 1000, Text(d, 1000).c_str());
       },
       ini},
      {"one box", [](HWND d) { Click(d, 1004); }, with("DELETE=7", "DELETE=0")},
      {"MARK=yes counts as off: clicked, it is on", [](HWND d) { Click(d, 1006); },
       with("MARK=yes", "MARK=1")},
      {"one text", [](HWND d) { SetDlgItemTextA(d, 1008, "C:\\book.txt"); },
       with("BOOKFILE=C:\\" + std::string(297, 'p'), "BOOKFILE=C:\\book.txt")},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    StartWith(ini);
    EXPECT_EQ(Show(setup, SetupCaption(), kOwner, [&](HWND d) {
                r.user(d);
                Click(d, IDOK);
              }),
              1);
    EXPECT_EQ(ReadBytes(folder + "Mailbox.ini"), r.after);
  }
}

// A text with a character that the system gives back in another of its
// Shift-JIS forms (ED 40 and FA 5C are both U+7E8A) counts as edited only
// when its edit's text changed, in the setup dialog's edits and in the
// connection dialog's bind DN: OK with nothing edited writes nothing and
// the file keeps ED 40; OK after a click of DELETE writes DELETE alone and
// changes no other byte of the file (ED 40 stays), so that also keys
// edited by hand in the file since start-up keep the file's text.
TEST_F(Dialogs, ATextTheEditGivesBackInAnotherFormIsNoEdit) {
  const std::string nec = "\xED\x40", ibm = "\xFA\x5C";
  const std::string ini = "[VMRN]\r\nLDAP=1\r\nLDAP-HOST=ldaps://h\r\nLDAP-BASE=o=" + nec +
                          "\r\nLDAP-CN=cn\r\nLDAP-BINDDN=cn=" + nec +
                          "\r\nLDAP-PASSWORD=" + kStoredText +
                          "\r\nBOOK=1\r\nBOOKFILE=C:\\books\\" + nec +
                          "\\a.txt\r\nDELETE=1\r\n";
  auto with = [](std::string text, const std::string& from, const std::string& to) {
    text.replace(text.find(from), from.size(), to);
    return text;
  };
  std::string byHand = with(ini, "LDAP-BASE=o=" + nec, "LDAP-BASE=o=other");
  byHand = with(byHand, "LDAP-BINDDN=cn=" + nec, "LDAP-BINDDN=cn=other");
  byHand = with(byHand, "BOOKFILE=C:\\books\\" + nec + "\\a.txt", "BOOKFILE=C:\\b.txt");
  struct Row {
    const char* what;
    bool connection, clickDelete;
    std::string file, after;
  } rows[] = {
      {"nothing edited", false, false, ini, ini},
      {"nothing edited, through the connection dialog's OK", true, false, ini, ini},
      {"DELETE clicked", false, true, ini, with(ini, "DELETE=1", "DELETE=0")},
      {"DELETE clicked, through the connection dialog's OK", true, true, ini,
       with(ini, "DELETE=1", "DELETE=0")},
      {"DELETE clicked, keys edited by hand", false, true, byHand,
       with(byHand, "DELETE=1", "DELETE=0")},
      {"DELETE clicked, keys edited by hand, through the connection dialog's OK", true, true,
       byHand, with(byHand, "DELETE=1", "DELETE=0")},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    if (r.connection && !LibraryBound()) continue;
    StartWith(ini);
    WriteBytes(folder + "Mailbox.ini", r.file);
    std::string book, bindDn;
    EXPECT_EQ(Show(setup, SetupCaption(), kOwner, [&](HWND d) {
                book = Text(d, 1008);
                if (r.connection) {
                  HWND c = OpenConnection(d);
                  EXPECT_NE(c, nullptr);
                  if (c != nullptr) {
                    bindDn = Text(c, kBindDn);
                    Click(c, IDOK);
                    EXPECT_TRUE(WaitGone(c));
                  }
                }
                if (r.clickDelete) Click(d, 1004);
                Click(d, IDOK);
              }),
              1);
    // The edits show the other form.
    EXPECT_EQ(book, "C:\\books\\" + ibm + "\\a.txt");
    if (r.connection) {
      EXPECT_EQ(bindDn, "cn=" + ibm);
    }
    EXPECT_EQ(ReadBytes(folder + "Mailbox.ini"), r.after);
  }
}

// OK changes the keys the user changed and no other byte of Mailbox.ini:
// the host's own sections with both forms of U+7E8A, comments, empty
// lines, LF lines, blanks around names and values, the last line without
// a line end. A key not in the file goes after the section's last line;
// the settings read again and the dialog opened again see what was
// written.
TEST_F(Dialogs, OkChangesNoOtherByteOfTheFile) {
  const std::string nec = "\xED\x40", ibm = "\xFA\x5C";
  const std::string host = "[AL-Mail32]\r\nSignature=C:\\" + nec + "\\sig.txt\r\n" +
                           "From=" + ibm + "\r\n; the host's own comment\r\n\r\n";
  const std::string ini = host + "[VMRN]\r\nLDAP-HOST = old.example \r\nBOOKFILE=C:\\books\\" +
                          nec + "\\a.txt\r\n\tDELETE = 1\r\n; mine\r\n\r\n[Tail]\nX=" + nec;
  StartWith(ini);
  EXPECT_EQ(Show(setup, SetupCaption(), kOwner, [&](HWND d) {
              Click(d, 1004);  // DELETE off
              Click(d, 1006);  // MARK off: not in the file
              SetDlgItemTextA(d, 1000, "new.example");
              Click(d, IDOK);
            }),
            1);
  const std::string after =
      host + "[VMRN]\r\nLDAP-HOST = new.example \r\nBOOKFILE=C:\\books\\" + nec +
      "\\a.txt\r\n\tDELETE = 0\r\n; mine\r\nMARK=0\r\n\r\n[Tail]\nX=" + nec;
  EXPECT_EQ(ReadBytes(folder + "Mailbox.ini"), after);
  startUp(0);
  Seen s = Look();
  EXPECT_EQ(s.text[1000], "new.example");
  EXPECT_FALSE(s.checked[1004]);
  EXPECT_FALSE(s.checked[1006]);
  EXPECT_EQ(ReadBytes(folder + "Mailbox.ini"), after);
}

// A read-only Mailbox.ini is the user's word: OK says that it cannot be
// written, the dialog stays, and the file keeps its bytes and its
// attribute.
TEST_F(Dialogs, AReadOnlySettingsFileIsNotWritten) {
  const std::string ini = "[VMRN]\r\nDELETE=1\r\n";
  const std::string file = folder + "Mailbox.ini";
  StartWith(ini);
  ASSERT_TRUE(SetFileAttributesA(file.c_str(), FILE_ATTRIBUTE_READONLY));
  std::string said;
  bool stillOpen = false;
  EXPECT_EQ(Show(setup, SetupCaption(), kOwner, [&](HWND d) {
              Click(d, 1004);
              Press(d, IDOK);
              HWND box = WaitForBox(d);
              if (box != nullptr) said = TakeBox(box);
              Sleep(100);
              stillOpen = IsWindow(d) && IsWindowVisible(d);
              Click(d, IDCANCEL);
            }),
            2);
  EXPECT_EQ(said, Sjis("設定を保存できませんでした。次のファイルに書き込めません") + ":\r\n" + file);
  EXPECT_TRUE(stillOpen);
  EXPECT_EQ(ReadBytes(file), ini);
  EXPECT_NE(GetFileAttributesA(file.c_str()) & FILE_ATTRIBUTE_READONLY, 0u);
  SetFileAttributesA(file.c_str(), FILE_ATTRIBUTE_NORMAL);
}

// A second start-up over a value that was cut: the new value ends where the
// system's call says, in whole characters, with no byte of the old one.
TEST_F(Dialogs, SecondStartUpReadsTextsInWholeCharacters) {
  // Both values are 300 bytes long, the first in single bytes, the second as 150 characters of two
  // bytes each, so both are too long for the setting.
  std::string old = "C:\\" + std::string(297, 'p'), hyou;
  for (int i = 0; i < 150; ++i) hyou += Sjis("表");
  auto ini = [](const std::string& v) {
    return "[VMRN]\r\nLDAP-HOST=" + v + "\r\nLDAP-BASE=" + v + "\r\nLDAP-CN=" + v +
           "\r\nBOOKFILE=" + v + "\r\nBOOK=1\r\n";
  };
  StartWith(ini(old));
  StartWith(ini(hyou));
  Seen s = Look();
  // 258 bytes are 129 whole characters; the limit of 259 would cut the 130th in half. The first
  // start-up left a longer text in the same place, so a leftover byte would show at the end.
  for (int id : kEdits) EXPECT_EQ(s.text[id], hyou.substr(0, 258)) << id;
}

// OK while Mailbox.ini cannot be written (another program holds it open
// without write sharing): a box names the file, the dialog stays with the
// user's edits, and the running settings are read again from the file.
TEST_F(Dialogs, SettingsThatCannotBeSavedSaySoAndKeepTheDialog) {
  const std::string ini = "[VMRN]\r\nLDAP-HOST=old\r\nMARK=1\r\n";
  const std::string file = folder + "Mailbox.ini";
  const std::string want = Sjis("設定を保存できませんでした。次のファイルに書き込めません") + ":\r\n" + file;
  // Both ways out of the failed OK: cancelling, and pressing OK again once the file is free.
  for (bool again : {false, true}) {
    SCOPED_TRACE(again ? "OK again once it is free" : "then Cancel");
    StartWith(ini);
    // Edited by hand after start-up: the dialog does not show it yet.
    const std::string edited = ini + "DELETE=0\r\n";
    // The added DELETE=0 shows which source the running settings come from afterwards: the
    // start-up read the file without it, so the box can only be off if the file was read again.
    WriteBytes(file, edited);
    std::string said, host;
    bool stillOpen = false, markChecked = true;
    int r = Show(setup, SetupCaption(), kOwner, [&](HWND d) {
      SetDlgItemTextA(d, 1000, "new");
      Click(d, 1006);
      Holder holder(file, 3000, "r");
      ASSERT_TRUE(holder.held());
      // Posted, since this OK opens a message box and a sent click would not return until the box
      // was closed.
      Press(d, IDOK);
      HWND box = WaitForBox(d);
      if (box != nullptr) said = TakeBox(box);
      Sleep(100);
      stillOpen = IsWindow(d) && IsWindowVisible(d);
      host = Text(d, 1000);
      markChecked = IsDlgButtonChecked(d, 1006) == BST_CHECKED;
      // Checked while the file is still held: the failed attempt must not have changed or emptied
      // it.
      EXPECT_EQ(ReadBytes(file), edited);
      // The second OK can succeed only when the file has been let go, so the worker waits for that
      // before the last click.
      holder.Wait();
      Click(d, again ? IDOK : IDCANCEL);
    });
    EXPECT_EQ(r, again ? 1 : 2);
    EXPECT_EQ(said, want);
    EXPECT_TRUE(stillOpen);
    EXPECT_EQ(host, "new");
    EXPECT_FALSE(markChecked);
    Seen s = Look();
    // Read again from the file: the hand-edited DELETE=0 now counts.
    EXPECT_FALSE(s.checked[1004]);
    // After Cancel the edits are gone and host and MARK come from the file; after the second OK
    // they are the user's.
    EXPECT_EQ(s.text[1000], again ? "new" : "old");
    EXPECT_EQ(s.checked[1006], !again);
    // MARK is changed where it stands and DELETE=0 survives, although the dialog opened with that
    // box checked: the user did not click it, so it is not written.
    EXPECT_EQ(ReadBytes(file), again ? "[VMRN]\r\nLDAP-HOST=new\r\nMARK=0\r\nDELETE=0\r\n"
                                     : edited);
  }
}

}  // namespace
