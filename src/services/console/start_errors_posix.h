// The system's error numbers in the classes of a failed program start (POSIX).
#pragma once

#include "services/console/command_internal.h"

// A start the system refused with `error` (not 0).
StartResult start_failed(int error);
