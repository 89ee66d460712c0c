// The setup dialog and the version dialog, both centred over the host's
// window. The setup dialog edits copies of the five switches and of the
// connection settings (through the connection dialog) and stores them, with
// the four texts, only on OK, and then only the keys the user changed.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "directory/directory_api.h"
#include "plugin/center.h"
#include "plugin/connection_dialog.h"
#include "platform/win32/system.h"
#include "plugin/dialog_window.h"
#include "plugin/exports.h"
#include "plugin/profile_write.h"
#include "plugin/settings.h"
#include "plugin/texts.h"

using namespace vmrn;

namespace {

enum : int {
  kHostEdit = 1000, kBaseEdit = 1001, kNameEdit = 1002, kLdapBox = 1003,
  kDeleteBox = 1004, kAdrcnvBox = 1005, kMarkBox = 1006, kBookEdit = 1008,
  kBookBox = 1009, kConnectButton = 1010,
};

// Copies of LDAP, DELETE, MARK, ADRCNV and BOOK while the dialog is open.
struct WorkingFlags {
  int ldap, del, mark, adrcnv, book;
};
WorkingFlags working;
// Copies of LDAP-STARTTLS, LDAP-TIMEOUT, LDAP-BINDDN and LDAP-PASSWORD.
ConnectionValues connection;

// What the dialog showed when it opened: a key whose control still says
// the same is not written on OK, so the file keeps its own text (a value
// longer than the edit takes, a flag written as other text than "0"/"1").
// The texts are as read back from their edits: an edit holds its text in
// Unicode, and a character with two Shift-JIS forms (ED 40 and FA 5C are
// both U+7E8A) comes back in the one form, which is no edit of the user's.
struct Opened {
  WorkingFlags flags;
  ConnectionValues connection;
  char host[kPathSize], base[kPathSize], cn[kPathSize], book[kPathSize];
};
Opened opened;

}  // namespace

void vmrn::CenterOnParent(HWND dialog, bool floorOne) {
  HWND owner = GetWindow(dialog, GW_OWNER);
  if (owner == nullptr) owner = GetParent(dialog);
  if (owner == nullptr) return;
  RECT d, o;
  GetWindowRect(dialog, &d);
  GetWindowRect(owner, &o);
  ScreenPoint p = CenterPosition({d.left, d.top, d.right, d.bottom},
                                 {o.left, o.top, o.right, o.bottom}, floorOne);
  MoveWindow(dialog, p.x, p.y, d.right - d.left, d.bottom - d.top, TRUE);
  ShowWindow(dialog, SW_RESTORE);
}

