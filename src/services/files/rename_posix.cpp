#include "services/files/rename_posix.h"

#include <cerrno>
#include <cstring>

#include "services/ascii_case.h"

StepResult link_result(int error) {
  switch (error) {
    case 0: return StepResult::done;
    case EEXIST: return StepResult::name_taken;
    case ENOENT: return StepResult::failed;
    default: return StepResult::not_supported;
  }
}

StepResult no_replace_rename_result(int error) {
  switch (error) {
    case 0: return StepResult::done;
    case EEXIST: return StepResult::name_taken;
    case EINVAL:
    case ENOSYS:
    case EOPNOTSUPP: return StepResult::not_supported;
    default: return StepResult::failed;
  }
}

namespace {

// The new name is taken: by the photo itself, which then has it, or by
// another file, which stays as it is. The photo under both names (a run
// killed between the link and the removal) keeps only the new one; names
// that differ only in case may be one entry on a file system that ignores
// case, and that one is never removed.
bool settle_taken_name(const char* old_name, const char* new_name, const NameSeen& photo,
                       const std::optional<NameSeen>& holder, RenameSteps& steps) {
  if (!holder || !holder->known || holder->identity != photo.identity) return false;
  if (photo.links > 1 && !equal_ignoring_case(old_name, new_name)) steps.remove_name(old_name);
  return true;
}

// The free name by a link, where links show one file under two names as
// one; else by a plain rename, under the lock only.
bool give_free_name(const char* old_name, const char* new_name, bool locked, RenameSteps& steps) {
  if (steps.shows_identity(old_name)) {
    switch (steps.add_link(old_name, new_name)) {
      case StepResult::done:
        // Should the old name stay (a kill, a busy share), the next run drops it.
        steps.remove_name(old_name);
        return true;
      case StepResult::name_taken:
      case StepResult::failed: return false;
      case StepResult::not_supported: break;
    }
  }
  return locked && steps.move_onto(old_name, new_name) == StepResult::done;
}

}  // namespace

bool rename_without_replacing(const char* old_name, const char* new_name, bool locked, RenameSteps& steps,
                              RenameState& state) {
  if (state.photo_left) return false;
  const bool own_name = std::strcmp(old_name, new_name) == 0;
  // Still the file read, or the photo has left this name: another run has
  // given it a name, and what has the old name now is not this run's.
  const std::optional<NameSeen> photo = steps.look_at_photo(old_name);
  if (!photo || !photo->known || (state.photo && photo->identity != *state.photo)) {
    state.photo_left = true;
    return false;
  }
  state.photo = photo->identity;
  if (own_name) return true;
  switch (steps.move_if_free(old_name, new_name)) {
    case StepResult::done: return true;
    case StepResult::name_taken: return settle_taken_name(old_name, new_name, *photo, steps.look(new_name), steps);
    case StepResult::failed: return false;
    case StepResult::not_supported: break;
  }
  if (const std::optional<NameSeen> holder = steps.look(new_name)) {
    return settle_taken_name(old_name, new_name, *photo, holder, steps);
  }
  return give_free_name(old_name, new_name, locked, steps);
}
