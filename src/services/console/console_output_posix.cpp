#include <errno.h>
#include <iconv.h>
#include <langinfo.h>
#include <locale.h>
#include <unistd.h>

#include <memory>
#include <optional>
#include <string>

#include "services/ascii_case.h"
#include "services/console/console_output.h"
#include "services/console/gbk_display.h"
#include "services/process/environment.h"

namespace {

enum class Display { undecided, raw, utf8, converted };

const iconv_t kNoConverter = reinterpret_cast<iconv_t>(-1);

// Character sets that show the GBK bytes as they are, and the plain ASCII of
// the C locale, where no conversion could show more than the bytes do.
bool shows_bytes_as_they_are(std::string_view codeset) {
  for (std::string_view name : {"GBK", "GB2312", "GB18030", "EUC-CN", "CP936", "ANSI_X3.4-1968"}) {
    if (equal_ignoring_case(codeset, name)) return true;
  }
  return codeset.empty();
}

// The character set of the user's locale; the process's own locale is left
// as it was.
std::string locale_codeset() {
  const char* current = ::setlocale(LC_CTYPE, nullptr);
  const std::string saved = current != nullptr ? current : "C";
  if (::setlocale(LC_CTYPE, "") == nullptr) return {};
  std::string codeset = ::nl_langinfo(CODESET);
  ::setlocale(LC_CTYPE, saved.c_str());
  return codeset;
}

// The locale that sets the character set, as the C library picks it.
std::string locale_name_from_environment() {
  for (std::string_view name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    std::optional<std::string> value = environment_value(name);
    if (value && !value->empty()) return *std::move(value);
  }
  return {};
}

// GBK to the terminal's character set; what cannot be converted shows as '?'.
std::string convert(iconv_t converter, std::string_view gbk) {
  std::string shown(gbk.size() * 4 + 8, '\0');
  char* in = const_cast<char*>(gbk.data());
  std::size_t in_left = gbk.size();
  std::size_t out_used = 0;
  while (in_left > 0) {
    char* out = shown.data() + out_used;
    std::size_t out_left = shown.size() - out_used;
    const std::size_t result = ::iconv(converter, &in, &in_left, &out, &out_left);
    out_used = shown.size() - out_left;
    if (result != static_cast<std::size_t>(-1)) break;
    if (errno == E2BIG) {
      shown.resize(shown.size() * 2);
      continue;
    }
    const auto byte = static_cast<unsigned char>(*in);
    const std::size_t skipped = (is_gbk_lead(byte) && in_left >= 2) ? 2 : 1;
    in += skipped;
    in_left -= skipped;
    if (out_used == shown.size()) shown.resize(shown.size() * 2);
    shown[out_used++] = '?';
  }
  shown.resize(out_used);
  return shown;
}

// The standard output, and how a terminal on it is to be shown GBK text,
// decided at the first write.
class TerminalWriter final : public ConsoleWriter {
 public:
  TerminalWriter() = default;
  ~TerminalWriter() override {
    if (converter_ != kNoConverter) ::iconv_close(converter_);
  }
  TerminalWriter(const TerminalWriter&) = delete;
  TerminalWriter& operator=(const TerminalWriter&) = delete;

  WriteOutcome write(std::string_view bytes) override {
    if (display_ == Display::undecided) display_ = choose_display();
    if (display_ == Display::raw) return write_standard_handle(StandardHandle::output, bytes);
    const std::string shown = show(joiner_.take(bytes));
    if (shown.empty()) return outcome_for_piece(bytes.size(), 0, {});
    return outcome_for_piece(bytes.size(), shown.size(), write_standard_handle(StandardHandle::output, shown));
  }

 private:
  std::string show(const std::string& gbk) {
    if (display_ == Display::utf8) {
      if (std::optional<std::string> known = program_text_as_utf8(gbk)) return *std::move(known);
      // Text from elsewhere: the converter is loaded after all.
      if (converter_ == kNoConverter) converter_ = ::iconv_open("UTF-8", "GBK");
      if (converter_ == kNoConverter) return gbk;
    }
    return convert(converter_, gbk);
  }

  Display choose_display() {
    if (::isatty(1) != 1) return Display::raw;
    // A UTF-8 terminal, by far the most common, is shown the program's texts
    // from a built-in table: no locale data and no converter are loaded, and
    // the process stays small for the runner that forks it once per photo.
    if (names_utf8_locale(locale_name_from_environment())) return Display::utf8;
    const std::string codeset = locale_codeset();
    if (shows_bytes_as_they_are(codeset)) return Display::raw;
    converter_ = ::iconv_open(codeset.c_str(), "GBK");
    return converter_ == kNoConverter ? Display::raw : Display::converted;
  }

  Display display_ = Display::undecided;
  iconv_t converter_ = kNoConverter;
  GbkJoiner joiner_;
};

}  // namespace

std::unique_ptr<ConsoleWriter> make_standard_output_writer() { return std::make_unique<TerminalWriter>(); }
