// Platform layer of the process service: used by process.cpp only.
#pragma once

#include <cstdint>

[[noreturn]] void exit_process_now(std::int32_t status);
void sleep_milliseconds(std::uint32_t milliseconds);
