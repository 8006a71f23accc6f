/*
 * Finds the running program's own file and runs this program on one photo in a forked child of
 * this process. The caller gets back the child's status, as it would from a spawned program.
 */
#include "services/console/photo_fork_posix.h"

#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include "services/console/start_errors_posix.h"
#include "services/process/process.h"

std::optional<FileIdentity> own_program_file() {
  struct stat info {};
  if (::stat("/proc/self/exe", &info) != 0) return std::nullopt;
  return identity_of(info);
}

StartResult run_in_copy_and_wait(LocalProgram& program, const std::string& photo) {
  const pid_t child = ::fork();
  if (child < 0) return start_failed(errno);
  if (child == 0) {
    // Stays 1 when run_single_file throws, so _exit reports failure without running this copy's
    // exit handlers.
    std::int32_t status = 1;
    try {
      status = program.run_single_file(photo);
      end_process(status);
    } catch (...) {
    }
    ::_exit(status);
  }
  return StartResult{wait_for(child), StartFailure::none};
}
