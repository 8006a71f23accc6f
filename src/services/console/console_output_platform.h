// Platform layer of the console output: used by console_output.cpp only.
#pragma once

#include "services/console/console_output.h"

// The standard output as the record writer's writer. Bytes go out unchanged
// to a file or pipe; a console or terminal whose character set is not GBK
// gets them converted so that it shows the same text.
ConsoleWriter& standard_output_writer();
// Forgets what that writer has learnt or holds: the display it chose and a
// lead byte held back.
void reset_standard_output_writer();
