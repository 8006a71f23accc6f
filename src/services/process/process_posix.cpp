/*
 * POSIX side of the process service: raw writes to descriptors 1 and 2, immediate exit through
 * _exit, and sleep. With SIGPIPE ignored, a write to a broken pipe returns EPIPE, which maps to
 * WriteError::other.
 */
#include <errno.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include "services/process/process.h"
#include "services/process/process_platform.h"

WriteOutcome write_standard_handle(StandardHandle handle, std::string_view bytes) {
  WriteOutcome outcome;
  const int fd = static_cast<int>(handle);
  while (outcome.written < static_cast<std::int64_t>(bytes.size())) {
    const ssize_t n =
        ::write(fd, bytes.data() + outcome.written, bytes.size() - static_cast<std::size_t>(outcome.written));
    if (n > 0) {
      outcome.written += n;
      continue;
    }
    // An interrupted write is retried; a zero result stops the loop with no error set.
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) break;
    switch (errno) {
      case ENOSPC:
      case EDQUOT: outcome.error = WriteError::disk_full; break;
      case EACCES:
      case EPERM: outcome.error = WriteError::access_denied; break;
      default: outcome.error = WriteError::other; break;
    }
    break;
  }
  return outcome;
}

void prepare_process() { ::signal(SIGPIPE, SIG_IGN); }

void exit_process_now(std::int32_t status) { ::_exit(status); }

void sleep_milliseconds(std::uint32_t milliseconds) {
  timespec wait{static_cast<time_t>(milliseconds / 1000), static_cast<long>(milliseconds % 1000) * 1000000L};
  // nanosleep stores the unslept time back in wait, so each retry sleeps only what is left.
  while (::nanosleep(&wait, &wait) != 0 && errno == EINTR) {
  }
}
