#include "plugin/settings_views.h"

#include <cstdio>

#include "plugin/stored_secret.h"

namespace vmrn {

// Four Base64 characters give three bytes, so 2047 characters make 511 whole groups and at most
// 1533 bytes.
static_assert((kSecretTextSize - 1) / 4 * 3 <= kMostSecretBlob,
              "the directory's room for the blob holds what LDAP-PASSWORD can");

AddressSettings AddressSettingsOf(const Settings& s) {
  AddressSettings view;
  view.groupNames = s.tree != 0;
  view.namesFromAddress = s.exp != 0;
  view.senderExtraLines = s.nerolan != 0;
  view.keepOwnBook = s.book != 0;
  view.useDirectory = s.ldap != 0;
  view.aliases = s.convert;
  view.hostBookPath = s.addressBookPath;
  view.ownBookPath = s.bookFile;
  return view;
}

void MakeDirectorySettings(const Settings& s, DirectorySettings* out) {
  *out = DirectorySettings{};
  std::snprintf(out->host, sizeof out->host, "%s", s.ldapHost);
  std::snprintf(out->base, sizeof out->base, "%s", s.ldapBase);
  std::snprintf(out->cn, sizeof out->cn, "%s", s.ldapCn);
  std::snprintf(out->bindDn, sizeof out->bindDn, "%s", s.ldapBindDn);
  out->walkPastName = s.nerolan;
  out->startTls = s.ldapStartTls;
  out->timeoutSeconds = s.ldapTimeout;
  const long blob = StoredSecretBlob(s.ldapPassword, out->storedPassword);
  out->storedPasswordLength = blob > 0 ? static_cast<std::size_t>(blob) : 0;
  out->storedPasswordUnreadable = blob < 0;
}

}  // namespace vmrn
