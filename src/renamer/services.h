// The services' state for one run, in one owner that start-up builds: every
// step that uses a service is handed it, and the end of the run takes its
// end-of-run steps. A run of one photo in a forked copy of this program
// builds a fresh one, and so starts as a started program does.
#pragma once

#include <memory>

#include "services/console/arguments.h"
#include "services/console/console_output.h"
#include "services/console/key_input.h"
#include "services/files/file_ops.h"
#include "services/files/header_file.h"
#include "services/files/time_pack.h"
#include "services/process/process.h"

class Services final : public EndOfRunSteps {
 public:
  // Fresh state for every service but the words and the console devices,
  // which it takes over; the run begun with this owner's end-of-run steps.
  Services(ArgumentsState words, std::unique_ptr<ConsoleDevices> devices);
  ~Services();
  Services(const Services&) = delete;
  Services& operator=(const Services&) = delete;

  void close_files() override;
  void finish_line() override;
  void close_devices() override;

  ArgumentsState arguments;
  std::unique_ptr<ConsoleDevices> console_devices;
  KeyInputState keys;
  std::unique_ptr<ConsoleWriter> console_writer;
  ConsoleOutputState console;
  HeaderFileState header_file;
  PhotoFileState photo_file;
  TimeZoneState time_zone;
};
