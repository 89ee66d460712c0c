#include "tests/support/settings_forms.h"

#include "address/book_index.h"
#include "address/domain_alias.h"
#include "address/rewrite.h"
#include "mail/mail_file.h"
#include "platform/clock.h"
#include "plugin/settings_views.h"
#include "tests/support/run_alone.h"

namespace vmrn {

// The address view points into snapshot, so snapshot has to stay declared before address in the
// struct: members are initialised in that order.
GlobalSettings::GlobalSettings()
    : snapshot(PluginSettings), address(AddressSettingsOf(snapshot)) {
  MakeDirectorySettings(snapshot, &directory);
}

int FindInHostBook(const char* address, char* name, int* inGroup) {
  GlobalBooks books;
  return books.FindInHostBook(address, name, inGroup);
}

void AddToAddressBook(int checkHostBook, const char* name, const char* address) {
  GlobalBooks books;
  books.AddToAddressBook(checkHostBook, name, address);
}

int ScanBook(const BookFile& book, const char* address, char* name, int* inGroup) {
  GlobalSettings now;
  return ScanBook(now.address, book, address, name, inGroup);
}

int LookUpBook(BookFile& book, const char* address, char* name, int* inGroup) {
  GlobalSettings now;
  return LookUpBook(now.address, book, address, name, inGroup);
}

bool ApplyDomainAlias(char* address) {
  return ApplyDomainAlias(address, PluginSettings.convert);
}

void RewriteAddresses(const char* path) {
  RunAlone(
      [](MailFile& mail) {
        // Made when the lambda runs and kept until the rewriting has returned, because the address
        // view points into it.
        GlobalSettings now;
        RewriteAddresses(mail, now.address, now.directory);
      },
      path);
}

bool TakeDirectorySettings(DirectorySettings* out, char* why, std::size_t whySize) {
  MakeDirectorySettings(PluginSettings, out);
  return OpenStoredPassword(out, why, whySize);
}

DirectoryConnection* OpenDirectory() {
  DirectorySettings s;
  char why[256];
  TakeDirectorySettings(&s, why, sizeof why);
  DirectoryReport report;
  return OpenDirectory(&s, MonotonicMilliseconds(), &report);
}

}  // namespace vmrn
