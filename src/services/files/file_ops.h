// File times and renaming without ever replacing another file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "services/files/time_pack.h"
#include "services/process/file_identity.h"
#include "services/process/lead_bytes.h"

// Sets last-access and last-write time to `packed` read as local standard
// time under the run's bias; -1 means now. The path is used as given.
bool set_file_time(TimeZoneState& zone, std::string_view path, PackedTime packed);
// True when the file now has the new name; never replaces an existing file.
// A file given the very name it has keeps it, and that counts as success.
// Both paths are used as given.
bool rename_file(std::string_view old_path, std::string_view new_path);

// The length of the folder part of a path buffer (blank-padded): up to and
// including its last separator, or a bare drive prefix ("C:"); 0 when the
// path has neither. Separators and two-byte characters follow this system.
std::int16_t folder_part_length(std::string_view path_buffer);

// ---------------------------------------------------------------------------
// Portable parts, shared by the platform layers and open to tests.

// A rename that never replaces, built from what the file system offers: a
// rename that refuses taken names, else a hard link and an unlink, else a
// claim (a small file created exclusively under the new name) that a plain
// rename then takes over. A run killed half way can leave the photo under two
// names, or a claim under the new name: a later run puts both right.
enum class StepResult { done, name_taken, not_supported, failed };

// How a refused link reads (error: the errno value; 0 for success): the name
// is taken, the photo is gone, or anything else, which means that this file
// system cannot link (vfat says EPERM, FUSE and network shares say more).
StepResult link_result(int error);
// How a refused rename without replacing reads: the name is taken; the flag
// is not known here (EINVAL, ENOSYS, EOPNOTSUPP), so the next way is tried;
// or any other refusal (no permission, an append-only folder, a gone photo),
// which no other way would get past.
StepResult no_replace_rename_result(int error);

// What holds a taken name, seen from the photo.
enum class NameHolder {
  other_file,   // another file, a symbolic link, or what cannot be examined
  same_entry,   // the photo's one directory entry, its name spelled otherwise
  second_name,  // the photo's own file under a second name (a hard link)
};

// Who made a claim, as its text says: made on this boot, in this process id
// namespace, by the process of this id that started at this moment.
struct ClaimOwner {
  std::string boot;                 // /proc/sys/kernel/random/boot_id
  std::uint64_t pid_namespace = 0;  // inode of /proc/self/ns/pid
  std::int64_t pid = 0;             // above 0
  std::uint64_t start = 0;          // field 22 of /proc/PID/stat

  bool operator==(const ClaimOwner&) const = default;
};
// The first line of every claim; a claim whose maker is unknown holds only it.
inline constexpr std::string_view kClaimFirstLine = "shotname claim\n";
// The lock a run holds while it takes over a stale claim: the claim's name and this.
inline constexpr std::string_view kTakeoverSuffix = ".takeover";

std::string claim_text(const ClaimOwner& owner);
// Nothing unless the text is exactly a claim_text.
std::optional<ClaimOwner> parse_claim(std::string_view text);
// The start time (field 22) in the text of /proc/PID/stat.
std::optional<std::uint64_t> start_time_field(std::string_view stat_text);

enum class ProcessState { gone, running, unknown };
struct ProcessSeen {
  ProcessState state = ProcessState::unknown;
  std::uint64_t start = 0;  // when running
};

// The processes of this system, as far as a claim needs them.
class ProcessTable {
 public:
  virtual ~ProcessTable() = default;
  // This run as a claim names it; nothing when that cannot be told.
  virtual std::optional<ClaimOwner> this_run() = 0;
  virtual ProcessSeen process(std::int64_t pid) = 0;
};
// True only where the text proves its maker has ended: a claim of this boot
// and this pid namespace whose process is gone, or whose id now belongs to a
// process that started at another moment. Anything else is never stale.
bool claim_proven_stale(std::string_view text, ProcessTable& processes);

// A small regular file: where it stands and what it holds.
struct SmallFile {
  FileIdentity identity;
  std::string bytes;
};
// More than any claim holds.
inline constexpr std::size_t kClaimFileLimit = 512;

// The steps are the file system's own in the POSIX layer; tests bring a fake.
class RenameSteps : public ProcessTable {
 public:
  virtual StepResult move_if_free(const char* from, const char* to) = 0;
  virtual StepResult add_link(const char* from, const char* to) = 0;
  virtual StepResult remove_name(const char* name) = 0;
  // Creates a file that did not exist, holding `text`; name_taken when the name exists.
  virtual StepResult create_new(const char* name, std::string_view text) = 0;
  // A plain rename, replacing what has the new name.
  virtual StepResult move_onto(const char* from, const char* to) = 0;
  virtual NameHolder holder_of(const char* photo, const char* name) = 0;
  // A file that may be a claim: a regular file (a symbolic link is not
  // followed) longer than a claim's first line and of at most kClaimFileLimit
  // bytes. Nothing for anything else, which is not even opened: reading a
  // photo would set its access time.
  virtual std::optional<SmallFile> read_claim_file(const char* name) = 0;
};
bool rename_without_replacing(const char* old_name, const char* new_name, RenameSteps& steps);
