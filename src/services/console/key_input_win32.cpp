/*
 * Opens the console's input and output devices by their reserved names and acts as the run's key
 * source. It is available only when the input device opened. Raw mode saves the input mode and
 * sets it to 0, and restore_mode puts the saved mode back. next_press reads one input record at a
 * time and turns the first key going down into a KeyPress: its single-byte character, its scan
 * code, and flags for enhanced, Shift, either Ctrl and either Alt.
 */
#include <windows.h>

#include <memory>

#include "services/console/key_input.h"
#include "services/process/process.h"

namespace {

// The console devices, and the input mode saved while a key is awaited.
class ConsoleKeySource final : public ConsoleDevices {
 public:
  ConsoleKeySource() = default;
  ~ConsoleKeySource() override { close(); }
  ConsoleKeySource(const ConsoleKeySource&) = delete;
  ConsoleKeySource& operator=(const ConsoleKeySource&) = delete;

  void open() {
    constexpr DWORD kShareReadWrite = FILE_SHARE_READ | FILE_SHARE_WRITE;
    // GetConsoleMode needs read access and SetConsoleMode needs write access. A failed open leaves
    // INVALID_HANDLE_VALUE, which available() checks.
    input_ = ::CreateFileA("CONIN$", GENERIC_READ | GENERIC_WRITE, kShareReadWrite, nullptr, OPEN_EXISTING, 0, nullptr);
    output_ = ::CreateFileA("CONOUT$", GENERIC_WRITE, kShareReadWrite, nullptr, OPEN_EXISTING, 0, nullptr);
  }

  void close() override {
    // Each handle is reset after it is closed, so a second close, or the destructor after close(),
    // does nothing.
    for (HANDLE* device : {&input_, &output_}) {
      if (*device != INVALID_HANDLE_VALUE) ::CloseHandle(*device);
      *device = INVALID_HANDLE_VALUE;
    }
  }

  bool available() override { return input_ != INVALID_HANDLE_VALUE; }

  // Mode 0: no line input, no echo, Ctrl+C as a key.
  bool enter_raw_mode() override {
    if (!::GetConsoleMode(input_, &saved_mode_)) return false;
    ::SetConsoleMode(input_, 0);
    return true;
  }

  void restore_mode() override { ::SetConsoleMode(input_, saved_mode_); }

  std::optional<KeyPress> next_press() override {
    for (;;) {
      INPUT_RECORD record{};
      DWORD count = 0;
      // A failed read ends the wait with nothing, and read_console_key turns that into -1.
      if (!::ReadConsoleInputA(input_, &record, 1, &count) || count == 0) return std::nullopt;
      // Key releases and every non-key record, such as mouse, focus or size events, are skipped,
      // and the loop reads on.
      if (record.EventType != KEY_EVENT || !record.Event.KeyEvent.bKeyDown) continue;
      const KEY_EVENT_RECORD& key = record.Event.KeyEvent;
      const DWORD state = key.dwControlKeyState;
      return KeyPress{static_cast<std::uint8_t>(key.uChar.AsciiChar),
                      {key.wVirtualScanCode, (state & ENHANCED_KEY) != 0, (state & SHIFT_PRESSED) != 0,
                       (state & (LEFT_CTRL_PRESSED | RIGHT_CTRL_PRESSED)) != 0,
                       (state & (LEFT_ALT_PRESSED | RIGHT_ALT_PRESSED)) != 0}};
    }
  }

 private:
  HANDLE input_ = INVALID_HANDLE_VALUE;
  HANDLE output_ = INVALID_HANDLE_VALUE;
  DWORD saved_mode_ = 0;
};

}  // namespace

std::unique_ptr<ConsoleDevices> open_console_devices() {
  auto devices = std::make_unique<ConsoleKeySource>();
  devices->open();
  return devices;
}
