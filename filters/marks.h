// The mark tables have their home in mail/; this name stays for send/ until
// its includes move there too.
#pragma once

#include "mail/marks.h"
