// Starts a program on a file system that behaves as a poor one would: chosen
// system calls fail with a chosen error, or the process is killed when it
// makes one. A seccomp filter does it, so no tracer is needed, and the filter
// holds across the exec and for every process the program starts.
//
//   call_faults RULE... -- PROGRAM ARGUMENT...
//
// A rule is CALLS=ERROR or CALLS=kill, where CALLS is one of
//   link          link and linkat
//   unlink        unlink and unlinkat
//   rename-flags  renameat2 with flags (RENAME_NOREPLACE and the like)
//   rename        rename, renameat and renameat2 without flags
// and ERROR the name of an errno value (ENOSYS, EINVAL, ...). A killed process
// ends by SIGSYS, at the very call, before the call does anything.
#include <errno.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <stddef.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

#if defined(__x86_64__)
constexpr unsigned kArchitecture = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr unsigned kArchitecture = AUDIT_ARCH_AARCH64;
#else
#error "call_faults knows the system calls of x86-64 and AArch64 only"
#endif

constexpr unsigned kAllow = SECCOMP_RET_ALLOW;

const std::map<std::string, int>& error_names() {
  static const std::map<std::string, int> names = {
      {"EACCES", EACCES}, {"EINVAL", EINVAL},         {"EIO", EIO},     {"EMLINK", EMLINK}, {"ENOSPC", ENOSPC},
      {"ENOSYS", ENOSYS}, {"EOPNOTSUPP", EOPNOTSUPP}, {"EPERM", EPERM}, {"EROFS", EROFS},   {"EXDEV", EXDEV}};
  return names;
}

struct Actions {
  unsigned link = kAllow;
  unsigned unlink = kAllow;
  unsigned rename_flags = kAllow;
  unsigned rename = kAllow;
};

bool parse_rule(const std::string& rule, Actions& actions) {
  const std::size_t equals = rule.find('=');
  if (equals == std::string::npos) return false;
  const std::string calls = rule.substr(0, equals);
  const std::string what = rule.substr(equals + 1);
  unsigned action = 0;
  if (what == "kill") {
    action = SECCOMP_RET_KILL_PROCESS;
  } else if (const auto found = error_names().find(what); found != error_names().end()) {
    action = SECCOMP_RET_ERRNO | (static_cast<unsigned>(found->second) & SECCOMP_RET_DATA);
  } else {
    return false;
  }
  if (calls == "link") actions.link = action;
  else if (calls == "unlink") actions.unlink = action;
  else if (calls == "rename-flags") actions.rename_flags = action;
  else if (calls == "rename") actions.rename = action;
  else return false;
  return true;
}

sock_filter statement(unsigned short code, unsigned k) { return BPF_STMT(code, k); }
sock_filter jump_if_equal(unsigned k, unsigned char if_equal, unsigned char otherwise) {
  return BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, k, if_equal, otherwise);
}

// The low half of the fifth argument: the flags of renameat2.
constexpr unsigned kFlagsOffset = offsetof(seccomp_data, args) + 4 * sizeof(__u64);

std::vector<sock_filter> filter_for(const Actions& actions) {
  std::vector<sock_filter> program = {
      statement(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
      jump_if_equal(kArchitecture, 1, 0),
      statement(BPF_RET | BPF_K, kAllow),
      statement(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
  };
  const auto on_call = [&](long number, unsigned action) {
    program.push_back(jump_if_equal(static_cast<unsigned>(number), 0, 1));
    program.push_back(statement(BPF_RET | BPF_K, action));
  };
#ifdef SYS_link
  on_call(SYS_link, actions.link);
#endif
  on_call(SYS_linkat, actions.link);
#ifdef SYS_unlink
  on_call(SYS_unlink, actions.unlink);
#endif
  on_call(SYS_unlinkat, actions.unlink);
#ifdef SYS_rename
  on_call(SYS_rename, actions.rename);
#endif
#ifdef SYS_renameat
  on_call(SYS_renameat, actions.rename);
#endif
  // renameat2 last: the flags replace the call number in the accumulator.
  program.push_back(jump_if_equal(SYS_renameat2, 0, 4));
  program.push_back(statement(BPF_LD | BPF_W | BPF_ABS, kFlagsOffset));
  program.push_back(jump_if_equal(0, 1, 0));
  program.push_back(statement(BPF_RET | BPF_K, actions.rename_flags));
  program.push_back(statement(BPF_RET | BPF_K, actions.rename));
  program.push_back(statement(BPF_RET | BPF_K, kAllow));
  return program;
}

int usage() {
  std::fputs("usage: call_faults CALLS=ERROR|CALLS=kill... -- PROGRAM ARGUMENT...\n", stderr);
  return 125;
}

}  // namespace

int main(int argc, char** argv) {
  Actions actions;
  int first_word = 1;
  for (; first_word < argc && std::strcmp(argv[first_word], "--") != 0; ++first_word) {
    if (!parse_rule(argv[first_word], actions)) return usage();
  }
  if (first_word + 1 >= argc) return usage();
  char** program = argv + first_word + 1;

  std::vector<sock_filter> filter = filter_for(actions);
  const sock_fprog installed{static_cast<unsigned short>(filter.size()), filter.data()};
  // A killed program leaves no core file in the folder it worked in.
  const rlimit no_core{0, 0};
  ::setrlimit(RLIMIT_CORE, &no_core);
  if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 || ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &installed) != 0) {
    std::perror("call_faults: seccomp");
    return 125;
  }
  ::execv(program[0], program);
  std::perror("call_faults: exec");
  return 127;
}
