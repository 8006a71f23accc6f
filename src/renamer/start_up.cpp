#include "renamer/program.h"
#include "services/console/arguments.h"
#include "services/console/console_output.h"
#include "services/console/key_input.h"
#include "services/files/header_file.h"
#include "services/files/time_pack.h"
#include "services/process/process.h"

void start_services(int argc, char** argv) {
  prepare_process();
  collect_arguments(argc, argv);
  open_console_devices();
  install_header_file();
  install_console_output();
}

void reset_service_states() {
  reset_header_file();
  reset_console_output();
  reset_key_input();
  reset_time_zone_bias();
  reset_end_of_run();
}

void restart_services() {
  prepare_process();
  reset_service_states();
}
