// The rename that never replaces a file, on every file system Linux meets:
// used by the POSIX layer of the file operations and by its tests only.
//
// Every run on this machine reads, stamps and renames its photo only while it
// holds one lock that the kernel drops when its holder ends, so runs on one
// machine never act between each other's steps, nor hold a photo open that
// another renames. Under it, the photo is first seen to be still
// the file that was read, then given the name by the first way the file
// system offers: a rename that refuses taken names; else, where the name is
// free, a hard link and the old name's removal, where the file system has
// hard links and shows one file under two names as one; else a plain rename,
// only ever under the lock. Nothing but the photo's own names is ever
// created, so a run killed at any step leaves nothing in the folder but the
// photo, under its old name, its new one, or (killed between the link and
// the removal) both, which the next run sees as one file and puts right.
#pragma once

#include <optional>

#include "services/files/file_ops.h"
#include "services/process/file_identity.h"

enum class StepResult { done, name_taken, not_supported, failed };

// How a refused link reads (error: the errno value; 0 for success): the name
// is taken, the photo is gone, or anything else, which means that this file
// system cannot link (vfat says EPERM, network shares say more).
StepResult link_result(int error);
// How a refused rename without replacing reads: the name is taken; the flag
// is not known here (EINVAL, ENOSYS, EOPNOTSUPP), so the next way is tried;
// or any other refusal (no permission, an append-only folder, a gone photo),
// which no other way would get past.
StepResult no_replace_rename_result(int error);

// What has a name: the file (a symbolic link is not followed) and how many
// names it has. `known` is false for what has the name but cannot be
// examined.
struct NameSeen {
  bool known = false;
  FileIdentity identity;
  std::uint64_t links = 0;
};

// The steps are the file system's own in the POSIX layer; tests bring a fake.
class RenameSteps {
 public:
  virtual ~RenameSteps() = default;
  // Nothing when nothing has the name; a name that cannot be looked at is
  // taken, by something not known.
  virtual std::optional<NameSeen> look(const char* name) = 0;
  // The same for the photo's own name, through a symbolic link as the header
  // read went: a photo named by a link is the file the link leads to.
  virtual std::optional<NameSeen> look_at_photo(const char* name) = 0;
  // renameat2 with RENAME_NOREPLACE.
  virtual StepResult move_if_free(const char* from, const char* to) = 0;
  virtual StepResult add_link(const char* from, const char* to) = 0;
  virtual StepResult remove_name(const char* name) = 0;
  // A plain rename, replacing what has the new name: taken only under the
  // lock, onto a name just seen free.
  virtual StepResult move_onto(const char* from, const char* to) = 0;
  // False where the file system cannot show two names of one file as one
  // (FUSE file systems may number each name on its own).
  virtual bool shows_identity(const char* name) = 0;
};

// True when the file now has the new name (or had it already); false when it
// has not, and then it keeps its old name. `locked`: this run holds the
// machine's photo lock; without it only the steps that refuse taken names
// by themselves are taken.
bool rename_without_replacing(const char* old_name, const char* new_name, bool locked, RenameSteps& steps,
                              RenameState& state);
