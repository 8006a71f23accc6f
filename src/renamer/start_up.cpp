#include "renamer/services.h"

#include <utility>

#include "services/console/console_output.h"
#include "services/console/key_input.h"

Services::Services(ArgumentsState words) : arguments(std::move(words)) { begin_run(this); }

// A run whose owner is gone takes no steps of it.
Services::~Services() { begin_run(nullptr); }

void Services::close_files() { close_header_file(header_file); }
void Services::finish_line() { finish_console_line(); }
void Services::close_devices() { close_console_devices(); }
