#include "services/process/process.h"

#include <algorithm>
#include <array>

#include "services/process/process_platform.h"

namespace {

// The end of the run under way. This one object is process-wide because the
// stops are reached from deep inside the services (a field that cannot be
// converted, a console write that fails), where no owner of the run is at
// hand, and each must still take the end-of-run steps of the run's owner.
struct EndOfRun {
  EndOfRunSteps* steps = nullptr;
  bool ending = false;
  std::int32_t ending_status = 0;
};

EndOfRun end_of_run;  // NOLINT(cppcoreguidelines-avoid-non-const-global-variables): see above

[[noreturn]] void close_devices_and_exit() {
  if (end_of_run.steps != nullptr) end_of_run.steps->close_devices();
  exit_process_now(end_of_run.ending_status);
}

void write_error_text(std::string_view bytes) { write_standard_handle(StandardHandle::error, bytes); }

}  // namespace

void begin_run(EndOfRunSteps* steps) { end_of_run = EndOfRun{steps}; }

void end_process(std::int32_t status) {
  if (end_of_run.ending) exit_process_now(status);
  end_of_run.ending = true;
  end_of_run.ending_status = status;
  if (end_of_run.steps != nullptr) {
    end_of_run.steps->close_files();
    end_of_run.steps->finish_line();
  }
  close_devices_and_exit();
}

void stop_with_message(std::string_view text) {
  if (end_of_run.steps != nullptr) end_of_run.steps->finish_line();
  // One write of the text and its line end; the messages are short, a longer
  // text goes out in two writes rather than needing memory.
  std::array<char, 128> line;
  if (text.size() + kLineEnd.size() <= line.size()) {
    std::copy(text.begin(), text.end(), line.begin());
    std::copy(kLineEnd.begin(), kLineEnd.end(), line.begin() + static_cast<std::ptrdiff_t>(text.size()));
    write_standard_handle(StandardHandle::output, {line.data(), text.size() + kLineEnd.size()});
  } else {
    write_standard_handle(StandardHandle::output, text);
    write_standard_handle(StandardHandle::output, kLineEnd);
  }
  end_process(0);
}

void stop_with_runtime_error(std::int32_t number, RuntimeErrorKind kind, std::string_view unit_name,
                             std::string_view message) {
  write_error_text(kLineEnd);
  write_error_text("run-time error ");
  std::array<char, 5> code{'F', '0', '0', '0', '0'};
  for (int i = 4, n = number; i >= 1; --i, n /= 10) code[static_cast<std::size_t>(i)] = static_cast<char>('0' + n % 10);
  write_error_text({code.data(), code.size()});
  switch (kind) {
    case RuntimeErrorKind::read:
    case RuntimeErrorKind::write:
      write_error_text(kind == RuntimeErrorKind::read ? ": READ(" : ": WRITE(");
      write_error_text(unit_name);
      write_error_text(message.empty() ? ")\r\n" : ")\r\n- ");
      break;
    case RuntimeErrorKind::memory: write_error_text("\r\n- "); break;
  }
  write_error_text(message);
  write_error_text(kLineEnd);
  if (end_of_run.ending) close_devices_and_exit();
  end_process(1);
}

void pause_seconds(std::int32_t seconds) {
  const std::uint32_t milliseconds = static_cast<std::uint32_t>(seconds) * 1000u;
  if (milliseconds != 0) sleep_milliseconds(milliseconds);
}

void exit_during_start_up(std::int32_t status) { exit_process_now(status); }
