// Host code pages: which bytes lead a double-byte character, and conversion of names and
// environment text between the code page and UTF-8 (through the C library's iconv).
#pragma once

#include <iconv.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace vyr::linuxhost {

struct CodePage {
  unsigned number;        // 437, 850, 932, 936, 949 or 950
  const char* iconvName;  // "CP850", ...
  bool doubleByte;
  std::uint8_t leadFirst;  // lead-byte ranges, both empty for single-byte pages
  std::uint8_t leadLast;
  std::uint8_t leadFirst2;
  std::uint8_t leadLast2;

  bool IsLeadByte(std::uint8_t b) const {
    return doubleByte && ((b >= leadFirst && b <= leadLast) ||
                          (leadFirst2 != 0 && b >= leadFirst2 && b <= leadLast2));
  }
};

// The code page of that number; an unknown number gives 850.
const CodePage& CodePageFor(unsigned number);
// Parses a VYR_CODEPAGE value; null, empty or unknown gives 850.
const CodePage& CodePageFromSetting(const char* value);

// Converts UTF-8 text to the code page. False when the text is not valid UTF-8 or holds a
// character the code page cannot represent; *out is then unspecified.
bool Utf8ToCodePage(const CodePage& page, std::string_view utf8, std::string* out);
// Converts code-page text to UTF-8. False when the bytes are not valid in the code page.
bool CodePageToUtf8(const CodePage& page, std::string_view text, std::string* out);

// Runs one whole conversion through the open descriptor `cd` (reset first, so it may be used
// again). False when `cd` is not open or on any invalid sequence or character that the target
// cannot represent exactly (a nonzero count of irreversible conversions included).
bool ConvertWith(iconv_t cd, std::string_view in, std::string* out);

}  // namespace vyr::linuxhost
