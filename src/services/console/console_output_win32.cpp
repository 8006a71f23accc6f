#include <windows.h>

#include <memory>
#include <string>

#include "services/console/console_output.h"
#include "services/console/gbk_display.h"

namespace {

constexpr UINT kGbkCodePage = 936;

// A console whose output code page is not GBK shows the text only when it is
// handed over as UTF-16.
bool needs_conversion(HANDLE output) {
  DWORD mode = 0;
  return ::GetConsoleMode(output, &mode) && ::GetConsoleOutputCP() != kGbkCodePage;
}

WriteOutcome write_raw(std::string_view piece, std::string_view ready) {
  return outcome_for_piece(piece.size(), ready.size(), write_standard_handle(StandardHandle::output, ready));
}

// The standard output; a console of another code page is handed the text as
// UTF-16, its two-byte characters kept whole across pieces.
class ConsoleScreenWriter final : public ConsoleWriter {
 public:
  WriteOutcome write(std::string_view bytes) override;

 private:
  GbkJoiner joiner_;
};

}  // namespace

std::unique_ptr<ConsoleWriter> make_standard_output_writer() { return std::make_unique<ConsoleScreenWriter>(); }

WriteOutcome ConsoleScreenWriter::write(std::string_view bytes) {
  HANDLE output = ::GetStdHandle(STD_OUTPUT_HANDLE);
  if (!needs_conversion(output)) return write_standard_handle(StandardHandle::output, bytes);
  const std::string ready = joiner_.take(bytes);
  if (ready.empty()) return outcome_for_piece(bytes.size(), 0, {});
  const int ready_size = static_cast<int>(ready.size());
  const int wide_size = ::MultiByteToWideChar(kGbkCodePage, 0, ready.data(), ready_size, nullptr, 0);
  if (wide_size <= 0) return write_raw(bytes, ready);
  std::wstring wide(static_cast<std::size_t>(wide_size), L'\0');
  ::MultiByteToWideChar(kGbkCodePage, 0, ready.data(), ready_size, wide.data(), wide_size);
  DWORD written = 0;
  if (!::WriteConsoleW(output, wide.data(), static_cast<DWORD>(wide_size), &written, nullptr)) {
    return write_raw(bytes, ready);
  }
  return outcome_for_piece(bytes.size(), wide.size(), {static_cast<std::int64_t>(written), WriteError::none});
}
