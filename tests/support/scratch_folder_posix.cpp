/*
 * Reads and sets a file's access and modification times through stat and utimensat, in whole
 * seconds: nanoseconds are dropped when read and written as zero.
 */
#include <fcntl.h>
#include <sys/stat.h>

#include <stdexcept>

#include "support/scratch_folder.h"

FileTimes file_times(const std::filesystem::path& file) {
  struct stat status {};
  if (::stat(file.c_str(), &status) != 0) throw std::runtime_error("stat " + file.string());
  return {status.st_atim.tv_sec, status.st_mtim.tv_sec};
}

void set_file_times(const std::filesystem::path& file, const FileTimes& times) {
  const timespec both[2] = {{times.access, 0}, {times.modification, 0}};
  if (::utimensat(AT_FDCWD, file.c_str(), both, 0) != 0) throw std::runtime_error("utimensat " + file.string());
}
