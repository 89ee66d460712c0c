// The face table has its home in mail/; this name stays for send/ until its
// includes move there too.
#pragma once

#include "mail/face_table.h"
