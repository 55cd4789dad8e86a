#include <cstring>

#include "fsutil/fsutil.h"

namespace vyr {

bool NeedsPathSeparator(Host& host, const char* path) {
  // The last character, stepping by ShellNextChar: the second byte of a double-byte character
  // (0x5C in Shift-JIS) is never taken for a `\`.
  const char* last = nullptr;
  for (const char* p = path; *p != '\0'; p = host.ShellNextChar(p)) last = p;
  // An empty path stays empty: it names nothing a separator could be added to.
  if (last == nullptr) return false;
  const bool single = last[1] == '\0';
  return !(single && (*last == '\\' || *last == ':'));
}

void AddPathSeparator(Host& host, char* path, std::uint32_t* appended) {
  std::uint32_t added = 0;
  if (NeedsPathSeparator(host, path)) {
    const std::size_t length = std::strlen(path);
    path[length] = '\\';
    path[length + 1] = '\0';
    added = 1;
  }
  if (appended != nullptr) *appended = added;
}

}  // namespace vyr
