// Creating a directory under a free numbered 8.3 name.
#include <cstring>

#include "copy/long_names.h"
#include "copy/name_scan.h"
#include "copy/short_name_sequence.h"

namespace vyr {

using copying::FindLastCharacter;
using copying::kLastShortNumber;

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
  // Numbering gives up after kLastShortNumber: a volume that refuses every creation (full,
  // write-protected) costs at most 10,000 attempts, and the digits never stand in front of
  // the name.
  for (std::uint32_t number = 0;; ++number) {
    if (number != 0 && !copying::WriteShortNumber(name, dot, number)) return 0;
    if (host.HostCreateDir(path) == 0) {
      // The first attempt of a name without extension carries a bare '.', which the host drops:
      // the path left behind is the one created.
      if (dotAppended && number == 0) *dot = '\0';
      return 1;
    }
    if (number == kLastShortNumber) return 0;
  }
}

}  // namespace vyr