namespace {

void Enable(HWND dialog, int id, bool on) {
  EnableWindow(GetDlgItem(dialog, id), on ? TRUE : FALSE);
}

void Check(HWND dialog, int id, int flag) {
  CheckDlgButton(dialog, id, flag != 0 ? BST_CHECKED : BST_UNCHECKED);
}

bool DirectoryBound() { return DirectoryApi.module != nullptr; }

void EnableDirectoryEdits(HWND dialog) {
  bool on = working.adrcnv != 0 && working.ldap != 0;
  for (int id : {kHostEdit, kBaseEdit, kNameEdit}) Enable(dialog, id, on);
}

// "接続..." goes with the LDAP box: enabled while it is ticked and enabled.
void EnableConnect(HWND dialog) {
  Enable(dialog, kConnectButton,
         working.ldap != 0 && working.adrcnv != 0 && DirectoryBound());
}

void OpenConnection(HWND dialog) {
  const SetupEdits edits{GetDlgItem(dialog, kHostEdit),
                         GetDlgItem(dialog, kBaseEdit),
                         GetDlgItem(dialog, kNameEdit)};
  ConnectionValues edited = connection;
  if (ShowConnectionDialog(dialog, edits, &edited) == 1) connection = edited;
  SecureZeroMemory(&edited, sizeof edited);
}

// Puts the text into the edit and what the edit shows of it into
// shown[kPathSize].
void ShowText(HWND dialog, int id, const char* text, char* shown) {
  SetDlgItemTextA(dialog, id, text);
  GetDlgItemTextA(dialog, id, shown, kPathSize);
}

void OpenSetup(HWND dialog) {
  CenterOnParent(dialog, false);
  // Settings start-up could not read may be there by now.
  SettingsReady();
  const Settings& s = PluginSettings;
  working = {s.ldap, s.del, s.mark, s.adrcnv, s.book};
  connection.startTls = s.ldapStartTls;
  connection.timeoutSeconds = s.ldapTimeout;
  std::memcpy(connection.bindDn, s.ldapBindDn, sizeof connection.bindDn);
  std::memcpy(connection.password, s.ldapPassword, sizeof connection.password);
  opened.flags = working;
  opened.connection = connection;
  ShowText(dialog, kHostEdit, s.ldapHost, opened.host);
  ShowText(dialog, kBaseEdit, s.ldapBase, opened.base);
  ShowText(dialog, kNameEdit, s.ldapCn, opened.cn);
  ShowText(dialog, kBookEdit, s.bookFile, opened.book);
  Check(dialog, kLdapBox, working.ldap);
  Check(dialog, kDeleteBox, working.del);
  Check(dialog, kAdrcnvBox, working.adrcnv);
  Check(dialog, kMarkBox, working.mark);
  Enable(dialog, kLdapBox, working.adrcnv != 0 && DirectoryBound());
  EnableDirectoryEdits(dialog);
  EnableConnect(dialog);
  Enable(dialog, kBookBox, working.adrcnv != 0);
  Check(dialog, kBookBox, working.book);
  Enable(dialog, kBookEdit, working.book != 0);
}

const char* Flag(int value) { return value != 0 ? "1" : "0"; }

// The keys OK may write.
constexpr std::size_t kStoredKeys = 13;

// One key of the settings file that OK may write: the text the dialog
// holds now, whether that differs from what it showed at opening, and the
// place in the running settings that takes it (a text, or a number).
struct Stored {
  const char* key;
  const char* value;  // null removes the key
  bool changed;
  char* text = nullptr;
  std::size_t textSize = 0;
  int* number = nullptr;
  int numberValue = 0;
};

Stored TextKey(const char* key, const char* now, const char* then, char* to,
               std::size_t size) {
  return {key, now, std::strcmp(now, then) != 0, to, size};
}

// A text whose empty value removes the key.
Stored RemovableKey(const char* key, const char* now, const char* then,
                    char* to, std::size_t size) {
  Stored stored = TextKey(key, now, then, to, size);
  if (now[0] == '\0') stored.value = nullptr;
  return stored;
}

// A flag counts as changed only when it turned on or off.
Stored FlagKey(const char* key, int now, int then, int* to) {
  return {key, Flag(now), (now != 0) != (then != 0), nullptr, 0, to, now};
}

Stored NumberKey(const char* key, const char* text, int now, int then, int* to) {
  return {key, text, now != then, nullptr, 0, to, now};
}

// Writes the changed keys in order, all of them or none, changing no other
// byte of the file. Returns false when they could not be written.
bool WriteChanged(const Stored* keys, std::size_t count, const char* file) {
  ProfileKey changed[kStoredKeys];
  std::size_t n = 0;
  for (std::size_t i = 0; i < count && n < kStoredKeys; ++i)
    if (keys[i].changed) changed[n++] = {keys[i].key, keys[i].value};
  return WriteProfileKeys(file, kSettingsSection, changed, n, SystemWriteProfileString) ==
         ProfileWrite::kWritten;
}

// The keys that changed, into the running settings; the others keep what
// was read.
void TakeChanged(const Stored* keys, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    const Stored& k = keys[i];
    if (!k.changed) continue;
    if (k.text != nullptr)
      std::snprintf(k.text, k.textSize, "%s", k.value != nullptr ? k.value : "");
    else
      *k.number = k.numberValue;
  }
}

// A box over the dialog, under the dialog's own caption, that tells
// `text`.
void Warn(HWND dialog, const char* text) {
  char caption[64];
  GetWindowTextA(dialog, caption, sizeof caption);
  MessageBoxA(dialog, text, caption, MB_OK | MB_ICONEXCLAMATION);
}

