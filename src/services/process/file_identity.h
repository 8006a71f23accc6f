// A file as the system tells files apart, whatever names lead to it.
#pragma once

#include <cstdint>

struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;

  bool operator==(const FileIdentity&) const = default;
};

// The identity in a POSIX `struct stat` (or anything with st_dev and st_ino).
template <typename Status>
FileIdentity identity_of(const Status& status) {
  return {static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)};
}
