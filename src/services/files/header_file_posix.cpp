#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <limits>

#include "services/files/header_file_platform.h"

namespace {

std::int32_t system_status() { return errno > 0 ? static_cast<std::int32_t>(errno) : kHeaderSystemFailure; }

void close_descriptor(int fd) {
  // The descriptor is gone after close even when it reports EINTR: never retried.
  ::close(fd);
}

}  // namespace

// Linux knows no reserved device names: CON or nul.jpg are ordinary files.
bool system_has_device_names() { return false; }

// No limit of its own: the system refuses a name it cannot take.
std::size_t system_name_limit() { return std::numeric_limits<std::size_t>::max(); }

// Only a regular file is accepted. The open does not wait (a FIFO without a
// writer would otherwise block it), and a directory, FIFO, socket or device
// fails here, before anything is read.
std::int32_t open_header_handle(const char* name, HeaderHandle* opened) {
  int fd = -1;
  do {
    fd = ::open(name, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return system_status();

  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    const std::int32_t status = system_status();
    close_descriptor(fd);
    return status;
  }
  if (!S_ISREG(info.st_mode)) {
    close_descriptor(fd);
    return kHeaderNotAFile;
  }
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    const std::int32_t status = system_status();
    close_descriptor(fd);
    return status;
  }
  *opened = fd;
  return 0;
}

std::int32_t read_header_handle(HeaderHandle handle, char* into, std::int32_t count, std::int32_t* arrived) {
  *arrived = 0;
  ssize_t n = -1;
  do {
    n = ::read(static_cast<int>(handle), into, static_cast<std::size_t>(count));
  } while (n < 0 && errno == EINTR);
  if (n < 0) return system_status();
  *arrived = static_cast<std::int32_t>(n);
  return 0;
}

void close_header_handle(HeaderHandle handle) {
  if (handle >= 0) close_descriptor(static_cast<int>(handle));
}

bool read_standard_input_byte(char* into) {
  ssize_t n = -1;
  do {
    n = ::read(STDIN_FILENO, into, 1);
  } while (n < 0 && errno == EINTR);
  return n == 1;
}
