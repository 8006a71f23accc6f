// Batch mode: the banner, one key, and on Enter the whole tree through one
// single-file run per photo, started by the command interpreter.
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
constexpr std::string_view kLoopHead = "for /r %1 in (*.JPG) do \"";
constexpr std::string_view kBetweenWords = "\" \"";
constexpr std::string_view kLoopTail = "%1\"";

// This program on one photo, for a runner that runs it in a copy of its own
// process rather than starting it: as if started with the photo as argument 1.
class ThisProgram final : public LocalProgram {
 public:
  // The time-zone data is loaded once, before the runner forks: each photo's
  // copy still fixes its own bias, but finds the data already there.
  explicit ThisProgram(Services& batch_run) : batch_run_(batch_run) { load_time_zone(); }

  // In the copy: the process settings as a started program has them, and a
  // fresh owner of the services. The command-line words and the console
  // devices stay those of the copy.
  std::int32_t run_single_file(std::string_view photo) override {
    prepare_process();
    Services fresh(std::move(batch_run_.arguments), std::move(batch_run_.console_devices));
    ProgramState state;
    run_single_file_mode(fresh, state, photo);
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
    // An own path longer than its buffer would be cut and could start some
    // other program: such a run fails as if no interpreter could be started.
    ThisProgram this_program(services);
    const bool call_ok =
        own_path_length <= kPathCapacity &&
        run_command(join_texts({kLoopHead, own_path.first(own_path_length), kBetweenWords, kLoopTail}), &this_program);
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
