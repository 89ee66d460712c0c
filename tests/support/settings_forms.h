// The forms of the address and directory calls that read PluginSettings as
// they stand at the call, for the tests, fuzz targets and benchmarks that
// set the global: the plug-in itself hands each call a view of one mail's
// snapshot (plugin/settings_views.h). Each call takes its views anew.
#pragma once

#include "address/address_book.h"
#include "address/address_settings.h"
#include "address/book_file.h"
#include "address/directory_names.h"
#include "directory/connection.h"
#include "directory/directory_settings.h"
#include "plugin/settings.h"

namespace vmrn {

// A snapshot of PluginSettings and its views, made at construction. The
// address view points into the snapshot: not copied.
struct GlobalSettings {
  GlobalSettings();
  GlobalSettings(const GlobalSettings&) = delete;
  GlobalSettings& operator=(const GlobalSettings&) = delete;

  Settings snapshot;
  AddressSettings address;
  DirectorySettings directory;
};

// MailBooks and DirectoryNames over the views of PluginSettings as it
// stands when they are made.
struct GlobalBooks : GlobalSettings, MailBooks {
  GlobalBooks() : MailBooks(address) {}
};
struct GlobalNames : GlobalSettings, DirectoryNames {
  GlobalNames() : DirectoryNames(address, directory) {}
};

// MailBooks::FindInHostBook and AddToAddressBook on books of their own.
int FindInHostBook(const char* address, char* name, int* inGroup);
void AddToAddressBook(int checkHostBook, const char* name, const char* address);
int ScanBook(const BookFile& book, const char* address, char* name, int* inGroup);
int LookUpBook(BookFile& book, const char* address, char* name, int* inGroup);
bool ApplyDomainAlias(char* address);

// The address rewriting alone over the mail at `path`.
void RewriteAddresses(const char* path);

// The directory settings of PluginSettings with LDAP-PASSWORD opened, as a
// mail's round takes them; false with why[] as the round reports it.
bool TakeDirectorySettings(DirectorySettings* out, char* why, std::size_t whySize);

// A connection with the directory settings of PluginSettings, starting now,
// on the calling thread.
DirectoryConnection* OpenDirectory();

}  // namespace vmrn
