#include <windows.h>

#include <string>

#include "services/process/lead_bytes_platform.h"

namespace {

// The ANSI code page of the system itself, which the program's own (UTF-8,
// asked for by its manifest) does not change.
UINT system_code_page() {
  DWORD code_page = 0;
  const int got = ::GetLocaleInfoW(LOCALE_SYSTEM_DEFAULT, LOCALE_IDEFAULTANSICODEPAGE | LOCALE_RETURN_NUMBER,
                                   reinterpret_cast<LPWSTR>(&code_page), sizeof(code_page) / sizeof(WCHAR));
  return got > 0 ? static_cast<UINT>(code_page) : CP_UTF8;
}

}  // namespace

LeadByteTable system_lead_bytes() {
  LeadByteTable lead{};
  CPINFO info{};
  if (::GetCPInfo(::GetACP(), &info) && info.MaxCharSize > 1) {
    for (int i = 0; i + 1 < MAX_LEADBYTES && info.LeadByte[i] != 0; i += 2) {
      for (int b = info.LeadByte[i]; b <= info.LeadByte[i + 1]; ++b) lead[static_cast<std::size_t>(b)] = true;
    }
  }
  return lead;
}

// A UTF-8 text is measured as the system's code page spells it, a character
// it has not counting as the '?' it would become there.
std::size_t system_ansi_length(std::string_view text) {
  if (::GetACP() != CP_UTF8 || text.empty()) return text.size();
  const UINT code_page = system_code_page();
  if (code_page == CP_UTF8) return text.size();
  const int size = static_cast<int>(text.size());
  const int wide_size = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
  if (wide_size <= 0) return text.size();
  std::wstring wide(static_cast<std::size_t>(wide_size), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, text.data(), size, wide.data(), wide_size);
  const int bytes = ::WideCharToMultiByte(code_page, 0, wide.data(), wide_size, nullptr, 0, nullptr, nullptr);
  return bytes > 0 ? static_cast<std::size_t>(bytes) : text.size();
}
