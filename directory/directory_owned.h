// Ownership in the type for what the directory library hands out: a result
// message (freed with ldap_msgfree) and a list of raw values (freed with
// ldap_value_free_len). Where the order of the library's calls matters, the
// owner is reset at that point; otherwise it frees when it goes.
#pragma once

#include <memory>

#include "directory/directory_api.h"

namespace vmrn {

struct FreeLdapMessage {
  void operator()(void* message) const { Dir<kLdapMsgfree>()(message); }
};
struct FreeLdapValues {
  void operator()(LdapBerval** values) const { Dir<kLdapValueFreeLen>()(values); }
};

// A result of ldap_result, ldap_search_s/st or ldap_start_tls_s.
using OwnedMessage = std::unique_ptr<void, FreeLdapMessage>;
// The values of ldap_get_values_len.
using OwnedValues = std::unique_ptr<LdapBerval*, FreeLdapValues>;

}  // namespace vmrn
