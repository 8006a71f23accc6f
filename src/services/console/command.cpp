// STUB: replaced by the interpreter runner.
#include "services/console/command.h"
bool run_command(std::string_view) { return false; }
