#include "copy/short_name_sequence.h"

#include <cstring>

#include "copy/long_names.h"
#include "host/host.h"

namespace vyr::copying {

namespace {
// Digits of the number that go after the '.'; the ones in front overwrite the end of the base.
constexpr std::size_t kExtensionDigits = 3;
constexpr std::size_t kMaxShortName = 12;
}  // namespace

void MakeMappedShortName(const char* longName, char* output) {
  MakeShortName(longName, output);
  if (output[0] != '.') return;
  // ".pro" is at most 4 characters: "_.pro" fits the 13 bytes.
  std::memmove(output + 1, output, std::strlen(output) + 1);
  output[0] = '_';
}

bool WriteShortNumber(char* name, char* dot, std::uint32_t number) {
  char digits[11];
  Host::ShellUnsignedToText(number, digits);
  const std::size_t count = std::strlen(digits);
  if (count <= kExtensionDigits) {
    std::memcpy(dot + 1, digits, count + 1);
    return true;
  }
  const std::size_t leading = count - kExtensionDigits;
  if (leading > static_cast<std::size_t>(dot - name)) return false;
  std::memcpy(dot - leading, digits, leading);
  std::memcpy(dot + 1, digits + leading, kExtensionDigits + 1);
  return true;
}

bool NumberedShortName(const char* shortName, std::uint32_t number, char* output) {
  const std::size_t length = std::strlen(shortName);
  if (length > kMaxShortName || number > kLastShortNumber) return false;
  std::memcpy(output, shortName, length + 1);
  if (number == 0) return true;
  char* dot = std::strrchr(output, '.');
  if (dot == nullptr) {
    dot = output + length;
    dot[0] = '.';
    dot[1] = '\0';
  }
  // "ABCDEFGH" + ".999" is the longest: 12 characters and the terminator.
  if (dot + 1 + kExtensionDigits > output + kMaxShortName) return false;
  return WriteShortNumber(output, dot, number);
}

}  // namespace vyr::copying
