// STUB
#include "renamer/program.h"
void run_batch_mode() {}
