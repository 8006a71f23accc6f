// File times and renaming without ever replacing another file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "services/files/header_file.h"
#include "services/files/time_pack.h"
#include "services/process/file_identity.h"

// What one photo's run of rename attempts learns on the way: the file that
// was read as the photo, and, once another file has its old name (another
// run has renamed the photo), that no later attempt looks for it again, so
// that it never takes a count far above its own, nor another photo's name.
struct RenameState {
  std::optional<FileIdentity> photo;  // unknown: whatever has the old name at the first attempt
  bool photo_left = false;
};

// The photo of this run, from its header read to the end of the run. Where
// the system can rename an open file (POSIX), the header file stays open
// ("pinned") until the rename: its times are set through it, and the rename
// gives a name only while the old name still leads to that file (the device
// and inode number seen while it was held): the file read is the file
// stamped and renamed, whatever others do to its name meanwhile. There, too,
// the photo's file steps (the header read, the stamp and the rename) are
// taken under one lock that every run on the machine shares, so that no run
// ever has a photo open while another stamps or renames it. The run's owner
// of the services holds it; a fresh one holds nothing, and its end lets go
// of what it holds.
inline constexpr std::intptr_t kLockNotOpened = -1;
inline constexpr std::intptr_t kLockUnusable = -2;  // tried, and it could not be opened

struct PhotoFileState {
  PhotoFileState() = default;
  ~PhotoFileState();
  PhotoFileState(const PhotoFileState&) = delete;
  PhotoFileState& operator=(const PhotoFileState&) = delete;

  HeaderHandle handle = kNoHeaderHandle;  // the pinned photo
  std::string name;                       // the name it was read under
  bool may_stamp = false;                 // write permission, as an open for writing would see it
  RenameState rename;
  std::intptr_t rename_lock = kLockNotOpened;  // the machine's lock file (POSIX), once opened
  bool locked = false;                         // the lock is held
};

// Waits for the machine's lock for the file steps of the photo `name`, and
// holds it until release_photo_file (POSIX; nothing elsewhere). A name still
// to be asked for at the console (empty) is never waited for under the lock:
// such a photo's stamp takes it then. Without a usable lock file the run goes
// on unlocked, by the steps that refuse a taken name by themselves.
void lock_photo_steps(PhotoFileState& photo, std::string_view name);

// Takes the header file just read, under `name`, as the photo that this run
// stamps and renames; closes it where an open file cannot be renamed, or
// when the name was asked for at the console.
void pin_photo_file(PhotoFileState& photo, HeaderFileState& header, std::string_view name);
// Closes the pinned photo and lets go of the lock; nothing happens for what is not open.
void release_photo_file(PhotoFileState& photo);

// Sets last-access and last-write time to `packed` read as local standard
// time under the run's bias; -1 means now. The path is used as given; when
// it is the name the pinned photo was read under, the pinned file is stamped.
// Takes the lock first, as lock_photo_steps does, unless it is held.
bool set_file_time(PhotoFileState& photo, TimeZoneState& zone, std::string_view path, PackedTime packed);

// True when the file now has the new name; never replaces an existing file.
// A file given the very name it has keeps it, and that counts as success.
// Both paths are used as given; when the old one is the pinned photo's, the
// rename gives a name only while that name still leads to the file read.
// Takes the lock first, as lock_photo_steps does, unless it is held.
bool rename_file(PhotoFileState& photo, std::string_view old_path, std::string_view new_path);

// The length of the folder part of a path buffer (blank-padded): up to and
// including its last separator, or a bare drive prefix ("C:"); 0 when the
// path has neither. Separators and two-byte characters follow this system.
std::int16_t folder_part_length(std::string_view path_buffer);
