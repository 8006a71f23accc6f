// The loop command that the built-in runner takes in place of the command
// interpreter: its form, the wildcard of its file names, its variable, and
// the program file its body starts.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "services/process/file_identity.h"

// The one loop form the built-in runner takes:
//   for /r [ROOT] %V in (PATTERN) do BODY
// with keywords in any case. ROOT, the folder the loop walks, is one word or
// a text in quotation marks (taken as it stands, backslashes included);
// without it the loop walks the current directory. The pattern is one word
// of '*' and '?' wildcards without a directory part.
struct ForLoop {
  std::string root;  // empty: the current directory
  char variable = 0;
  std::string pattern;
  std::string body;
};
std::optional<ForLoop> parse_for_loop(std::string_view command);

// Whether a file name matches a pattern of '*' (any run of bytes) and '?'
// (any one byte), letters compared without regard to ASCII case.
bool matches_wildcard(std::string_view pattern, std::string_view name);

// Every "%V" in `text` replaced by `value`.
void replace_loop_variable(std::string_view text, char variable, std::string_view value, std::string& out);
// True when `text` holds "%V".
bool holds_loop_variable(std::string_view text, char variable);

// ---- The program a loop body starts

// The program word of a loop body that runs one program with the photo as its
// one argument (the words PROGRAM and %V), or nothing for any other body.
std::optional<std::string_view> single_photo_program(std::span<const std::string> words, char variable);

// What an exec would meet under one name.
struct ProgramFileInfo {
  FileIdentity identity;
  bool runnable = false;  // a regular file this process may execute
};

// Looks at files by name: the system's own in the platform layer; tests bring a fake.
class ProgramFileLookup {
 public:
  virtual ~ProgramFileLookup() = default;
  // Nothing when there is no file to look at under that name.
  virtual std::optional<ProgramFileInfo> look_at(const std::string& name) = 0;
};

// The file a program word names, found once and then started by exactly that
// name, so that what is started is what was looked at.
struct ProgramSearch {
  // The name to start the program by; nothing when a bare name was found
  // nowhere along the path.
  std::optional<std::string> file;
  // The file under that name, when it is one this process may run.
  std::optional<FileIdentity> runnable;
  // Along the path, a file that cannot be run was passed over: a bare name
  // found nowhere fails as permission denied rather than as missing.
  bool passed_over_unrunnable = false;
};

// The file that the program word `name` starts, searched as execvp does: a
// name holding a slash is that one file; a bare name is searched along the
// colon-separated `path` ("/bin:/usr/bin" when there is none; an empty
// element is the current directory), and the first runnable file found is
// the one. An empty name names nothing.
ProgramSearch find_program_file(std::string_view name, std::optional<std::string_view> path, ProgramFileLookup& files);
