// The setup dialog and the version dialog, both centred over the host's
// window. The setup dialog edits copies of the five switches and of the
// connection settings (through the connection dialog) and stores them, with
// the four texts, only on OK.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "directory/directory_api.h"
#include "plugin/center.h"
#include "plugin/connection_dialog.h"
#include "plugin/dialog_window.h"
#include "plugin/exports.h"
#include "plugin/settings.h"

namespace vmrn {
extern HINSTANCE PluginInstance;
}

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

void OpenSetup(HWND dialog) {
  CenterOnParent(dialog, false);
  const Settings& s = PluginSettings;
  working = {s.ldap, s.del, s.mark, s.adrcnv, s.book};
  connection.startTls = s.ldapStartTls;
  connection.timeoutSeconds = s.ldapTimeout;
  std::memcpy(connection.bindDn, s.ldapBindDn, sizeof connection.bindDn);
  std::memcpy(connection.password, s.ldapPassword, sizeof connection.password);
  SetDlgItemTextA(dialog, kHostEdit, s.ldapHost);
  SetDlgItemTextA(dialog, kBaseEdit, s.ldapBase);
  SetDlgItemTextA(dialog, kNameEdit, s.ldapCn);
  SetDlgItemTextA(dialog, kBookEdit, s.bookFile);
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

void WriteSetting(const char* key, const char* value) {
  WritePrivateProfileStringA(kSettingsSection, key, value,
                             PluginSettings.settingsFilePath);
}

const char* Flag(int value) { return value != 0 ? "1" : "0"; }

void StoreSetup(HWND dialog) {
  Settings& s = PluginSettings;
  GetDlgItemTextA(dialog, kHostEdit, s.ldapHost, kPathSize);
  GetDlgItemTextA(dialog, kBaseEdit, s.ldapBase, kPathSize);
  GetDlgItemTextA(dialog, kNameEdit, s.ldapCn, kPathSize);
  GetDlgItemTextA(dialog, kBookEdit, s.bookFile, kPathSize);
  s.ldap = working.ldap;
  s.del = working.del;
  s.mark = working.mark;
  s.adrcnv = working.adrcnv;
  s.book = working.book;
  s.ldapStartTls = connection.startTls;
  s.ldapTimeout = connection.timeoutSeconds;
  std::memcpy(s.ldapBindDn, connection.bindDn, sizeof s.ldapBindDn);
  std::memcpy(s.ldapPassword, connection.password, sizeof s.ldapPassword);
  // Without a settings file (a mailbox folder too long) nothing is written.
  if (s.settingsFilePath[0] == '\0') return;
  WriteSetting("LDAP-HOST", s.ldapHost);
  WriteSetting("LDAP-BASE", s.ldapBase);
  WriteSetting("LDAP-CN", s.ldapCn);
  WriteSetting("LDAP", Flag(s.ldap));
  WriteSetting("DELETE", Flag(s.del));
  WriteSetting("MARK", Flag(s.mark));
  WriteSetting("ADRCNV", Flag(s.adrcnv));
  WriteSetting("BOOK", Flag(s.book));
  WriteSetting("BOOKFILE", s.bookFile);
  // The connection settings, added later, after the others. No password
  // removes the key.
  WriteSetting("LDAP-STARTTLS", Flag(s.ldapStartTls));
  WriteSetting("LDAP-BINDDN", s.ldapBindDn);
  WriteSetting("LDAP-PASSWORD", s.ldapPassword[0] != '\0' ? s.ldapPassword : nullptr);
  char seconds[16];
  std::snprintf(seconds, sizeof seconds, "%d", s.ldapTimeout);
  WriteSetting("LDAP-TIMEOUT", seconds);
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
      StoreSetup(dialog);
      EndDialog(dialog, 1);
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
