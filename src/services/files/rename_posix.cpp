#include "services/files/rename_posix.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <new>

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

std::string claim_text(const ClaimOwner& owner) {
  std::string text(kClaimFirstLine);
  text.append("boot ").append(owner.boot);
  text.append("\npidns ").append(std::to_string(owner.pid_namespace));
  text.append("\npid ").append(std::to_string(owner.pid));
  text.append("\nstart ").append(std::to_string(owner.start)).append("\n");
  return text;
}

namespace {

// The lock a run holds while it takes over a stale claim: the claim's name and this.
constexpr std::string_view kTakeoverSuffix = ".takeover";
// A transient name: this, 16 lower-case hex digits, and ".JPG".
constexpr std::string_view kTransientPrefix = "shotname-";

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

std::string_view last_part(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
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

std::optional<ProcessSeen> process_in_stat(std::string_view stat_text) {
  // The command name (field 2) is in parentheses and may hold anything.
  const std::size_t close = stat_text.rfind(')');
  if (close == std::string_view::npos) return std::nullopt;
  std::string_view rest = stat_text.substr(close + 1);
  char state = '\0';
  for (int field = 3; field <= 22; ++field) {
    if (!rest.starts_with(' ')) return std::nullopt;
    rest.remove_prefix(1);
    const std::size_t end = std::min(rest.find_first_of(" \n"), rest.size());
    if (field == 3) {
      if (end != 1) return std::nullopt;
      state = rest.front();
    }
    if (field == 22) {
      const std::optional<std::uint64_t> start = decimal<std::uint64_t>(rest.substr(0, end));
      if (!start) return std::nullopt;
      // Z: ended, not yet collected; X (x before Linux 3.13): being collected.
      if (state == 'Z' || state == 'X' || state == 'x') return ProcessSeen{ProcessState::gone, 0};
      return ProcessSeen{ProcessState::running, *start};
    }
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

bool is_stem_name(std::string_view path) {
  const std::string_view name = last_part(path);
  if (name.size() != 12 || !equal_ignoring_case(name.substr(8), ".JPG")) return false;
  // A stem letter spells a base-26 digit: "A" to "Z", or "(" to "@" for a negative count.
  return std::ranges::all_of(
      name.substr(0, 8), [](char c) { return (c >= '(' && c <= 'Z') || (c >= 'a' && c <= 'z'); });
}

bool is_transient_name(std::string_view path) {
  const std::string_view name = last_part(path);
  constexpr std::size_t kDigits = 16;
  if (name.size() != kTransientPrefix.size() + kDigits + 4 || !name.starts_with(kTransientPrefix) ||
      !name.ends_with(".JPG")) {
    return false;
  }
  return std::ranges::all_of(name.substr(kTransientPrefix.size(), kDigits), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
  });
}

std::string transient_name_beside(std::string_view path, std::uint64_t random) {
  std::string name(path.substr(0, path.size() - last_part(path).size()));
  name.append(kTransientPrefix);
  for (int shift = 60; shift >= 0; shift -= 4) name.push_back("0123456789abcdef"[(random >> shift) & 0xF]);
  return name.append(".JPG");
}

namespace {

// What this run writes into its claims and locks.
std::string own_claim_text(ProcessTable& processes) {
  const std::optional<ClaimOwner> me = processes.this_run();
  return me ? claim_text(*me) : std::string(kClaimFirstLine);
}

// Moves the file under `from`, a name only this run reaches, onto `name`
// through a claim of this run's: created only if the name is free, and
// moved onto only while it still holds just what this run wrote. A client
// that lets two machines create one file "exclusively" shows another text
// there; that name is left alone.
StepResult move_onto_own_claim(const char* from, const char* name, RenameSteps& steps) {
  const std::string text = own_claim_text(steps);
  const StepResult created = steps.create_new(name, text);
  if (created != StepResult::done) return created;
  const std::optional<SmallFile> claim = steps.read_claim_file(name);
  if (!claim || claim->bytes != text) return StepResult::name_taken;
  if (steps.move_onto(from, name) == StepResult::done) return StepResult::done;
  // The claim is this run's alone: it goes, so that a claim is left only by a run that is killed.
  steps.remove_name(name);
  return StepResult::failed;
}

// Gives the file under `held`, a name only this run reaches, the name `name`
// as long as that is free: a link, and then `held` goes, or else a claim.
StepResult give_name(const char* held, const char* name, RenameSteps& steps) {
  switch (steps.add_link(held, name)) {
    case StepResult::done:
      // Should the transient name stay, the next run drops it: its file has the new name.
      steps.remove_name(held);
      return StepResult::done;
    case StepResult::name_taken: return StepResult::name_taken;
    case StepResult::failed: return StepResult::failed;
    case StepResult::not_supported: break;
  }
  return move_onto_own_claim(held, name, steps);
}

// Puts the file under `held` back under its old name; when another run took
// that name in the meantime, the file stays under `held`, a name of its own.
void put_back(const char* held, const char* old_name, RenameSteps& steps) { give_name(held, old_name, steps); }

// False where the file system is known to have no hard links. The probe is a
// link under a transient name, which no other run can reach, removed at once.
bool links_here(const char* photo, RenameSteps& steps) {
  const std::string probe = transient_name_beside(photo, steps.random_bits());
  if (steps.add_link(photo, probe.c_str()) != StepResult::done) return false;
  steps.remove_name(probe.c_str());
  return true;
}

// Moves the photo off its old name onto a transient name; nothing when it
// cannot be. What the move finds under the old name is what is moved: when
// another run gave that name to another photo a moment ago, that photo moves
// on instead, and nothing is lost. A photo with an eight-letter name stays
// where the file system has no hard links: its name may be another run's
// claim by now, which must not be carried off. What is too small to be a
// photo is another run's claim, made on this photo's old name while it put
// the photo back: it is left where it is, or, when it was moved off all the
// same, put back, and where that name is taken again, it goes.
std::optional<std::string> hold_photo(const char* old_name, RenameSteps& steps, RenameState& state) {
  if (!steps.holds_a_photo(old_name)) {
    state.photo_left = true;
    return std::nullopt;
  }
  if (is_stem_name(old_name) && !links_here(old_name, steps)) return std::nullopt;
  std::string held = transient_name_beside(old_name, steps.random_bits());
  if (steps.move_onto(old_name, held.c_str()) != StepResult::done) {
    state.photo_left = true;
    return std::nullopt;
  }
  if (steps.holds_a_photo(held.c_str())) return held;
  if (give_name(held.c_str(), old_name, steps) != StepResult::done) {
    const std::optional<SmallFile> claim = steps.read_claim_file(held.c_str());
    if (claim && claim->bytes.starts_with(kClaimFirstLine)) steps.remove_name(held.c_str());
  }
  return std::nullopt;
}

// True when `name` and `keeper` are one photo: one file under two names,
// or, where the file system cannot show that and `name` is a transient name,
// the same bytes as under the photo's new name. `looked_at` is where the file
// of `name` is now.
// `holder` is what holds `keeper`, seen from `looked_at`.
bool second_name_of(NameHolder holder, const char* name, const char* looked_at, const char* keeper,
                    RenameSteps& steps) {
  if (holder == NameHolder::second_name) return true;
  return is_transient_name(name) && !steps.shows_identity(looked_at) && steps.same_bytes(looked_at, keeper);
}

// Drops `name`, a second name of the photo under `keeper`. It is moved off
// first and looked at again there: another run may have dropped it and
// given it to another photo since it was looked at, and that photo goes back.
void drop_second_name(const char* name, const char* keeper, RenameSteps& steps) {
  const std::string held = transient_name_beside(name, steps.random_bits());
  if (steps.move_onto(name, held.c_str()) != StepResult::done) return;
  if (second_name_of(steps.holder_of(held.c_str(), keeper), name, held.c_str(), keeper, steps)) {
    steps.remove_name(held.c_str());
  } else {
    put_back(held.c_str(), name, steps);
  }
}

// Removes the stale claim `claim` under `name`: it is moved off first and
// read again there, and anything but that claim goes back.
void remove_stale_claim(const char* name, const SmallFile& claim, RenameSteps& steps) {
  const std::string held = transient_name_beside(name, steps.random_bits());
  if (steps.move_onto(name, held.c_str()) != StepResult::done) return;
  const std::optional<SmallFile> moved = steps.read_claim_file(held.c_str());
  if (moved && moved->bytes == claim.bytes) {
    steps.remove_name(held.c_str());
  } else {
    put_back(held.c_str(), name, steps);
  }
}

// A claim proven stale gives way to the photo. The lock keeps a second run
// from doing the same at once; the claim is looked at again under the lock,
// since another run may have taken it over in the meantime. A lock that is
// already there, even one a killed run left, means: not this name. Where the
// photo cannot move (it keeps its eight-letter name), the claim goes all the
// same: no run would ever take it over otherwise.
bool take_over_stale_claim(const char* old_name, const char* new_name, RenameSteps& steps, RenameState& state) {
  const std::optional<SmallFile> claim = steps.read_claim_file(new_name);
  if (!claim || !claim_proven_stale(claim->bytes, steps)) return false;
  const std::string lock = std::string(new_name).append(kTakeoverSuffix);
  if (steps.create_new(lock.c_str(), own_claim_text(steps)) != StepResult::done) return false;
  bool taken = false;
  try {
    const std::optional<SmallFile> again = steps.read_claim_file(new_name);
    if (again && again->identity == claim->identity && claim_proven_stale(again->bytes, steps)) {
      if (const std::optional<std::string> held = hold_photo(old_name, steps, state)) {
        taken = steps.move_onto(held->c_str(), new_name) == StepResult::done;
        if (!taken) put_back(held->c_str(), old_name, steps);
      } else {
        remove_stale_claim(new_name, *again, steps);
      }
    }
  } catch (const std::bad_alloc&) {
  }
  steps.remove_name(lock.c_str());
  return taken;
}

// The new name is taken: by the photo itself, or by a claim a killed run
// left, or by another file, which stays as it is.
bool settle_taken_name(const char* old_name, const char* new_name, RenameSteps& steps, RenameState& state) {
  const NameHolder holder = steps.holder_of(old_name, new_name);
  if (holder == NameHolder::same_entry) return true;
  if (second_name_of(holder, old_name, old_name, new_name, steps)) {
    // The photo carries the new name already (a run was killed after the
    // link): the old name goes. Names that differ only in case may be one
    // entry on a file system that ignores case; that one is never touched.
    if (!equal_ignoring_case(old_name, new_name)) drop_second_name(old_name, new_name, steps);
    return true;
  }
  return take_over_stale_claim(old_name, new_name, steps, state);
}

bool rename_by_steps(const char* old_name, const char* new_name, RenameSteps& steps, RenameState& state) {
  if (state.photo_left) return false;
  if (std::strcmp(old_name, new_name) == 0) return steps.name_exists(old_name);
  switch (steps.move_if_free(old_name, new_name)) {
    case StepResult::done: return true;
    case StepResult::name_taken: return settle_taken_name(old_name, new_name, steps, state);
    case StepResult::failed: return false;
    case StepResult::not_supported: break;
  }
  // The other ways meet a taken name only after the photo is off its own:
  // look first. The look decides nothing but to leave a name alone.
  if (steps.name_exists(new_name)) return settle_taken_name(old_name, new_name, steps, state);
  const std::optional<std::string> held = hold_photo(old_name, steps, state);
  if (!held) return false;
  if (give_name(held->c_str(), new_name, steps) == StepResult::done) return true;
  put_back(held->c_str(), old_name, steps);
  return false;
}

}  // namespace

bool rename_without_replacing(const char* old_name, const char* new_name, RenameSteps& steps, RenameState& state) {
  try {
    return rename_by_steps(old_name, new_name, steps, state);
  } catch (const std::bad_alloc&) {
    return false;  // a claim or lock is never created before its texts are made
  }
}
