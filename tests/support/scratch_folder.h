// A fresh folder for one test, removed with everything in it afterwards.
#pragma once

#include <filesystem>
#include <map>
#include <string>

class ScratchFolder {
 public:
  ScratchFolder();
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& relative) const { return path_ / relative; }

 private:
  std::filesystem::path path_;
};

// Every regular file below a folder, by relative path (with "/"), with a
// checksum of its contents: two snapshots are equal when no file changed,
// vanished or appeared.
std::map<std::string, std::string> snapshot_files(const std::filesystem::path& folder);

std::string read_file_bytes(const std::filesystem::path& file);
void write_file_bytes(const std::filesystem::path& file, const std::string& bytes);

// Last-access and last-write time of a file, in seconds since 1970 UTC.
struct FileTimes {
  long long access = 0;
  long long modification = 0;
  bool operator==(const FileTimes&) const = default;
};
FileTimes file_times(const std::filesystem::path& file);
void set_file_times(const std::filesystem::path& file, const FileTimes& times);
