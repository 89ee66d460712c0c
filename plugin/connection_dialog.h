// The connection dialog, opened by the setup dialog's "接続..." button: the
// security of the connection, the bind DN and password, the time-out, and a
// test of what is typed. It edits the setup dialog's working copy; only the
// setup dialog's OK stores it.
#pragma once

#include <windows.h>

#include "plugin/settings.h"

namespace vmrn {

// The connection settings while the setup dialog is open.
struct ConnectionValues {
  int startTls = 0;        // LDAP-STARTTLS
  int timeoutSeconds = kDefaultDirectorySeconds;  // LDAP-TIMEOUT
  char bindDn[kPathSize] = {};
  // ProtectSecret's text of the password, never the password; empty: none.
  char password[kSecretTextSize] = {};
};

// The setup dialog's edits that the connection dialog reads: the host (which
// it also rewrites for the chosen security), the base and the name attribute.
struct SetupEdits {
  HWND host, base, cn;
};

// Shows the connection dialog (template 102) modally over `owner`. On its OK
// the dialog's values go into *values and the host edit gets the scheme of
// the chosen security; Cancel changes neither. Returns 1 after OK, 2 after
// Cancel.
INT_PTR ShowConnectionDialog(HWND owner, const SetupEdits& edits,
                             ConnectionValues* values);

}  // namespace vmrn
