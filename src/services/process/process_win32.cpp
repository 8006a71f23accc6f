/*
 * Windows side of the process service: one WriteFile per write, no process preparation, exit
 * through ExitProcess and sleep through Sleep. Failure codes from GetLastError map onto the
 * WriteError classes.
 */
#include <windows.h>

#include "services/process/process.h"
#include "services/process/process_platform.h"

WriteOutcome write_standard_handle(StandardHandle handle, std::string_view bytes) {
  WriteOutcome outcome;
  HANDLE target = ::GetStdHandle(handle == StandardHandle::output ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
  DWORD written = 0;
  if (::WriteFile(target, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr)) {
    outcome.written = written;
    return outcome;
  }
  // Bytes written before the failure are still reported, so a caller sees both a partial count and
  // the error class.
  outcome.written = written;
  switch (::GetLastError()) {
    case ERROR_DISK_FULL: outcome.error = WriteError::disk_full; break;
    case ERROR_ACCESS_DENIED: outcome.error = WriteError::access_denied; break;
    case ERROR_LOCK_VIOLATION: outcome.error = WriteError::lock_violation; break;
    default: outcome.error = WriteError::other; break;
  }
  return outcome;
}

void prepare_process() {}

void exit_process_now(std::int32_t status) { ::ExitProcess(static_cast<UINT>(status)); }

void sleep_milliseconds(std::uint32_t milliseconds) { ::Sleep(milliseconds); }
