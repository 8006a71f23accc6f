/*
 * Runs a command through a command interpreter. The interpreter given as comspec is tried first,
 * by name alone; after that the fallback name is tried, searched along a path list. Each start
 * builds the child line "name /c command" and finds the program file, trying .com, .exe, .bat and
 * .cmd in turn when the name has no dot. It then has an InterpreterSystem start the child and
 * wait. System error codes sort into missing-file, access-denied and other failures. Names are
 * walked with the lead-byte table, so a trail byte is never taken for a slash, colon or dot.
 */
#include "services/console/command_internal.h"

#include <algorithm>
#include <array>
#include <new>

#include "services/console/command_platform.h"

namespace {

constexpr std::size_t kPathElementLimit = 258;  // an element this long ends the search
constexpr std::size_t kSearchNameLimit = 260;   // element plus name reaching this ends it

constexpr std::array<std::string_view, 4> kProgramExtensions = {".com", ".exe", ".bat", ".cmd"};

bool is_lead(const LeadByteTable& lead, char c) { return lead[static_cast<unsigned char>(c)]; }

bool is_slash(char c) { return c == '\\' || c == '/'; }

bool started(const StartResult& result) { return result.failure == StartFailure::none; }

// Every start uses the same three words; only the first changes with the
// interpreter chosen.
struct ChildWords {
  std::string_view name;
  std::string_view command;
};

StartResult spawn(const std::string& application, const ChildWords& words, InterpreterSystem& system) {
  const std::array<std::string_view, 3> list = {words.name, "/c", words.command};
  std::optional<std::string> line = child_command_line(list);
  // When no child line can be built, no start is tried and the default StartResult goes back.
  if (!line) return StartResult{};
  return system.start_and_wait(application, *line);
}

StartResult failed_with(std::uint32_t code) { return StartResult{-1, failure_class_of_system_error(code)}; }

// One start of a named program file, without any search.
StartResult start_by_name(std::string_view name, const ChildWords& words, const LeadByteTable& lead,
                          InterpreterSystem& system) {
  const ProgramFile file = locate_program_file(name, lead);
  // A name with a dot is checked as one file only.
  if (file.has_dot) {
    const std::uint32_t error = system.find_file(file.path);
    if (error != 0) return failed_with(error);
    return spawn(file.path, words, system);
  }
  std::uint32_t error = 0;
  for (std::string_view extension : kProgramExtensions) {
    const std::string candidate = file.path + std::string(extension);
    error = system.find_file(candidate);
    if (error == 0) return spawn(candidate, words, system);
  }
  // Reports the error of the last extension tried when none was found.
  return failed_with(error);
}

StartResult start_with_search(std::string_view name, const ChildWords& words, std::optional<std::string_view> path,
                              const LeadByteTable& lead, InterpreterSystem& system) {
  StartResult result = start_by_name(name, words, lead, system);
  // The search runs only when the plain name was missing and a path list was given.
  if (started(result) || result.failure != StartFailure::missing_file || !path) return result;
  for (const std::string& candidate : path_search_candidates(*path, name, lead)) {
    result = start_by_name(candidate, words, lead, system);
    if (started(result)) break;
    // A candidate on a network share moves the search on after any failure; elsewhere, only a
    // missing file does.
    if (result.failure != StartFailure::missing_file && !is_network_share(candidate)) break;
  }
  return result;
}

// Whether the last character of `text` is a backslash or slash of its own,
// not the second byte of a two-byte character.
bool ends_in_slash(std::string_view text, const LeadByteTable& lead) {
  std::size_t last = 0;
  for (std::size_t at = 0; at < text.size(); ++at) {
    last = at;
    // Skips the trail byte, so a two-byte character whose second byte is a backslash does not
    // count as a slash.
    if (is_lead(lead, text[at]) && at + 1 < text.size()) ++at;
  }
  return !text.empty() && is_slash(text[last]);
}

}  // namespace

// Two leading slashes of either kind, as in \\server\share.
bool is_network_share(std::string_view name) { return name.size() >= 2 && is_slash(name[0]) && is_slash(name[1]); }

