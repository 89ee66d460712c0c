// The connection dialog. It works on the setup dialog's working copy of the
// connection settings and on the host text the setup dialog holds. The
// password is in clear only in its masked edit and, for a moment, in the
// buffers that protect it or hand it to a test; those are wiped.
#include "plugin/connection_dialog.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "directory/connection_test.h"
#include "platform/secret.h"
#include "platform/shared_holds.h"
#include "plugin/connection_form.h"
#include "plugin/dialog_window.h"
#include "plugin/texts.h"

using namespace vmrn;

namespace {

enum : int {
  kNoneRadio = 1100, kStartTlsRadio = 1101, kLdapsRadio = 1102,
  kBindDnEdit = 1103, kPasswordEdit = 1104, kTimeoutEdit = 1105,
  kAddressEdit = 1106, kTestButton = 1107,
};

// Posted to the dialog by a test's worker when the outcome is there; the
// first parameter is the test's number.
constexpr UINT kTestDone = WM_APP + 1;

// What the password edit shows for a stored password: the same text
// whatever the password, so that neither it nor its length shows.
constexpr char kPlaceholder[] = "********";
constexpr int kPasswordLimit = 255;  // TestSettings::password less the NUL

// Room for a host text with a scheme added to every host of a list.
constexpr std::size_t kHostRoom = 2 * kPathSize;

// One test, shared by the dialog and the test's worker; whichever lets go of
// it last frees it. It is held by a raw pointer on both sides on purpose: no
// one owner can sit on it, as either side may be the last (Release is the
// one place that frees it once it is shared). The dialog lets go when it has shown the outcome or when
// it closes first. Closing, it takes its window from the run under the
// run's lock, and the worker posts the outcome under that lock only while
// the run still has a window: an outcome that comes after the dialog has
// gone reaches no window at all (its handle may already be another's: a
// connection dialog opened again, or one of the host's windows).
struct TestRun {
  TestRun(HWND window, UINT n) : dialog(window), number(n) {
    InitializeCriticalSection(&lock);
  }
  ~TestRun() { DeleteCriticalSection(&lock); }
  SharedHolds holds{2};  // the dialog's and the worker's
  CRITICAL_SECTION lock;
  HWND dialog;        // the dialog that started it; null once it closed
  const UINT number;  // which of the process's tests it is
  TestOutcome outcome;
};

// The number of the last test started (the host's thread only).
UINT lastTestNumber = 0;

void Release(TestRun* run) {
  if (run->holds.LetGo()) delete run;
}

// Runs on the test's worker.
void TestFinished(void* context, const TestOutcome& outcome) {
  auto* run = static_cast<TestRun*>(context);
  run->outcome = outcome;
  EnterCriticalSection(&run->lock);
  if (run->dialog != nullptr) PostMessageA(run->dialog, kTestDone, run->number, 0);
  LeaveCriticalSection(&run->lock);
  Release(run);
}

// The dialog's state while it is open (it is modal: one at a time).
struct Open {
  SetupEdits edits{};
  ConnectionValues* values = nullptr;
  TestRun* test = nullptr;  // the test that is running, if any
  // The bind DN as its edit showed it at opening: the edit gives back some
  // characters in another Shift-JIS form than they came in, so the value is
  // taken from the edit only when its text differs from this.
  char shownBindDn[kPathSize] = {};
};
Open shown;

// The test address last typed, for the next opening in this process.
char lastAddress[kPathSize];

Security ChosenSecurity(HWND dialog) {
  if (IsDlgButtonChecked(dialog, kLdapsRadio) == BST_CHECKED) return Security::kLdaps;
  if (IsDlgButtonChecked(dialog, kStartTlsRadio) == BST_CHECKED) return Security::kStartTls;
  return Security::kNone;
}

// The setup dialog's host text with the chosen security's scheme.
void HostFor(HWND dialog, char (&out)[kHostRoom]) {
  char typed[kPathSize];
  GetWindowTextA(shown.edits.host, typed, sizeof typed);
  if (!HostWithSecurity(typed, ChosenSecurity(dialog), out, sizeof out)) {
    std::memcpy(out, typed, sizeof typed);
  }
}

bool PasswordTyped(HWND dialog) {
  return SendDlgItemMessageA(dialog, kPasswordEdit, EM_GETMODIFY, 0, 0) != 0;
}

// The password the dialog stands for into out[size]: the typed one, or the
// stored one unprotected. Empty when there is none. The caller wipes out.
void PasswordFor(HWND dialog, char* out, std::size_t size) {
  out[0] = '\0';
  if (PasswordTyped(dialog)) {
    GetDlgItemTextA(dialog, kPasswordEdit, out, static_cast<int>(size));
  } else if (shown.values->password[0] != '\0') {
    UnprotectSecret(shown.values->password, out, size);
  }
}

bool HavePassword(HWND dialog) {
  if (!PasswordTyped(dialog)) return shown.values->password[0] != '\0';
  return GetWindowTextLengthA(GetDlgItem(dialog, kPasswordEdit)) > 0;
}

void Tell(HWND dialog, const char* text, UINT icon) {
  char caption[64];
  GetWindowTextA(dialog, caption, sizeof caption);
  MessageBoxA(dialog, text, caption, MB_OK | icon);
}

// Checks the typed values; on a problem says what is wrong, puts the focus
// where it is and returns false.
bool Checked(HWND dialog, int* seconds) {
  char timeout[16];
  GetDlgItemTextA(dialog, kTimeoutEdit, timeout, sizeof timeout);
  const bool haveBindDn =
      GetWindowTextLengthA(GetDlgItem(dialog, kBindDnEdit)) > 0;
  struct Answer {
    const char* text;
    int focus;
  };
  Answer answer{nullptr, 0};
  switch (CheckConnection(ChosenSecurity(dialog), haveBindDn,
                          HavePassword(dialog), timeout, seconds)) {
    case ConnectionProblem::kNone: return true;
    case ConnectionProblem::kBadTimeout: answer = {kAskTimeout, kTimeoutEdit}; break;
    case ConnectionProblem::kBindDnWithoutPassword: answer = {kAskPassword, kPasswordEdit}; break;
    case ConnectionProblem::kPasswordWithoutBindDn: answer = {kAskBindDn, kBindDnEdit}; break;
    case ConnectionProblem::kPasswordOverClearText: answer = {kAskSecurity, kStartTlsRadio}; break;
  }
  Tell(dialog, answer.text, MB_ICONEXCLAMATION);
  SetFocus(GetDlgItem(dialog, answer.focus));
  return false;
}

void Opening(HWND dialog) {
  CenterOnParent(dialog, false);
  const ConnectionValues& v = *shown.values;
  char host[kPathSize];
  GetWindowTextA(shown.edits.host, host, sizeof host);
  const Security security = SecurityOf(host, v.startTls);
  const int radio = security == Security::kLdaps      ? kLdapsRadio
                    : security == Security::kStartTls ? kStartTlsRadio
                                                      : kNoneRadio;
  CheckRadioButton(dialog, kNoneRadio, kLdapsRadio, radio);
  SendDlgItemMessageA(dialog, kBindDnEdit, EM_LIMITTEXT, kPathSize - 1, 0);
  SendDlgItemMessageA(dialog, kPasswordEdit, EM_LIMITTEXT, kPasswordLimit, 0);
  SendDlgItemMessageA(dialog, kTimeoutEdit, EM_LIMITTEXT, 3, 0);
  SendDlgItemMessageA(dialog, kAddressEdit, EM_LIMITTEXT, kPathSize - 1, 0);
  SetDlgItemTextA(dialog, kBindDnEdit, v.bindDn);
  GetDlgItemTextA(dialog, kBindDnEdit, shown.shownBindDn, sizeof shown.shownBindDn);
  SetDlgItemTextA(dialog, kPasswordEdit, v.password[0] != '\0' ? kPlaceholder : "");
  SendDlgItemMessageA(dialog, kPasswordEdit, EM_SETMODIFY, FALSE, 0);
  SetDlgItemInt(dialog, kTimeoutEdit, static_cast<UINT>(v.timeoutSeconds), TRUE);
  SetDlgItemTextA(dialog, kAddressEdit, lastAddress);
}

// OK: takes the values, or says why not and stays shown.
bool Taking(HWND dialog) {
  int seconds = 0;
  if (!Checked(dialog, &seconds)) return false;
  ConnectionValues& v = *shown.values;
  if (PasswordTyped(dialog)) {
    char typed[kPasswordLimit + 1];
    GetDlgItemTextA(dialog, kPasswordEdit, typed, sizeof typed);
    char protectedText[kSecretTextSize] = {};
    const bool made = typed[0] == '\0' ||
                      ProtectSecret(typed, protectedText, sizeof protectedText);
    SecureZeroMemory(typed, sizeof typed);
    if (!made) {
      Tell(dialog, kProtectFailed, MB_ICONEXCLAMATION);
      return false;
    }
    std::memcpy(v.password, protectedText, sizeof v.password);
  }
  char host[kHostRoom], before[kPathSize];
  HostFor(dialog, host);
  GetWindowTextA(shown.edits.host, before, sizeof before);
  if (std::strcmp(host, before) != 0) SetWindowTextA(shown.edits.host, host);
  v.startTls = ChosenSecurity(dialog) == Security::kStartTls ? 1 : 0;
  v.timeoutSeconds = seconds;
  char bindDn[kPathSize];
  GetDlgItemTextA(dialog, kBindDnEdit, bindDn, sizeof bindDn);
  if (std::strcmp(bindDn, shown.shownBindDn) != 0)
    std::memcpy(v.bindDn, bindDn, sizeof v.bindDn);
  return true;
}

// "テスト": starts a test of what is typed, unless one is running.
void Testing(HWND dialog) {
  if (shown.test != nullptr) return;
  int seconds = 0;
  char timeout[16];
  GetDlgItemTextA(dialog, kTimeoutEdit, timeout, sizeof timeout);
  if (CheckConnection(Security::kNone, false, false, timeout, &seconds) !=
      ConnectionProblem::kNone) {
    Tell(dialog, kAskTimeout, MB_ICONEXCLAMATION);
    SetFocus(GetDlgItem(dialog, kTimeoutEdit));
    return;
  }
  GetDlgItemTextA(dialog, kAddressEdit, lastAddress, sizeof lastAddress);
  if (lastAddress[0] == '\0') {
    Tell(dialog, kAskTestAddress, MB_ICONEXCLAMATION);
    SetFocus(GetDlgItem(dialog, kAddressEdit));
    return;
  }
  char host[kHostRoom];
  HostFor(dialog, host);
  // Settings that the directory would refuse are said at once, in the
  // test's own box, with the label and the key to put right.
  const int startTls = ChosenSecurity(dialog) == Security::kStartTls ? 1 : 0;
  char entry[kPathSize];
  const SettingFault fault = CheckTestSettings(
      host, startTls, GetWindowTextLengthA(GetDlgItem(dialog, kBindDnEdit)) > 0,
      HavePassword(dialog), entry, sizeof entry);
  if (fault != SettingFault::kNone) {
    char text[2 * kPathSize + 512];
    FormatSettingFault(fault, entry, text, sizeof text);
    MessageBoxA(dialog, text, kTestCaption, MB_OK | MB_ICONEXCLAMATION);
    return;
  }
  TestSettings settings;
  JoinText(settings.host, sizeof settings.host, host, "");
  GetWindowTextA(shown.edits.base, settings.base, sizeof settings.base);
  GetWindowTextA(shown.edits.cn, settings.cn, sizeof settings.cn);
  settings.startTls = startTls;
  GetDlgItemTextA(dialog, kBindDnEdit, settings.bindDn, sizeof settings.bindDn);
  PasswordFor(dialog, settings.password, sizeof settings.password);
  settings.timeoutSeconds = seconds;
  JoinText(settings.address, sizeof settings.address, lastAddress, "");
  // Without memory for the run no test starts, as when no worker can be had.
  // Until the worker has it, the run is the dialog's alone.
  std::unique_ptr<TestRun> run(new (std::nothrow) TestRun(dialog, ++lastTestNumber));
  if (run != nullptr && StartConnectionTest(settings, TestFinished, run.get()))
    shown.test = run.release();  // shared now: freed by Release
  SecureZeroMemory(settings.password, sizeof settings.password);
}

// A worker's outcome has come: show it if it is the outcome of the test this
// dialog waits for.
void Tested(HWND dialog, WPARAM number) {
  TestRun* run = shown.test;
  if (run == nullptr || run->number != number) return;
  shown.test = nullptr;
  char text[sizeof run->outcome.name + sizeof run->outcome.department +
            sizeof run->outcome.message + 256];
  FormatTestOutcome(run->outcome, text, sizeof text);
  const UINT icon = run->outcome.step == TestStep::kFound ? MB_ICONINFORMATION
                                                          : MB_ICONEXCLAMATION;
  Release(run);
  MessageBoxA(dialog, text, kTestCaption, MB_OK | icon);
}

// Leaves a running test to its worker, which from now on tells no window,
// and clears the password edit.
void Closing(HWND dialog) {
  if (TestRun* run = shown.test) {
    shown.test = nullptr;
    EnterCriticalSection(&run->lock);
    run->dialog = nullptr;
    LeaveCriticalSection(&run->lock);
    Release(run);
  }
  SetDlgItemTextA(dialog, kPasswordEdit, "");
}

INT_PTR CALLBACK ConnectionDialogProc(HWND dialog, UINT message, WPARAM first,
                                      LPARAM) {
  switch (message) {
    case WM_INITDIALOG:
      Opening(dialog);
      return TRUE;
    case kTestDone:
      Tested(dialog, first);
      return TRUE;
    case WM_DESTROY:
      Closing(dialog);
      return FALSE;
    case WM_COMMAND:
      break;
    default:
      return FALSE;
  }
  switch (LOWORD(first)) {
    case IDOK:
      if (Taking(dialog)) EndDialog(dialog, 1);
      return TRUE;
    case IDCANCEL:
      EndDialog(dialog, 2);
      return TRUE;
    case kTestButton:
      Testing(dialog);
      return TRUE;
    default:
      return FALSE;
  }
}

}  // namespace

namespace vmrn {

INT_PTR ShowConnectionDialog(HWND owner, const SetupEdits& edits,
                             ConnectionValues* values) {
  shown = Open{edits, values, nullptr};
  return DialogBoxParamA(PluginInstance, MAKEINTRESOURCEA(102), owner,
                         ConnectionDialogProc, 0);
}

}  // namespace vmrn
