#include <cstring>

#include "fsutil/fsutil.h"

namespace vyr {

namespace {

// The last character of `path`, null for the empty path.
const char* LastCharacter(Host& host, const char* path) {
  // No code page has a lead byte below 0x80: in a path of 7-bit bytes alone every byte is a
  // character, so its last byte is its last character.
  const char* p = path;
  while (*p != '\0' && (static_cast<unsigned char>(*p) & 0x80) == 0) ++p;
  if (*p == '\0') return p == path ? nullptr : p - 1;
  // Else stepping by ShellNextChar: the second byte of a double-byte character (0x5C in
  // Shift-JIS) is never taken for a `\`.
  const char* last = nullptr;
  for (p = path; *p != '\0'; p = host.ShellNextChar(p)) last = p;
  return last;
}

}  // namespace

bool NeedsPathSeparator(Host& host, const char* path) {
  const char* last = LastCharacter(host, path);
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
