// The 8.3 form of a long name.
#include <cstring>

#include "copy/long_names.h"

namespace vyr {

namespace {
// Characters a long name may hold but an 8.3 name may not; each becomes '_'.
constexpr char kShortNameReplaced[] = " .+,;=[]";

char ShortNameChar(char c) {
  return std::strchr(kShortNameReplaced, c) != nullptr ? '_' : c;
}
}  // namespace

void MakeShortName(const char* longName, char* output) {
  const char* dot = std::strrchr(longName, '.');
  const char* split = dot != nullptr ? dot : longName + std::strlen(longName);
  std::size_t length = 0;
  for (const char* p = longName; p < split && length < 8; ++p) output[length++] = ShortNameChar(*p);
  if (dot != nullptr) {
    output[length++] = '.';
    const char* extension = dot + 1;
    for (std::size_t i = 0; i < 3 && extension[i] != '\0'; ++i) {
      output[length++] = ShortNameChar(extension[i]);
    }
  }
  while (length > 0 && (output[length - 1] == '.' || output[length - 1] == ' ')) --length;
  output[length] = '\0';
}

}  // namespace vyr
