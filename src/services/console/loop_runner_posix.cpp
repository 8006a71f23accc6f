#include "services/console/loop_runner_posix.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

#include "services/console/arguments.h"
#include "services/console/loop_command.h"
#include "services/console/photo_fork_posix.h"
#include "services/console/program_spawn_posix.h"
#include "services/console/start_errors_posix.h"
#include "services/process/process.h"

namespace {

void report_error(std::initializer_list<std::string_view> pieces) {
  std::string line;
  for (std::string_view piece : pieces) line.append(piece);
  line.append(kLineEnd);
  write_standard_handle(StandardHandle::error, line);
}

// ---- Finding the program a loop body starts

class SystemProgramFileLookup final : public ProgramFileLookup {
 public:
  std::optional<ProgramFileInfo> look_at(const std::string& name) override {
    struct stat info {};
    if (::stat(name.c_str(), &info) != 0) return std::nullopt;
    const bool runnable = S_ISREG(info.st_mode) && ::faccessat(AT_FDCWD, name.c_str(), X_OK, AT_EACCESS) == 0;
    return ProgramFileInfo{identity_of(info), runnable};
  }
};

ProgramSearch find_program(std::string_view name) {
  const char* path = ::getenv("PATH");
  SystemProgramFileLookup files;
  return find_program_file(name, path ? std::optional<std::string_view>(path) : std::nullopt, files);
}

// ---- The tree walk

bool current_directory(std::string& out) {
  out.resize(256);
  for (;;) {
    if (::getcwd(out.data(), out.size()) != nullptr) {
      out.resize(std::strlen(out.c_str()));
      return true;
    }
    if (errno != ERANGE) return false;
    out.resize(out.size() * 2);
  }
}

// The folder the loop walks, absolute and without a trailing slash ("" for
// the root folder): the loop's own root, a relative one taken from the
// current directory, or else the current directory itself.
bool walk_root(const ForLoop& loop, std::string& root) {
  if (loop.root.starts_with('/')) {
    root = loop.root;
  } else {
    if (!current_directory(root)) return false;
    if (!loop.root.empty()) root.append("/").append(loop.root);
  }
  while (!root.empty() && root.back() == '/') root.pop_back();
  return true;
}

enum class EntryKind { file, directory, other };

// What a directory entry is, symbolic links not followed for directories; a
// link counts as a file only when it leads to a regular file.
EntryKind kind_of(int directory, const dirent& entry, bool matches) {
  unsigned char type = entry.d_type;
  struct stat info {};
  if (type == DT_UNKNOWN) {
    if (::fstatat(directory, entry.d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) return EntryKind::other;
    if (S_ISREG(info.st_mode)) return EntryKind::file;
    if (S_ISDIR(info.st_mode)) return EntryKind::directory;
    if (!S_ISLNK(info.st_mode)) return EntryKind::other;
    type = DT_LNK;
  }
  if (type == DT_REG) return EntryKind::file;
  if (type == DT_DIR) return EntryKind::directory;
  if (type == DT_LNK && matches && ::fstatat(directory, entry.d_name, &info, 0) == 0 && S_ISREG(info.st_mode)) {
    return EntryKind::file;
  }
  return EntryKind::other;
}

struct Listing {
  std::vector<std::string> files;        // names matching the pattern
  std::vector<std::string> directories;  // every subdirectory
};

// Reads a whole directory before anything in it is started, so that a photo
// renamed within it is never met a second time. False when it cannot be
// opened, errno telling why.
bool list_directory(const std::string& path, std::string_view pattern, Listing& listing) {
  listing.files.clear();
  listing.directories.clear();
  const int fd = ::open(path.empty() ? "/" : path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  DIR* directory = ::fdopendir(fd);
  if (directory == nullptr) {
    const int error = errno;
    ::close(fd);
    errno = error;
    return false;
  }
  while (const dirent* entry = ::readdir(directory)) {
    const std::string_view name(entry->d_name);
    if (name == "." || name == "..") continue;
    const bool matches = matches_wildcard(pattern, name);
    switch (kind_of(::dirfd(directory), *entry, matches)) {
      case EntryKind::file:
        if (matches) listing.files.emplace_back(name);
        break;
      case EntryKind::directory: listing.directories.emplace_back(name); break;
      case EntryKind::other: break;
    }
  }
  ::closedir(directory);
  std::sort(listing.files.begin(), listing.files.end());
  std::sort(listing.directories.begin(), listing.directories.end());
  return true;
}

// ---- The loop body, per photo

// What starting the loop body for one photo needs, kept from photo to photo.
struct PhotoRun {
  const ForLoop& loop;
  std::vector<std::string> words;  // the body split into words, variable unreplaced
  // The program file, found once when the program word holds no variable.
  std::optional<ProgramSearch> program;
  LocalProgram* run_here = nullptr;  // the body is this program on the photo: no exec
  std::vector<std::string> arguments;
  std::vector<char*> pointers;
  std::string echo;
};

// The program file is found once, before the first photo, and the choice
// between running this program in a copy and starting the file is made on
// that very file; it is then started by exactly the name found.
PhotoRun prepare_photo_run(const ForLoop& loop, LocalProgram* this_program) {
  PhotoRun run{loop, split_command_line(loop.body, ansi_lead_bytes()), std::nullopt, nullptr, {}, {}, {}};
  if (!run.words.empty() && !holds_loop_variable(run.words[0], loop.variable)) run.program = find_program(run.words[0]);
  const std::optional<FileIdentity> own = this_program != nullptr ? own_program_file() : std::nullopt;
  if (own && run.program && run.program->runnable == own && single_photo_program(run.words, loop.variable)) {
    run.run_here = this_program;
  }
  run.arguments.resize(run.words.size());
  run.pointers.assign(run.words.size() + 1, nullptr);
  return run;
}

StartResult start_program(PhotoRun& run) {
  const ProgramSearch search = run.program ? *run.program : find_program(run.arguments[0]);
  if (!search.file) return start_failed(search.passed_over_unrunnable ? EACCES : ENOENT);
  return spawn_and_wait(search.file->c_str(), run.pointers.data(), true);
}

// Shows the command line it runs for the photo (CR LF, the body with the
// loop variable replaced, CR LF), then starts it and waits. False when the
// program cannot be started.
bool start_for_photo(PhotoRun& run, const std::string& photo) {
  replace_loop_variable(run.loop.body, run.loop.variable, photo, run.echo);
  run.echo.insert(0, kLineEnd).append(kLineEnd);
  write_standard_handle(StandardHandle::output, run.echo);
  for (std::size_t i = 0; i < run.words.size(); ++i) {
    replace_loop_variable(run.words[i], run.loop.variable, photo, run.arguments[i]);
    run.pointers[i] = run.arguments[i].data();
  }
  const StartResult started = run.run_here != nullptr ? run_in_copy_and_wait(*run.run_here, photo) : start_program(run);
  if (started.failure == StartFailure::none) return true;
  report_error({"Cannot start \"", run.arguments[0], "\": ", std::strerror(started.error)});
  return false;
}

// Runs `for /r [ROOT] %V in (PATTERN) do BODY`: every file below the root
// whose name matches, the files of a directory in name order before its
// subdirectories, each subdirectory in name order. Gives 0 when the body was
// started for every photo.
int run_loop(const std::string& command, LocalProgram* this_program) {
  const std::optional<ForLoop> loop = parse_for_loop(command);
  if (!loop) {
    report_error({"Cannot run \"", command, "\": not a loop of the form for /r %V in (PATTERN) do COMMAND"});
    return 1;
  }
  std::string root;
  if (!walk_root(*loop, root)) {
    report_error({"Cannot read the current directory: ", std::strerror(errno)});
    return 1;
  }

  PhotoRun run = prepare_photo_run(*loop, this_program);
  std::vector<std::string> pending{root};
  Listing listing;
  std::string photo;
  while (!pending.empty()) {
    const std::string directory = std::move(pending.back());
    pending.pop_back();
    if (!list_directory(directory, loop->pattern, listing)) {
      // Named, and passed over: the run goes on with the other folders.
      report_error({"Cannot open the folder \"", directory.empty() ? "/" : directory, "\": ", std::strerror(errno)});
      continue;
    }
    for (const std::string& name : listing.files) {
      photo.assign(directory).append("/").append(name);
      if (!start_for_photo(run, photo)) return 1;
    }
    for (auto sub = listing.directories.rbegin(); sub != listing.directories.rend(); ++sub) {
      pending.push_back(directory + "/" + *sub);
    }
  }
  return 0;
}

}  // namespace

std::int32_t run_builtin_runner(const std::string& command, LocalProgram* this_program) {
  const pid_t starter = ::getpid();
  const pid_t child = ::fork();
  if (child < 0) return -1;
  if (child == 0) {
    // The runner is killed the moment its starter ends, however that ends
    // (kill PID, kill -9): once the shell has the terminal back, no more
    // photos are renamed behind it. The photo in flight finishes.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != starter) ::_exit(1);
    // Whatever happens, the runner's process never returns into its caller's.
    int status = 1;
    try {
      status = run_loop(command, this_program);
    } catch (...) {
    }
    ::_exit(status);
  }
  return wait_for(child);
}
