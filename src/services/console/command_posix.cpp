// There is no command interpreter of the Windows kind here. A program named
// by COMSPEC is started as that interpreter would be; without one, a
// built-in runner takes its place and runs the recursive loop itself. When
// the loop's body is this very program on the photo, the runner runs it in a
// forked copy of itself per photo instead of starting the program again.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "services/console/arguments.h"
#include "services/console/command_platform.h"
#include "services/process/environment.h"
#include "services/process/process.h"

namespace {

// How one start went: the exit status once the program has run, or -1 and
// the error that kept it from starting.
struct Started {
  std::int32_t status = -1;
  int error = 0;
};

std::int32_t wait_for(pid_t child) {
  int status = 0;
  while (::waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

// Starts a program file with its argument words and waits for it. Until its
// exec the child runs in this process's memory, so a failed exec leaves its
// error here. No signal handler is set while the runner starts programs, so
// none can run in the child on the borrowed memory.
Started start_and_wait(const char* file, char* const* argv, bool search_path) {
  volatile int exec_error = 0;
  const pid_t child = ::vfork();
  if (child < 0) return Started{-1, errno};
  if (child == 0) {
    ::signal(SIGPIPE, SIG_DFL);  // ignored only for this process's own writes
    if (search_path) {
      ::execvp(file, argv);
    } else {
      ::execv(file, argv);
    }
    exec_error = errno != 0 ? errno : ENOEXEC;
    ::_exit(127);
  }
  const std::int32_t status = wait_for(child);
  if (exec_error != 0) return Started{-1, exec_error};
  return Started{status, 0};
}

// Runs this program on the photo in a forked copy of this process, without
// exec, and waits for it. The copy never returns into the runner's frames:
// its run ends the process through the end-of-run steps, and whatever escapes
// ends it with status 1.
Started run_here_and_wait(LocalProgram& program, const std::string& photo) {
  const pid_t child = ::fork();
  if (child < 0) return Started{-1, errno};
  if (child == 0) {
    std::int32_t status = 1;
    try {
      status = program.run_single_file(photo);
      end_process(status);
    } catch (...) {
    }
    ::_exit(status);
  }
  return Started{wait_for(child), 0};
}

// The running program's own file, as the system tells files apart.
std::optional<FileIdentity> own_program_file() {
  struct stat info {};
  if (::stat("/proc/self/exe", &info) != 0) return std::nullopt;
  return identity_of(info);
}

class SystemProgramFileLookup final : public ProgramFileLookup {
 public:
  std::optional<ProgramFileInfo> look_at(const std::string& name) override {
    struct stat info {};
    if (::stat(name.c_str(), &info) != 0) return std::nullopt;
    const bool runnable = S_ISREG(info.st_mode) && ::faccessat(AT_FDCWD, name.c_str(), X_OK, AT_EACCESS) == 0;
    return ProgramFileInfo{identity_of(info), runnable};
  }
};

// `this_program` when the loop body starts this very program (the file exec
// would start, compared as a file) with the photo as its one argument; else
// nothing, and the body is started by exec.
LocalProgram* program_to_run_here(LocalProgram* this_program, std::span<const std::string> words, char variable) {
  if (this_program == nullptr) return nullptr;
  const std::optional<std::string_view> name = single_photo_program(words, variable);
  if (!name) return nullptr;
  const std::optional<FileIdentity> own = own_program_file();
  if (!own) return nullptr;
  const char* path = ::getenv("PATH");  // as execvp reads it
  SystemProgramFileLookup files;
  const bool same = same_program_file(*name, path ? std::optional<std::string_view>(path) : std::nullopt, *own, files);
  return same ? this_program : nullptr;
}

StartFailure failure_class_of_errno(int error) {
  switch (error) {
    case 0: return StartFailure::none;
    case ENOENT:
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP: return StartFailure::missing_file;
    case EACCES:
    case EPERM: return StartFailure::access_denied;
    default: return StartFailure::other;
  }
}

// ---- The built-in runner ----------------------------------------------------

void report_error(std::initializer_list<std::string_view> pieces) {
  std::string line;
  for (std::string_view piece : pieces) line.append(piece);
  line.append(kLineEnd);
  write_standard_handle(StandardHandle::error, line);
}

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

// What starting the loop body for one photo needs, kept from photo to photo.
struct PhotoRun {
  const ForLoop& loop;
  std::vector<std::string> words;  // the body split into words, variable unreplaced
  LocalProgram* run_here;          // the body is this program: no exec
  std::vector<std::string> arguments;
  std::vector<char*> pointers;
  std::string echo;
};

PhotoRun prepare_photo_run(const ForLoop& loop, LocalProgram* this_program) {
  PhotoRun run{loop, split_command_line(loop.body, ansi_lead_bytes()), nullptr, {}, {}, {}};
  run.run_here = program_to_run_here(this_program, run.words, loop.variable);
  run.arguments.resize(run.words.size());
  run.pointers.assign(run.words.size() + 1, nullptr);
  return run;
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
  const Started started = run.run_here != nullptr ? run_here_and_wait(*run.run_here, photo)
                                                  : start_and_wait(run.pointers[0], run.pointers.data(), true);
  if (started.error == 0) return true;
  report_error({"Cannot start \"", run.arguments[0], "\": ", std::strerror(started.error)});
  return false;
}

// Runs `for /r %V in (PATTERN) do BODY`: every file below the current
// directory whose name matches, the files of a directory in name order
// before its subdirectories, each subdirectory in name order. Gives 0 when
// the body was started for every photo.
int run_loop(const std::string& command, LocalProgram* this_program) {
  const std::optional<ForLoop> loop = parse_for_loop(command);
  if (!loop) {
    report_error({"Cannot run \"", command, "\": not a loop of the form for /r %V in (PATTERN) do COMMAND"});
    return 1;
  }
  std::string root;
  if (!current_directory(root)) {
    report_error({"Cannot read the current directory: ", std::strerror(errno)});
    return 1;
  }
  if (root == "/") root.clear();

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

// The runner goes in a process of its own, as the interpreter would.
std::int32_t run_builtin_runner(const std::string& command, LocalProgram* this_program) {
  const pid_t child = ::fork();
  if (child < 0) return -1;
  if (child == 0) {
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

}  // namespace

std::int32_t run_through_system_interpreter(const std::string& command, LocalProgram* this_program) {
  // A starter that ignores SIGCHLD would leave no exit status to wait for.
  ::signal(SIGCHLD, SIG_DFL);
  if (const std::optional<std::string> comspec = environment_value("COMSPEC")) {
    std::string program(*comspec);
    std::string switch_word = "/c";
    std::string command_word = command;
    char* const argv[] = {program.data(), switch_word.data(), command_word.data(), nullptr};
    const Started started = start_and_wait(program.c_str(), argv, false);
    switch (failure_class_of_errno(started.error)) {
      case StartFailure::none: return started.status;
      case StartFailure::missing_file:
      case StartFailure::access_denied: break;
      case StartFailure::other: return -1;
    }
  }
  return run_builtin_runner(command, this_program);
}
