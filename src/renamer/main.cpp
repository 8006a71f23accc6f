// Start-up, in this order: the process settings, the words of the command
// line, the console devices, the services' owner with the end-of-run steps;
// then one mode straight through and the normal end.
#include "renamer/program.h"
#include "renamer/services.h"

int main(int argc, char** argv) {
  prepare_process();
  ArgumentsState words = collect_arguments(argc, argv);
  Services services(std::move(words), open_console_devices());
  ProgramState state;
  program_entry(services, state);
  end_process(0);
}
