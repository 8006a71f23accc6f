/*
 * Builds and tears down the one owner of a run's service state, and sends each end-of-run step to
 * the service that closes it.
 */
#include <utility>

#include "renamer/services.h"

Services::Services(ArgumentsState words, std::unique_ptr<ConsoleDevices> devices)
    : arguments(std::move(words)),
      console_devices(std::move(devices)),
      keys(*console_devices),
      console_writer(make_standard_output_writer()),
      console(*console_writer) {
  // Registered last, once every member is built, so the end-of-run steps reach a whole owner.
  begin_run(this);
}

// A run whose owner is gone takes no steps of it.
Services::~Services() { begin_run(nullptr); }

void Services::close_files() {
  close_header_file(header_file);
  release_photo_file(photo_file);
}
void Services::finish_line() { finish_console_line(console); }
void Services::close_devices() { console_devices->close(); }
