// STUB: replaced by the record writer.
#include "services/console/console_output.h"
void write_line(std::string_view) {}
void write_line_blank_after(std::string_view) {}
void write_prompt(std::string_view) {}
void write_empty_line() {}
void finish_console_line() {}
void install_console_output() {}
void set_console_sink(ConsoleSink) {}
void reset_console_output() {}