// OK: the keys the user changed go to the settings file, then into
// PluginSettings. Returns false, after a box that names the file, when the
// write fails (the file held, read-only, or not to be made): the settings
// are then read again from the file, which the failed write left as it
// was (one the system keeps in Unicode may hold the keys before the one
// that failed), and the dialog stays as it is.
bool StoreSetup(HWND dialog) {
  char host[kPathSize], base[kPathSize], cn[kPathSize], book[kPathSize];
  GetDlgItemTextA(dialog, kHostEdit, host, kPathSize);
  GetDlgItemTextA(dialog, kBaseEdit, base, kPathSize);
  GetDlgItemTextA(dialog, kNameEdit, cn, kPathSize);
  GetDlgItemTextA(dialog, kBookEdit, book, kPathSize);
  Settings& s = PluginSettings;
  const WorkingFlags& w = working;
  const WorkingFlags& o = opened.flags;
  const ConnectionValues& c = connection;
  const ConnectionValues& oc = opened.connection;
  char seconds[16];
  std::snprintf(seconds, sizeof seconds, "%d", c.timeoutSeconds);
  // The connection settings, added later, after the others. No password
  // removes the key.
  const Stored keys[kStoredKeys] = {
      TextKey("LDAP-HOST", host, opened.host, s.ldapHost, sizeof s.ldapHost),
      TextKey("LDAP-BASE", base, opened.base, s.ldapBase, sizeof s.ldapBase),
      TextKey("LDAP-CN", cn, opened.cn, s.ldapCn, sizeof s.ldapCn),
      FlagKey("LDAP", w.ldap, o.ldap, &s.ldap),
      FlagKey("DELETE", w.del, o.del, &s.del),
      FlagKey("MARK", w.mark, o.mark, &s.mark),
      FlagKey("ADRCNV", w.adrcnv, o.adrcnv, &s.adrcnv),
      FlagKey("BOOK", w.book, o.book, &s.book),
      TextKey("BOOKFILE", book, opened.book, s.bookFile, sizeof s.bookFile),
      FlagKey("LDAP-STARTTLS", c.startTls, oc.startTls, &s.ldapStartTls),
      TextKey("LDAP-BINDDN", c.bindDn, oc.bindDn, s.ldapBindDn, sizeof s.ldapBindDn),
      RemovableKey("LDAP-PASSWORD", c.password, oc.password, s.ldapPassword,
                   sizeof s.ldapPassword),
      NumberKey("LDAP-TIMEOUT", seconds, c.timeoutSeconds, oc.timeoutSeconds,
                &s.ldapTimeout),
  };
  // Without a settings file (a mailbox folder too long) nothing is written.
  const char* file = s.settingsFilePath;
  if (file[0] != '\0' && !WriteChanged(keys, kStoredKeys, file)) {
    char text[64 + kPathSize];
    std::snprintf(text, sizeof text, kSaveFailedFormat, file);
    Warn(dialog, text);
    APCStartUp(0);
    return false;
  }
  TakeChanged(keys, kStoredKeys);
  // Saved as chosen; a bind DN without a password keeps the directory
  // unasked, which the user is told now rather than only in the log.
  if (w.ldap != 0 && c.bindDn[0] != '\0' && c.password[0] == '\0')
    Warn(dialog, kSetupBindDnWithoutPassword);
  return true;
}

// Flips a working flag and sets its box to match.
void Flip(HWND dialog, int id, int* flag) {
  *flag = *flag != 0 ? 0 : 1;
  Check(dialog, id, *flag);
}

}  // namespace

namespace vmrn {

INT_PTR CALLBACK SetupDialogProc(HWND dialog, UINT message, WPARAM first,
                                 LPARAM) {
  if (message == WM_INITDIALOG) {
    OpenSetup(dialog);
    return TRUE;
  }
  if (message != WM_COMMAND) return FALSE;
  switch (LOWORD(first)) {
    case IDOK:
      if (StoreSetup(dialog)) EndDialog(dialog, 1);
      return TRUE;
    case IDCANCEL:
      EndDialog(dialog, 2);
      return TRUE;
    case kLdapBox:
      Flip(dialog, kLdapBox, &working.ldap);
      EnableDirectoryEdits(dialog);
      EnableConnect(dialog);
      return FALSE;
    case kDeleteBox:
      Flip(dialog, kDeleteBox, &working.del);
      return FALSE;
    case kAdrcnvBox:
      Flip(dialog, kAdrcnvBox, &working.adrcnv);
      Enable(dialog, kLdapBox, working.adrcnv != 0 && DirectoryBound());
      Enable(dialog, kBookBox, working.adrcnv != 0);
      EnableConnect(dialog);
      return FALSE;
    case kConnectButton:
      OpenConnection(dialog);
      return TRUE;
    case kMarkBox:
      Flip(dialog, kMarkBox, &working.mark);
      return FALSE;
    case kBookBox:
      Flip(dialog, kBookBox, &working.book);
      Enable(dialog, kBookEdit, working.book != 0);
      return FALSE;
    default:
      return FALSE;
  }
}

INT_PTR CALLBACK VersionDialogProc(HWND dialog, UINT message, WPARAM first,
                                   LPARAM) {
  if (message == WM_INITDIALOG) {
    CenterOnParent(dialog, true);
    return TRUE;
  }
  if (message == WM_COMMAND && LOWORD(first) == IDOK) {
    EndDialog(dialog, 0);
    return TRUE;
  }
  return FALSE;  // Escape and the close box leave the dialog open
}

}  // namespace vmrn

extern "C" int VMRN_STDCALL APCSetup(HWND parent) {
  return static_cast<int>(DialogBoxParamA(PluginInstance, MAKEINTRESOURCEA(101),
                                          parent, SetupDialogProc, 0));
}

extern "C" int VMRN_STDCALL APCVersionInfo(HWND parent) {
  DialogBoxParamA(PluginInstance, "COPYRIGHT", parent, VersionDialogProc, 0);
  return 0;
}
