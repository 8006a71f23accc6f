// Batch mode: the banner, one key, and on Enter the whole tree through one
// single-file run per photo, started by the command interpreter.
#include "renamer/batch_texts.h"
#include "renamer/program.h"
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
  ThisProgram() { load_time_zone(); }

  std::int32_t run_single_file(std::string_view photo) override {
    restart_services();
    ProgramState fresh;
    run_single_file_mode(fresh, photo);
    return 0;
  }
};

void take_key(ProgramState& state) {
  const char pressed = static_cast<char>(read_key());
  state.key.assign({&pressed, 1});
}

}  // namespace

void run_batch_mode(ProgramState& state) {
  get_argument(0, state.own_path.span(), &state.own_path_length);
  write_line(kTitleText);
  write_line_blank_after(kContactText);
  write_line(kWarningHeadText);
  write_line_blank_after(kWarningText);
  write_prompt(kEnterPromptText);
  take_key(state);
  write_empty_line();
  if (state.key.bytes[0] == kEnterKey) {
    // An own path longer than its buffer would be cut and could start some
    // other program: such a run fails as if no interpreter could be started.
    ThisProgram this_program;
    state.call_ok =
        state.own_path_length <= kPathCapacity &&
        run_command(join_texts({kLoopHead, state.own_path.first(state.own_path_length), kBetweenWords, kLoopTail}),
                    &this_program);
    if (state.call_ok) {
      write_line(kDoneText);
    } else {
      write_line(kFailedText);
      take_key(state);
    }
  } else {
    write_line(kDeclinedText);
  }
  pause_seconds(kPauseSeconds);
}