bool run_command(std::string_view text, LocalProgram* this_program) {
  try {
    const std::string command(trim_trailing_blanks(text));
    return run_through_system_interpreter(command, this_program) != -1;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

std::optional<std::string> folder_the_interpreter_cannot_start_in() {
  try {
    return current_directory_unusable_by_interpreter();
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
}

// Only missing_file lets start_with_search move to the next folder, so moving a code between
// classes changes how far a search goes.
StartFailure failure_class_of_system_error(std::uint32_t code) {
  switch (code) {
    case 2:
    case 3:
    case 15:
    case 18:
    case 53:
    case 67:
    case 161:
    case 206: return StartFailure::missing_file;
    case 5:
    case 16:
    case 65:
    case 82:
    case 83:
    case 108:
    case 132:
    case 158:
    case 167: return StartFailure::access_denied;
    default: return (code >= 19 && code <= 36) ? StartFailure::access_denied : StartFailure::other;
  }
}

ProgramFile locate_program_file(std::string_view name, const LeadByteTable& lead) {
  std::optional<std::size_t> after_slash;
  std::optional<std::size_t> after_colon;
  for (std::size_t at = 0; at < name.size(); ++at) {
    const char c = name[at];
    if (is_slash(c)) after_slash = at + 1;
    if (c == ':' && !after_colon) after_colon = at + 1;
    if (is_lead(lead, c) && at + 1 < name.size()) ++at;
  }
  ProgramFile file;
  std::size_t name_start = 0;
  // The dot is looked for only after the last slash, or after the first colon when there is no
  // slash. For example, "dir.x\cmd" gets extensions, and "c:cmd.exe" does not.
  if (after_slash) {
    name_start = *after_slash;
    file.path.assign(name);
  } else if (after_colon) {
    name_start = *after_colon;
    file.path.assign(name);
  } else {
    // A bare name is looked for in the current folder only. Position 2 skips the added ".\".
    file.path.assign(".\\").append(name);
    name_start = 2;
  }
  for (std::size_t at = name_start; at < file.path.size(); ++at) {
    if (file.path[at] == '.') {
      file.has_dot = true;
      break;
    }
    if (is_lead(lead, file.path[at])) ++at;
  }
  return file;
}

std::vector<std::string> path_search_candidates(std::string_view path_value, std::string_view name,
                                                const LeadByteTable& lead) {
  std::vector<std::string> candidates;
  std::size_t at = 0;
  const std::size_t end = path_value.size();
  for (;;) {
    while (at < end && path_value[at] == ';') ++at;
    if (at >= end) break;
    std::string element;
    bool quoted = false;
    while (at < end && (quoted || path_value[at] != ';')) {
      const char c = path_value[at++];
      // Quotes group semicolons into one element and are dropped: `"C:\a;b";D:\` gives `C:\a;b`,
      // then `D:\`.
      if (c == '"') {
        quoted = !quoted;
        continue;
      }
      element.push_back(c);
      if (is_lead(lead, c) && at < end) element.push_back(path_value[at++]);
    }
    // Lengths in the system's own code page, where the limits have always been.
    if (element.empty() || ansi_length(element) >= kPathElementLimit) break;
    if (!ends_in_slash(element, lead)) element.push_back('\\');
    // For example, "C:\bin\" (7 bytes) plus "cmd" (3) makes 10, well under 260.
    if (ansi_length(element) + ansi_length(name) >= kSearchNameLimit) break;
    candidates.push_back(element.append(name));
  }
  return candidates;
}

std::optional<std::string> child_command_line(std::span<const std::string_view> words) {
  // Counts one blank per word plus 2. For "cmd", "/c", "dir" that is 2+4+3+4 = 13 against
  // kCommandLineLimit, for the 10-byte line "cmd /c dir".
  std::size_t total = 2;
  for (std::string_view word : words) total += word.size() + 1;
  if (total >= kCommandLineLimit) return std::nullopt;
  try {
    std::string line;
    line.reserve(total);
    for (std::size_t i = 0; i < words.size(); ++i) {
      if (i > 0) line.push_back(' ');
      line.append(words[i]);
    }
    return line;
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
}

std::int32_t run_through_interpreter(const std::string& command, std::optional<std::string_view> comspec,
                                     std::optional<std::string_view> path, std::string_view fallback_name,
                                     const LeadByteTable& lead, InterpreterSystem& system) {
  if (comspec) {
    const StartResult result = start_by_name(*comspec, ChildWords{*comspec, command}, lead, system);
    if (started(result)) return result.status;
    // Any other failure of the comspec interpreter ends the run with -1, without trying the
    // fallback.
    if (!falls_back_after(result.failure)) return -1;
  }
  return start_with_search(fallback_name, ChildWords{fallback_name, command}, path, lead, system).status;
}
