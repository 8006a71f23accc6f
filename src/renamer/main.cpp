// Start-up: the words of the command line, the console devices, the
// end-of-run slots; then one mode straight through and the normal end.
#include "renamer/program.h"
#include "services/console/arguments.h"
#include "services/console/console_output.h"
#include "services/console/key_input.h"
#include "services/console/process.h"
#include "services/files/header_file.h"

int main(int argc, char** argv) {
  prepare_process();
  collect_arguments(argc, argv);
  open_console_devices();
  install_header_file();
  install_console_output();
  program_entry();
  end_process(0);
}
