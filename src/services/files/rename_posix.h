// The rename that never replaces a file, on every file system Linux meets:
// used by the POSIX layer of the file operations and by its tests only.
//
// A name is only ever given by a step that the file system makes atomic and
// that refuses a taken name: a rename that refuses taken names, else a hard
// link, else a claim (a small file created only if its name is free) that the
// photo is then moved onto. Where the second or third way is taken, the
// photo first moves off its old name onto a transient name that no other run
// ever chooses (`shotname-` and 16 random hex digits, then `.JPG`). From there
// it is linked under the new name, or moved onto its claim, and only the
// transient name goes: no step ever removes, or renames onto, a name that a
// concurrent run could have given to another photo in the meantime.
//
// Where neither a no-replace rename nor hard links exist, a photo that
// already has an eight-letter name keeps it: moving it off that name could
// take another run's claim with it.
//
// A run killed half way may leave the photo under a transient name (the next
// run names it, and drops a transient name whose file is already known under
// its new name), a claim (proven stale and taken over, or removed, by the next
// run that wants its name, when its maker is known to have ended), an empty file under a photo's name (killed
// between creating a claim and writing it; never taken over) or a takeover
// lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "services/files/file_ops.h"
#include "services/process/file_identity.h"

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

std::string claim_text(const ClaimOwner& owner);
// Nothing unless the text is exactly a claim_text.
std::optional<ClaimOwner> parse_claim(std::string_view text);

// The last part of a path: an eight-letter name as this program gives them
// (any case, the letters and the characters a negative count spells), and a
// transient name.
bool is_stem_name(std::string_view path);
bool is_transient_name(std::string_view path);
// The transient name for 64 random bits, in the folder of `path`.
std::string transient_name_beside(std::string_view path, std::uint64_t random);

enum class ProcessState { gone, running, unknown };
struct ProcessSeen {
  ProcessState state = ProcessState::unknown;
  std::uint64_t start = 0;  // when running
};
// A process as the text of its /proc/PID/stat shows it: gone once it has
// ended, though its parent has not yet collected it (a zombie, which a killed
// run's process stays under an init that reaps late); else running since its
// start time (field 22). Nothing for a text that is not such.
std::optional<ProcessSeen> process_in_stat(std::string_view stat_text);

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
  // renameat2 with RENAME_NOREPLACE.
  virtual StepResult move_if_free(const char* from, const char* to) = 0;
  virtual StepResult add_link(const char* from, const char* to) = 0;
  virtual StepResult remove_name(const char* name) = 0;
  // Creates a file that did not exist, holding `text`; name_taken when the name exists.
  virtual StepResult create_new(const char* name, std::string_view text) = 0;
  // A plain rename, replacing what has the new name. Only ever used onto a
  // name that this run alone can reach: a transient name, or its own claim.
  virtual StepResult move_onto(const char* from, const char* to) = 0;
  // True when something (anything, a dangling symbolic link too) has the name.
  virtual bool name_exists(const char* name) = 0;
  virtual NameHolder holder_of(const char* photo, const char* name) = 0;
  // False where the file system cannot show two names of one file as one
  // (FUSE file systems that number each name on its own).
  virtual bool shows_identity(const char* name) = 0;
  // True when both names lead to regular files of the same bytes.
  virtual bool same_bytes(const char* first, const char* second) = 0;
  // True for a regular file at least as long as a photo's header: what was
  // read as the photo, and never a claim.
  virtual bool holds_a_photo(const char* name) = 0;
  // A file that may be a claim: a regular file (a symbolic link is not
  // followed) at least as long as a claim's first line and of at most kClaimFileLimit
  // bytes. Nothing for anything else, which is not even opened: reading a
  // photo would set its access time.
  virtual std::optional<SmallFile> read_claim_file(const char* name) = 0;
  virtual std::uint64_t random_bits() = 0;
};

// True when the file now has the new name (or had it already). False when it
// has not: then the file has its old name, or, where another run took the old
// name in the very moment the file was off it, a transient name.
bool rename_without_replacing(const char* old_name, const char* new_name, RenameSteps& steps, RenameState& state);
