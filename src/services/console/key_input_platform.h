// Platform layer of the key input: used by key_input.cpp only.
#pragma once

#include "services/console/key_input.h"

// The console's own key source, over the devices that open_console_devices opened.
KeySource& console_key_source();
