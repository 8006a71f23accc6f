#include <windows.h>

#include "services/console/key_input.h"
#include "services/console/process.h"

namespace {

HANDLE console_input = INVALID_HANDLE_VALUE;
HANDLE console_output = INVALID_HANDLE_VALUE;
DWORD saved_mode = 0;

void close_console_devices() {
  for (HANDLE* device : {&console_input, &console_output}) {
    if (*device != INVALID_HANDLE_VALUE) ::CloseHandle(*device);
    *device = INVALID_HANDLE_VALUE;
  }
}

bool console_available() { return console_input != INVALID_HANDLE_VALUE; }

// Mode 0: no line input, no echo, Ctrl+C as a key.
bool enter_raw_mode() {
  if (!::GetConsoleMode(console_input, &saved_mode)) return false;
  ::SetConsoleMode(console_input, 0);
  return true;
}

void restore_mode() { ::SetConsoleMode(console_input, saved_mode); }

std::optional<KeyPress> next_console_press() {
  for (;;) {
    INPUT_RECORD record{};
    DWORD count = 0;
    if (!::ReadConsoleInputA(console_input, &record, 1, &count) || count == 0) return std::nullopt;
    if (record.EventType != KEY_EVENT || !record.Event.KeyEvent.bKeyDown) continue;
    const KEY_EVENT_RECORD& key = record.Event.KeyEvent;
    const DWORD state = key.dwControlKeyState;
    return KeyPress{static_cast<std::uint8_t>(key.uChar.AsciiChar),
                    {key.wVirtualScanCode, (state & ENHANCED_KEY) != 0, (state & SHIFT_PRESSED) != 0,
                     (state & (LEFT_CTRL_PRESSED | RIGHT_CTRL_PRESSED)) != 0,
                     (state & (LEFT_ALT_PRESSED | RIGHT_ALT_PRESSED)) != 0}};
  }
}

}  // namespace

void open_console_devices() {
  constexpr DWORD kShareReadWrite = FILE_SHARE_READ | FILE_SHARE_WRITE;
  console_input = ::CreateFileA("CONIN$", GENERIC_READ | GENERIC_WRITE, kShareReadWrite, nullptr,
                                OPEN_EXISTING, 0, nullptr);
  console_output = ::CreateFileA("CONOUT$", GENERIC_WRITE, kShareReadWrite, nullptr, OPEN_EXISTING, 0, nullptr);
  set_close_devices_action(close_console_devices);
}

const KeySource& console_key_source() {
  static constexpr KeySource kConsole{console_available, enter_raw_mode, restore_mode, next_console_press};
  return kConsole;
}
