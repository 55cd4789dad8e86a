/*
 * Turns code-page bytes and Linux names into UTF-8 that can be shown, and formats attribute words.
 * The converters walk the bytes from left to right, copy what they can decode and escape the rest
 * as `\xNN`, moving on at least one byte at each step so that they end. Nothing is kept between
 * calls; ShownPath joins the results of the two name converters.
 */
#include "display/display_text.h"

#include <cstdio>

#include "host/types.h"

namespace vyr::display {
namespace {

void AppendByteEscape(std::string* out, unsigned char byte) {
  char escape[8];
  std::snprintf(escape, sizeof escape, "\\x%02X", static_cast<unsigned>(byte));
  *out += escape;
}

}  // namespace

std::string Utf8FromCodePage(const CodePageText& page, std::string_view bytes) {
  std::string whole;
  if (page.ToUtf8(bytes, &whole)) return whole;
  // Convert character by character so that one bad byte spoils only itself.
  std::string out;
  for (std::size_t at = 0; at < bytes.size();) {
    const auto lead = static_cast<unsigned char>(bytes[at]);
    // A lead byte that ends the text has no partner, so it is tried alone and escaped if the code
    // page refuses it.
    const std::size_t width = page.IsLeadByte(lead) && at + 1 < bytes.size() ? 2 : 1;
    std::string piece;
    if (page.ToUtf8(bytes.substr(at, width), &piece)) {
      out += piece;
      at += width;
    } else {  // the byte alone is escaped; a trail byte that follows is tried on its own
      AppendByteEscape(&out, lead);
      ++at;
    }
  }
  return out;
}

std::string TerminalSafe(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (std::size_t at = 0; at < utf8.size(); ++at) {
    const auto c = static_cast<unsigned char>(utf8[at]);
    if (c < 0x20 || c == 0x7F) {
      AppendByteEscape(&out, c);
    } else if (c == 0xC2 && at + 1 < utf8.size() &&
               static_cast<unsigned char>(utf8[at + 1]) >= 0x80 &&
               static_cast<unsigned char>(utf8[at + 1]) <= 0x9F) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04X",
                    static_cast<unsigned>(static_cast<unsigned char>(utf8[at + 1])));
      out += escape;
      ++at;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

std::size_t Utf8SequenceLength(std::string_view text, std::size_t at) {
  // `at` must be below text.size(), since this byte is read unchecked.
  const auto b0 = static_cast<unsigned char>(text[at]);
  if (b0 < 0x80) return 1;
  std::size_t length;
  // Only the second byte can have narrower bounds: after E0 a byte below A0 would be overlong,
  // after ED one above 9F a surrogate. ED A0 80 therefore gives 0. F0 and F4 bar overlong forms
  // and code points above U+10FFFF in the same way.
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    length = 2;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    length = 3;
    if (b0 == 0xE0) low = 0xA0;
    if (b0 == 0xED) high = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    length = 4;
    if (b0 == 0xF0) low = 0x90;
    if (b0 == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (text.size() - at < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    const auto b = static_cast<unsigned char>(text[at + i]);
    if (b < (i == 1 ? low : 0x80) || b > (i == 1 ? high : 0xBF)) return 0;
  }
  return length;
}

std::string ShownLinuxName(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for (std::size_t at = 0; at < name.size();) {
    const std::size_t length = Utf8SequenceLength(name, at);
    if (length == 0) {
      AppendByteEscape(&out, static_cast<unsigned char>(name[at]));
      // Only the offending byte is skipped, so a valid sequence right behind it still shows: FF C3
      // A9 becomes `\xFF` and then é.
      ++at;
      continue;
    }
    out.append(name.substr(at, length));
    at += length;
  }
  return out;
}

std::string ShownPath(const CodePageText& page, std::string_view path, std::string_view linuxName) {
  std::string out = Utf8FromCodePage(page, path);
  if (!linuxName.empty()) out += "\\" + ShownLinuxName(linuxName);
  return out;
}

std::size_t DisplayWidth(std::string_view utf8) {
  std::size_t width = 0;
  // Continuation bytes (10xxxxxx) are not counted, so C3 A9 is one column.
  for (const char ch : utf8)
    if ((static_cast<unsigned char>(ch) & 0xC0) != 0x80) ++width;
  return width;
}

namespace {
constexpr std::uint32_t kKnownAttributeBits = 0x37;
}  // namespace

std::string AttributeLetters(std::uint32_t word) {
  static constexpr struct {
    std::uint32_t bit;
    char letter;
  } kLetters[] = {{kAttrReadOnly, 'R'},
                  {kAttrHidden, 'H'},
                  {kAttrSystem, 'S'},
                  {kAttrDirectory, 'D'},
                  {kAttrArchived, 'A'}};
  std::string letters;
  for (const auto& l : kLetters) letters += (word & l.bit) != 0 ? l.letter : '-';
  // 0x8025 gives "R-S-A+0x8000": the letters cover 0x25, and 0x8000 is what lies outside 0x37.
  if ((word & ~kKnownAttributeBits) != 0) {
    char extra[16];
    std::snprintf(extra, sizeof extra, "+0x%x", word & ~kKnownAttributeBits);
    letters += extra;
  }
  return letters;
}

}  // namespace vyr::display
