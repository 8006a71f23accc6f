/*
 * Turns the program's GBK texts into UTF-8 through a table sorted by GBK code, recognises UTF-8
 * locale names, and lets converting writers take pieces cut inside a two-byte character. GbkJoiner
 * holds a trailing lead byte until the next piece, and outcome_for_piece maps the converted
 * write's count back onto the piece for the record writer's error check.
 */
#include "services/console/gbk_display.h"

#include <algorithm>
#include <cstdint>

#include "services/ascii_case.h"

namespace {

struct GbkCharacter {
  std::uint16_t gbk;
  std::uint16_t unicode;
};

// Every two-byte character of the batch texts, in GBK order.
constexpr GbkCharacter kProgramCharacters[] = {
    {0xA3A1, 0xFF01},  // ！
    {0xA3AC, 0xFF0C},  // ，
    {0xA3BA, 0xFF1A},  // ：
    {0xB0B4, 0x6309},  // 按
    {0xB1BB, 0x88AB},  // 被
    {0xB1BE, 0x672C},  // 本
    {0xB1CF, 0x6BD5},  // 毕
    {0xB3CC, 0x7A0B},  // 程
    {0xB3F6, 0x51FA},  // 出
    {0xB4ED, 0x9519},  // 错
    {0xB5C4, 0x7684},  // 的
    {0xB6D4, 0x5BF9},  // 对
    {0xB8C4, 0x6539},  // 改
    {0xB8E6, 0x544A},  // 告
    {0xBAAC, 0x542B},  // 含
    {0xBCB0, 0x53CA},  // 及
    {0xBCCC, 0x7EE7},  // 继
    {0xBCE4, 0x95F4},  // 间
    {0xBCFC, 0x952E},  // 键
    {0xBCFE, 0x4EF6},  // 件
    {0xBDAB, 0x5C06},  // 将
    {0xBDE1, 0x7ED3},  // 结
    {0xBEAF, 0x8B66},  // 警
    {0xBEDD, 0x636E},  // 据
    {0xC2BC, 0x5F55},  // 录
    {0xC3FB, 0x540D},  // 名
    {0xC3FC, 0x547D},  // 命
    {0xC4BF, 0x76EE},  // 目
    {0xC4DA, 0x5185},  // 内
    {0xC5C4, 0x62CD},  // 拍
    {0xC6AC, 0x7247},  // 片
    {0xC6E4, 0x5176},  // 其
    {0xC8CE, 0x4EFB},  // 任
    {0xC9E3, 0x6444},  // 摄
    {0xCAB1, 0x65F6},  // 时
    {0xCAF8, 0x675F},  // 束
    {0xCAFD, 0x6570},  // 数
    {0xCBF9, 0x6240},  // 所
    {0xCBFC, 0x5B83},  // 它
    {0xCDCB, 0x9000},  // 退
    {0xCDEA, 0x5B8C},  // 完
    {0xCEB4, 0x672A},  // 未
    {0xCEC4, 0x6587},  // 文
    {0xD0A1, 0x5C0F},  // 小
    {0xD0C2, 0x65B0},  // 新
    {0xD0DE, 0x4FEE},  // 修
    {0xD0F2, 0x5E8F},  // 序
    {0xD0F8, 0x7EED},  // 续
    {0xD2E2, 0x610F},  // 意
    {0xD3D0, 0x6709},  // 有
    {0xD4DA, 0x5728},  // 在
    {0xD5D5, 0x7167},  // 照
    {0xD6D8, 0x91CD},  // 重
    {0xD7D3, 0x5B50},  // 子
    {0xD7F7, 0x4F5C},  // 作
};

// Encodes a code point below 0x10000 in one to three bytes, high bits first: 0x6309 gives E6 8C
// 89.
void append_utf8(std::string& out, std::uint16_t unicode) {
  if (unicode < 0x80) {
    out += static_cast<char>(unicode);
  } else if (unicode < 0x800) {
    out += static_cast<char>(0xC0 | (unicode >> 6));
    out += static_cast<char>(0x80 | (unicode & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (unicode >> 12));
    out += static_cast<char>(0x80 | ((unicode >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (unicode & 0x3F));
  }
}

}  // namespace

std::optional<std::string> program_text_as_utf8(std::string_view gbk) {
  std::string out;
  out.reserve(gbk.size() * 3 / 2);
  for (std::size_t i = 0; i < gbk.size(); ++i) {
    const auto byte = static_cast<unsigned char>(gbk[i]);
    if (byte < 0x80) {
      out += gbk[i];
      continue;
    }
    // A byte of 0x80 or more must be a lead byte with a byte after it; the pair is looked up
    // whole, its second byte unchecked.
    if (!is_gbk_lead(byte) || i + 1 == gbk.size()) return std::nullopt;
    const auto code = static_cast<std::uint16_t>(byte << 8 | static_cast<unsigned char>(gbk[++i]));
    // The binary search needs the table sorted by GBK code; one character missing from it gives
    // nothing for the whole text.
    const auto* found = std::ranges::lower_bound(kProgramCharacters, code, {}, &GbkCharacter::gbk);
    if (found == std::ranges::end(kProgramCharacters) || found->gbk != code) return std::nullopt;
    append_utf8(out, found->unicode);
  }
  return out;
}

bool names_utf8_locale(std::string_view locale) {
  const std::size_t dot = locale.find('.');
  if (dot == std::string_view::npos) return false;
  std::string_view codeset = locale.substr(dot + 1);
  // Takes what lies between the first dot and any '@': "en_US.UTF-8@euro" gives "UTF-8"; a name
  // without a dot, such as "C", gives false.
  codeset = codeset.substr(0, codeset.find('@'));
  return equal_ignoring_case(codeset, "UTF-8") || equal_ignoring_case(codeset, "UTF8");
}

namespace {

bool is_gbk_trail(unsigned char byte) { return byte >= 0x40 && byte <= 0xFE && byte != 0x7F; }

bool only_line_ends(std::string_view piece) { return piece.find_first_not_of(kLineEnd) == std::string_view::npos; }

}  // namespace

std::string GbkJoiner::take(std::string_view piece) {
  std::string ready;
  if (piece.empty()) return ready;
  ready.reserve(piece.size() + 1);
  if (held_ >= 0) {
    // A piece of only line ends goes out with the byte still held, so the line end comes first and
    // the character starts the next line whole.
    if (only_line_ends(piece)) return std::string(piece);
    const auto first = static_cast<unsigned char>(piece.front());
    if (is_gbk_trail(first)) {
      ready += static_cast<char>(held_);
      ready += piece.front();
      piece.remove_prefix(1);
    } else {
      // The held lead has no valid second byte, so it becomes '?'; the piece's first byte is then
      // read as usual.
      ready += '?';
    }
    held_ = -1;
  }
  for (std::size_t i = 0; i < piece.size(); ++i) {
    const auto byte = static_cast<unsigned char>(piece[i]);
    if (!is_gbk_lead(byte)) {
      ready += piece[i];
    } else if (i + 1 == piece.size()) {
      held_ = byte;
    } else {
      ready += piece.substr(i, 2);
      ++i;
    }
  }
  return ready;
}

WriteOutcome outcome_for_piece(std::size_t piece_size, std::size_t converted_size, const WriteOutcome& converted) {
  const auto piece = static_cast<std::int64_t>(piece_size);
  if (converted.written >= static_cast<std::int64_t>(converted_size)) return {piece, WriteError::none};
  // Caps the count at the piece less one, so the record writer, which compares with the piece
  // size, sees a short write: a 10-byte piece converted to 15 bytes of which 12 went out reports 9
  // with the conversion's error.
  return {std::min(converted.written, piece - 1), converted.error};
}
