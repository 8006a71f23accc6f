#include "support/scratch_folder.h"

#include <atomic>
#include <chrono>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace {

std::string checksum(const std::string& bytes) {
  // FNV-1a, 64 bits, with the size: enough to tell any change a test makes.
  std::uint64_t hash = 1469598103934665603ull;
  for (unsigned char c : bytes) hash = (hash ^ c) * 1099511628211ull;
  std::ostringstream out;
  out << bytes.size() << ':' << std::hex << hash;
  return out.str();
}

}  // namespace

ScratchFolder::ScratchFolder() {
  // Test programs run side by side, and a clock may give two of them the same
  // tick (Wine's does): the name holds a random number of this process too,
  // and only a folder this constructor made itself is taken.
  static std::atomic<int> counter{0};
  static const unsigned process = std::random_device{}();
  const fs::path temp = fs::temp_directory_path();
  fs::create_directories(temp);
  do {
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    path_ = temp / ("shotname-test-" + std::to_string(stamp) + "-" + std::to_string(process) + "-" +
                    std::to_string(counter++));
  } while (!fs::create_directory(path_));
}

ScratchFolder::~ScratchFolder() {
  std::error_code ignored;
  // Photos made read-only by a test must not keep the folder alive.
  for (auto& entry : fs::recursive_directory_iterator(path_, ignored)) {
    fs::permissions(entry.path(), fs::perms::owner_write, fs::perm_options::add, ignored);
  }
  fs::remove_all(path_, ignored);
}

std::map<std::string, std::string> snapshot_files(const fs::path& folder) {
  std::map<std::string, std::string> files;
  for (auto& entry : fs::recursive_directory_iterator(folder)) {
    if (!entry.is_regular_file()) continue;
    files[fs::relative(entry.path(), folder).generic_string()] = checksum(read_file_bytes(entry.path()));
  }
  return files;
}

std::string read_file_bytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + file.string());
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file_bytes(const fs::path& file, const std::string& bytes) {
  fs::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + file.string());
}
