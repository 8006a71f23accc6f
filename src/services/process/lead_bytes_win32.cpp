/*
 * Converts between UTF-8 and the system's own ANSI code page on Windows, by way of UTF-16. The
 * lead-byte table comes from the process code page. Measuring and converting happen only when the
 * process code page is UTF-8 and the system's code page is not. Any conversion that fails gives
 * back the text's own byte count, or the line as it was.
 */
#include <windows.h>

#include <string>

#include "services/process/lead_bytes_platform.h"

namespace {

// The ANSI code page of the system itself, which the program's own (UTF-8,
// asked for by its manifest) does not change.
UINT system_code_page() {
  DWORD code_page = 0;
  // LOCALE_RETURN_NUMBER writes a DWORD into the buffer, whose size is given in WCHARs, hence the
  // division. On failure UTF-8 is assumed, and callers then leave texts as they are.
  const int got = ::GetLocaleInfoW(LOCALE_SYSTEM_DEFAULT, LOCALE_IDEFAULTANSICODEPAGE | LOCALE_RETURN_NUMBER,
                                   reinterpret_cast<LPWSTR>(&code_page), sizeof(code_page) / sizeof(WCHAR));
  return got > 0 ? static_cast<UINT>(code_page) : CP_UTF8;
}

std::wstring wide_of(UINT code_page, std::string_view text) {
  const int size = static_cast<int>(text.size());
  const int wide_size = ::MultiByteToWideChar(code_page, 0, text.data(), size, nullptr, 0);
  if (wide_size <= 0) return {};
  std::wstring wide(static_cast<std::size_t>(wide_size), L'\0');
  ::MultiByteToWideChar(code_page, 0, text.data(), size, wide.data(), wide_size);
  return wide;
}

}  // namespace

LeadByteTable system_lead_bytes() {
  LeadByteTable lead{};
  CPINFO info{};
  if (::GetCPInfo(::GetACP(), &info) && info.MaxCharSize > 1) {
    // LeadByte holds pairs of the first and last bytes of inclusive ranges, ended by a zero byte.
    // Each range's bytes are marked.
    for (int i = 0; i + 1 < MAX_LEADBYTES && info.LeadByte[i] != 0; i += 2) {
      for (int b = info.LeadByte[i]; b <= info.LeadByte[i + 1]; ++b) lead[static_cast<std::size_t>(b)] = true;
    }
  }
  return lead;
}

// A UTF-8 text is measured as the system's code page spells it, a character
// it has not counting as the '?' it would become there.
std::size_t system_ansi_length(std::string_view text) {
  // Under any other process code page, names already are in the ANSI code page, so their byte
  // count is the measure.
  if (::GetACP() != CP_UTF8 || text.empty()) return text.size();
  const UINT code_page = system_code_page();
  if (code_page == CP_UTF8) return text.size();
  const std::wstring wide = wide_of(CP_UTF8, text);
  const int bytes =
      ::WideCharToMultiByte(code_page, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
  return bytes > 0 ? static_cast<std::size_t>(bytes) : text.size();
}

std::string text_from_standard_input(std::string line) {
  if (::GetACP() != CP_UTF8 || line.empty()) return line;
  DWORD mode = 0;
  const bool console = ::GetConsoleMode(::GetStdHandle(STD_INPUT_HANDLE), &mode) != FALSE;
  // A console delivers bytes in its input code page, and a file or pipe in the system's. Either is
  // re-encoded to UTF-8 through UTF-16.
  const UINT code_page = console ? ::GetConsoleCP() : system_code_page();
  if (code_page == CP_UTF8) return line;
  const std::wstring wide = wide_of(code_page, line);
  const int wide_size = static_cast<int>(wide.size());
  const int size = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), wide_size, nullptr, 0, nullptr, nullptr);
  if (size <= 0) return line;
  std::string converted(static_cast<std::size_t>(size), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), wide_size, converted.data(), size, nullptr, nullptr);
  return converted;
}
