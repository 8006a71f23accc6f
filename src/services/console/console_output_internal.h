// Internal parts of the console output, for the service's own files and its
// tests: the write errors that end a run.
#pragma once

#include <cstddef>
#include <cstdint>

#include "services/console/console_output.h"

// The run-time error a text write of `handed` bytes with this outcome calls
// for, or 0 when the writer goes on: 6422 for a write that reported success
// but took nothing or a full disk, 6421 for access denied or a lock violation.
// Every other failure (closed handle, broken pipe, partial write) is ignored.
std::int32_t console_write_error(std::size_t handed, const WriteOutcome& outcome);
