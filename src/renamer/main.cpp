// Start-up: the words of the command line, the console devices, the
// end-of-run slots; then one mode straight through and the normal end.
#include "renamer/program.h"
#include "services/process/process.h"

int main(int argc, char** argv) {
  start_services(argc, argv);
  ProgramState state;
  program_entry(state);
  end_process(0);
}
