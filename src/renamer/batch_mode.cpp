// Batch mode: the banner, one key, and on Enter the whole tree through one
// single-file run per photo, started by the command interpreter.
#include <optional>
#include <string>
#include <utility>

#include "renamer/batch_texts.h"
#include "renamer/program.h"
#include "renamer/services.h"
#include "services/console/arguments.h"
#include "services/console/command.h"
#include "services/console/console_output.h"
#include "services/console/key_input.h"
#include "services/files/time_pack.h"
#include "services/process/process.h"

namespace {

constexpr char kEnterKey = 13;

// The loop of the command interpreter that starts this program once per photo:
// for /r %1 in (*.JPG) do "OWN PATH" "%1"
// and the same loop over a folder named as its root:
// for /r "ROOT" %1 in (*.JPG) do "OWN PATH" "%1"
constexpr std::string_view kLoopKeyword = "for /r ";
constexpr std::string_view kQuote = "\"";
constexpr std::string_view kAfterRoot = "\" ";
constexpr std::string_view kLoopHead = "%1 in (*.JPG) do \"";
constexpr std::string_view kBetweenWords = "\" \"";
constexpr std::string_view kLoopTail = "%1\"";
constexpr std::string_view kLoopVariable = "%1";

// Whether the loop can hand the own path on as it is. One longer than its
// buffer would be cut, a quotation mark in it would end its word early, and
// the loop variable in it would be replaced by each photo's path: each could
// start some other program.
bool loop_can_name(const PathText& own_path_buffer, std::int16_t own_path_length) {
  if (!path_fits(own_path_buffer, own_path_length)) return false;
  const std::string_view own_path = own_path_buffer.first(own_path_length);
  return own_path.find('"') == std::string_view::npos && own_path.find(kLoopVariable) == std::string_view::npos;
}

// The batch command. It walks the current directory; where the interpreter
// cannot start in that directory (a network folder on Windows), the loop
// names it as its root, so that it still walks the folder the user started in.
std::string batch_command(std::string_view own_path) {
  if (const std::optional<std::string> root = folder_the_interpreter_cannot_start_in()) {
    return join_texts({kLoopKeyword, kQuote, *root, kAfterRoot, kLoopHead, own_path, kBetweenWords, kLoopTail});
  }
  return join_texts({kLoopKeyword, kLoopHead, own_path, kBetweenWords, kLoopTail});
}

// This program on one photo, for a runner that runs it in a copy of its own
// process rather than starting it: as if started with the photo as argument 1.
class ThisProgram final : public LocalProgram {
 public:
  // The time-zone data is loaded once, before the runner forks: each photo's
  // copy still fixes its own bias, but finds the data already there.
  explicit ThisProgram(Services& batch_run) : batch_run_(batch_run) { load_time_zone(); }

  // In the copy: the process settings as a started program has them, and a
  // fresh owner of the services. The command-line words, the photo added as
  // argument 1, and the console devices stay those of the copy.
  std::int32_t run_single_file(std::string_view photo) override {
    prepare_process();
    batch_run_.arguments.words.emplace_back(photo);
    Services fresh(std::move(batch_run_.arguments), std::move(batch_run_.console_devices));
    ProgramState state;
    run_single_file_mode(fresh, state);
    return 0;
  }

 private:
  Services& batch_run_;
};

FixedText<1> take_key(Services& services) {
  const char pressed = static_cast<char>(read_key(services.keys));
  FixedText<1> key;
  key.assign({&pressed, 1});
  return key;
}

}  // namespace

void run_batch_mode(Services& services) {
  PathText own_path;
  std::int16_t own_path_length = 0;
  get_argument(services.arguments, 0, own_path.span(), &own_path_length);
  ConsoleOutputState& console = services.console;
  write_line(console, kTitleText);
  write_line_blank_after(console, kContactText);
  write_line(console, kWarningHeadText);
  write_line_blank_after(console, kWarningText);
  write_prompt(console, kEnterPromptText);
  FixedText<1> key = take_key(services);
  write_empty_line(console);
  if (key.bytes[0] == kEnterKey) {
    // An own path the loop cannot name as it is fails as if no interpreter
    // could be started.
    ThisProgram this_program(services);
    const bool call_ok = loop_can_name(own_path, own_path_length) &&
                         run_command(batch_command(own_path.first(own_path_length)), &this_program);
    if (call_ok) {
      write_line(console, kDoneText);
    } else {
      write_line(console, kFailedText);
      key = take_key(services);
    }
  } else {
    write_line(console, kDeclinedText);
  }
  pause_seconds(kPauseSeconds);
}
