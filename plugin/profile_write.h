// Writing keys of the user's ini file (Mailbox.ini) so that only what must
// change changes: each key's line is edited in the file's own bytes
// (text/profile_text.h), and the new text replaces the file in one step,
// as the mail's working copy replaces a mail: written beside it, flushed
// to disk, moved over it. The system's profile writer would instead write
// every line of the file back through Unicode, which changes bytes the
// user wrote (a Shift-JIS character with two forms comes back in the
// other), in the host's own sections too.
#pragma once

#include <cstddef>

#include "text/profile_text.h"  // ProfileKey

namespace vmrn {

// How a write of keys came out.
enum class ProfileWrite {
  kWritten,   // every key is in the file (also: nothing needed to change)
  kReadOnly,  // the file has the read-only attribute: left as it is
  kHeld,      // another program held the file past the wait: unchanged
  kFailed,    // anything else (no folder, a full disk, no memory): unchanged
};

// The system's writer of one key (WritePrivateProfileStringA: section, key,
// value or null to remove it, file), for a file in a Unicode form, which
// the system reads and writes as Unicode and whose bytes are not ours to
// edit. True on success.
using SystemProfileWriter = bool (*)(const char* section, const char* key,
                                    const char* value, const char* file);

// Writes the `count` keys, in order, into `section` of the ini file at
// `file`, all of them or none: the file is read (a missing file is an empty
// one, made only when a key is added), the keys are edited into its text,
// and when that differs the new text goes into a file beside it, which is
// flushed and moved over it. Opening the file and the move are tried again
// while another program holds it, within the held files' bound of 1 s; a
// file that changed meanwhile (its size or write time) is read again, a
// few times at most. A read-only file is never written nor waited for. A
// file that starts with a byte-order mark goes to `system`, key by key
// (the keys before one that fails stay written then). Nothing is left
// beside the file, unless another program holds our new file past the
// wait (then it is noted as a left file, platform/held_files.h).
ProfileWrite WriteProfileKeys(const char* file, const char* section, const ProfileKey* keys,
                              std::size_t count, SystemProfileWriter system);

}  // namespace vmrn
