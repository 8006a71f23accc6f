#include "services/files/file_ops_internal.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstring>
#include <limits>
#include <new>
#include <optional>
#include <string>

#include "services/ascii_case.h"
#include "services/files/file_ops_platform.h"

namespace {

// The name a path stands for, NUL-terminated. Nothing when no room can be
// had or the path holds a NUL, which would silently name another file.
std::optional<std::string> work_name(std::string_view path) {
  if (path.find('\0') != std::string_view::npos) return std::nullopt;
  try {
    return std::string(path);
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
}

}  // namespace

bool set_file_time(TimeZoneState& zone, std::string_view path, PackedTime packed) {
  const std::optional<std::string> name = work_name(path);
  return name && set_file_time_of(zone, name->c_str(), packed);
}

bool rename_file(std::string_view old_path, std::string_view new_path) {
  const std::optional<std::string> old_name = work_name(old_path);
  if (!old_name) return false;
  const std::optional<std::string> new_name = work_name(new_path);
  return new_name && move_file_without_replacing(old_name->c_str(), new_name->c_str());
}

std::int16_t folder_part_length(std::string_view path_buffer) {
  const FolderRule rule = system_folder_rule();
  return folder_part_length(path_buffer, rule.separators, rule.drive_prefix, ansi_lead_bytes());
}

std::int16_t folder_part_length(std::string_view path_buffer, std::string_view separators, bool drive_prefix,
                                const LeadByteTable& lead_bytes) {
  // Forward, so that each byte is known to open a character or to end one.
  std::size_t length = 0;
  for (std::size_t i = 0; i < path_buffer.size(); ++i) {
    const auto byte = static_cast<unsigned char>(path_buffer[i]);
    if (lead_bytes[byte] && i + 1 < path_buffer.size()) {
      ++i;
    } else if (separators.find(path_buffer[i]) != std::string_view::npos) {
      length = i + 1;
    }
  }
  const bool has_drive =
      path_buffer.size() >= 2 && path_buffer[1] == ':' &&
      ((path_buffer[0] >= 'A' && path_buffer[0] <= 'Z') || (path_buffer[0] >= 'a' && path_buffer[0] <= 'z'));
  if (length == 0 && drive_prefix && has_drive) length = 2;
  return static_cast<std::int16_t>(std::min<std::size_t>(length, std::numeric_limits<std::int16_t>::max()));
}

bool fits_packed_time(std::int64_t seconds) {
  return seconds >= 0 && seconds <= std::numeric_limits<PackedTime>::max();
}

WallClock wall_clock_of(std::int64_t seconds) {
  using namespace std::chrono;
  const sys_seconds instant{std::chrono::seconds{seconds}};
  const sys_days day = floor<days>(instant);
  const year_month_day date{day};
  const hh_mm_ss time{instant - day};
  return {static_cast<std::int32_t>(int{date.year()}),       static_cast<std::int32_t>(unsigned{date.month()}),
          static_cast<std::int32_t>(unsigned{date.day()}),   static_cast<std::int32_t>(time.hours().count()),
          static_cast<std::int32_t>(time.minutes().count()), static_cast<std::int32_t>(time.seconds().count())};
}

std::int64_t stamped_instant(PackedTime packed, std::int32_t bias, std::int64_t local_offset_now) {
  return std::int64_t{packed} - bias - local_offset_now;
}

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

std::string claim_text(const ClaimOwner& owner) {
  std::string text(kClaimFirstLine);
  text.append("boot ").append(owner.boot);
  text.append("\npidns ").append(std::to_string(owner.pid_namespace));
  text.append("\npid ").append(std::to_string(owner.pid));
  text.append("\nstart ").append(std::to_string(owner.start)).append("\n");
  return text;
}

namespace {

// A decimal count of digits only, that fits.
template <typename Number>
std::optional<Number> decimal(std::string_view text) {
  Number value{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || text.front() == '-' || error != std::errc{} || end != text.data() + text.size()) {
    return std::nullopt;
  }
  return value;
}

// The value of a line "KEY VALUE" at the start of `text`, which moves past
// the line end; nothing when the text does not begin so.
std::optional<std::string_view> field_line(std::string_view& text, std::string_view key) {
  if (!text.starts_with(key) || text.size() <= key.size() || text[key.size()] != ' ') return std::nullopt;
  const std::size_t end = text.find('\n');
  if (end == std::string_view::npos) return std::nullopt;
  const std::string_view value = text.substr(key.size() + 1, end - key.size() - 1);
  text.remove_prefix(end + 1);
  return value;
}

}  // namespace

std::optional<ClaimOwner> parse_claim(std::string_view text) {
  const std::string_view whole = text;
  if (!text.starts_with(kClaimFirstLine)) return std::nullopt;
  text.remove_prefix(kClaimFirstLine.size());
  const auto boot = field_line(text, "boot");
  const auto pid_namespace = field_line(text, "pidns");
  const auto pid = field_line(text, "pid");
  const auto start = field_line(text, "start");
  if (!boot || boot->empty() || !pid_namespace || !pid || !start) return std::nullopt;
  const auto namespace_number = decimal<std::uint64_t>(*pid_namespace);
  const auto pid_number = decimal<std::int64_t>(*pid);
  const auto start_number = decimal<std::uint64_t>(*start);
  if (!namespace_number || !pid_number || *pid_number < 1 || !start_number) return std::nullopt;
  ClaimOwner owner{std::string(*boot), *namespace_number, *pid_number, *start_number};
  // Exactly the text a claim is written with: nothing after it, no leading zeros.
  if (claim_text(owner) != whole) return std::nullopt;
  return owner;
}

std::optional<std::uint64_t> start_time_field(std::string_view stat_text) {
  // The command name (field 2) is in parentheses and may hold anything.
  const std::size_t close = stat_text.rfind(')');
  if (close == std::string_view::npos) return std::nullopt;
  std::string_view rest = stat_text.substr(close + 1);
  for (int field = 3; field <= 22; ++field) {
    if (!rest.starts_with(' ')) return std::nullopt;
    rest.remove_prefix(1);
    const std::size_t end = std::min(rest.find_first_of(" \n"), rest.size());
    if (field == 22) return decimal<std::uint64_t>(rest.substr(0, end));
    rest.remove_prefix(end);
  }
  return std::nullopt;
}

bool claim_proven_stale(std::string_view text, ProcessTable& processes) {
  const std::optional<ClaimOwner> owner = parse_claim(text);
  if (!owner) return false;
  const std::optional<ClaimOwner> me = processes.this_run();
  if (!me || owner->boot != me->boot || owner->pid_namespace != me->pid_namespace) return false;
  const ProcessSeen seen = processes.process(owner->pid);
  return seen.state == ProcessState::gone || (seen.state == ProcessState::running && seen.start != owner->start);
}

namespace {

// What this run writes into its claims and locks.
std::string own_claim_text(ProcessTable& processes) {
  const std::optional<ClaimOwner> me = processes.this_run();
  return me ? claim_text(*me) : std::string(kClaimFirstLine);
}

// A claim proven stale gives way to the photo. The lock keeps a second run
// from doing the same at once; the claim is looked at again under the lock,
// since another run may have taken it over in the meantime. A lock that is
// already there, even one a killed run left, means: not this name.
bool take_over_stale_claim(const char* old_name, const char* new_name, RenameSteps& steps) {
  const std::optional<SmallFile> claim = steps.read_claim_file(new_name);
  if (!claim || !claim_proven_stale(claim->bytes, steps)) return false;
  const std::string lock = std::string(new_name).append(kTakeoverSuffix);
  if (steps.create_new(lock.c_str(), own_claim_text(steps)) != StepResult::done) return false;
  bool taken = false;
  try {
    const std::optional<SmallFile> again = steps.read_claim_file(new_name);
    taken = again && again->identity == claim->identity && claim_proven_stale(again->bytes, steps) &&
            steps.move_onto(old_name, new_name) == StepResult::done;
  } catch (const std::bad_alloc&) {
  }
  steps.remove_name(lock.c_str());
  return taken;
}

// The new name is taken: by the photo itself, or by a claim a killed run
// left, or by another file, which stays as it is.
bool settle_taken_name(const char* old_name, const char* new_name, RenameSteps& steps) {
  if (std::strcmp(old_name, new_name) == 0) return true;
  switch (steps.holder_of(old_name, new_name)) {
    case NameHolder::same_entry: return true;
    case NameHolder::second_name:
      // The photo carries the new name already (a run was killed after the
      // link): the old name goes. Names that differ only in case may be one
      // entry on a file system that ignores case; that one is never removed.
      if (equal_ignoring_case(old_name, new_name)) return true;
      return steps.remove_name(old_name) == StepResult::done;
    case NameHolder::other_file: break;
  }
  return take_over_stale_claim(old_name, new_name, steps);
}

bool rename_by_steps(const char* old_name, const char* new_name, RenameSteps& steps) {
  switch (steps.move_if_free(old_name, new_name)) {
    case StepResult::done: return true;
    case StepResult::name_taken: return settle_taken_name(old_name, new_name, steps);
    case StepResult::failed: return false;
    case StepResult::not_supported: break;
  }

  switch (steps.add_link(old_name, new_name)) {
    case StepResult::done:
      if (steps.remove_name(old_name) == StepResult::done) return true;
      // Another run may have found the photo under both names and removed
      // the old one first: then the new name is the photo's only name, and
      // it stays. Only while the old name still leads to the photo does the
      // new one go. A new name that cannot go either stays as the photo's
      // second name, and no further name is tried.
      if (steps.holder_of(old_name, new_name) != NameHolder::second_name) return true;
      return steps.remove_name(new_name) != StepResult::done;
    case StepResult::name_taken: return settle_taken_name(old_name, new_name, steps);
    case StepResult::failed: return false;
    case StepResult::not_supported: break;
  }

  switch (steps.create_new(new_name, own_claim_text(steps))) {
    case StepResult::done: break;
    case StepResult::name_taken: return settle_taken_name(old_name, new_name, steps);
    case StepResult::failed:
    case StepResult::not_supported: return false;
  }
  // The new name is ours now: moving onto it replaces nobody's file. When
  // that fails, the claim goes: a claim is left only by a run that is killed.
  if (steps.move_onto(old_name, new_name) == StepResult::done) return true;
  steps.remove_name(new_name);
  return false;
}

}  // namespace

bool rename_without_replacing(const char* old_name, const char* new_name, RenameSteps& steps) {
  try {
    return rename_by_steps(old_name, new_name, steps);
  } catch (const std::bad_alloc&) {
    return false;  // a claim or lock is never created before its texts are made
  }
}
