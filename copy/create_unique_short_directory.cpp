// Creating a directory under a free numbered 8.3 name.
#include <cstring>

#include "copy/long_names.h"
#include "copy/name_scan.h"

namespace vyr {

using copying::FindLastCharacter;

namespace {
// Numbering gives up after this number (NAME.999, then NAM1.000 up to NAM9.999). A volume that
// refuses every creation (full, write-protected) thus costs at most 10,000 attempts, and the
// digits in front of the extension take at most one character of the base.
constexpr std::uint32_t kLastNumber = 9999;
// Digits of the number that go after the '.'; the ones in front overwrite the end of the base.
constexpr std::size_t kExtensionDigits = 3;
}  // namespace

std::uint32_t CreateUniqueShortDirectory(Host& host, char* path) {
  // The name follows the last `\`, or the drive's `:` in a path such as `D:NAME`.
  char* separator = FindLastCharacter(host, path, '\\');
  if (separator == nullptr) separator = FindLastCharacter(host, path, ':');
  char* name = separator != nullptr ? separator + 1 : path;
  char* dot = std::strrchr(name, '.');
  bool dotAppended = false;
  if (dot == nullptr) {
    dot = name + std::strlen(name);
    dot[0] = '.';
    dot[1] = '\0';
    dotAppended = true;
  }
  const std::size_t baseLength = static_cast<std::size_t>(dot - name);

  for (std::uint32_t number = 0;; ++number) {
    if (number != 0) {
      char digits[11];
      Host::ShellUnsignedToText(number, digits);
      const std::size_t count = std::strlen(digits);
      // At most three digits and the terminator go behind the dot, where an extension of
      // three characters stood or may stand.
      if (count <= kExtensionDigits) {
        std::memcpy(dot + 1, digits, count + 1);
      } else {
        const std::size_t leading = count - kExtensionDigits;
        // The leading digits must stay within the base: never in front of the name.
        if (leading > baseLength) return 0;
        std::memcpy(dot - leading, digits, leading);
        std::memcpy(dot + 1, digits + leading, kExtensionDigits + 1);
      }
    }
    if (host.HostCreateDir(path) == 0) {
      // The first attempt of a name without extension carries a bare '.', which the host drops:
      // the path left behind is the one created.
      if (dotAppended && number == 0) *dot = '\0';
      return 1;
    }
    if (number == kLastNumber) return 0;
  }
}

}  // namespace vyr
