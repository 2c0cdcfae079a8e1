#pragma once

#include "host/Result.h"

// How a command ends: 0 done; 1 what was asked for is not there or was
// refused; 2 bad usage, or a table or file that cannot be used.
int exitStatus(ErrorKind kind);

// The command ran but did not do all of it: a document failed, a record was
// read in part, or what was written may not be on disk.
constexpr int kExitPartly = 1;
