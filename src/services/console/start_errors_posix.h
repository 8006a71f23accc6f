// The system's error numbers in the classes of a failed program start (POSIX).
#pragma once

#include "services/console/command_internal.h"

// none for 0; missing file for a name that leads to nothing; access denied
// for a file this process may not run; other failure for every other error.
StartFailure failure_class_of_errno(int error);

// A start the system refused with `error` (not 0).
StartResult start_failed(int error);
