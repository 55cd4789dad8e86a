#include "copy/name_scan.h"

#include <cstring>

namespace vyr::copying {

const char* FindLastCharacter(Host& host, const char* text, char c) {
  const char* last = nullptr;
  for (const char* p = text; *p != '\0'; p = host.ShellNextChar(p)) {
    if (*p == c) last = p;
  }
  return last;
}

char* FindLastCharacter(Host& host, char* text, char c) {
  return const_cast<char*>(FindLastCharacter(host, static_cast<const char*>(text), c));
}

bool EndsWithCharacter(Host& host, const char* text, char c) {
  const char* last = nullptr;
  for (const char* p = text; *p != '\0'; p = host.ShellNextChar(p)) last = p;
  return last != nullptr && *last == c && last[1] == '\0';
}

namespace {
// True when `b` leads a double-byte character in the host's code page: a lead byte steps over
// the byte behind it.
bool IsLeadByte(Host& host, char b) {
  const char probe[3] = {b, 'A', '\0'};
  return host.ShellNextChar(probe) == probe + 2;
}
}  // namespace

bool IsPlainName(Host& host, const char* name) {
  if (name == nullptr || *name == '\0') return false;
  bool onlyDots = true;
  const char* last = name;
  for (const char* p = name; *p != '\0'; p = host.ShellNextChar(p)) {
    if (*p == '\\' || *p == '/' || *p == ':') return false;
    if (*p != '.') onlyDots = false;
    last = p;
  }
  if (onlyDots) return false;
  // A lead byte standing alone at the end counts as a character of its own here, but joined to
  // a following `\` it would form one double-byte character with it.
  return !(last[1] == '\0' && IsLeadByte(host, *last));
}

std::size_t FoldName(Host& host, const char* name, char* output) {
  std::size_t length = 0;
  // Where the name would end with its trailing dots dropped.
  std::size_t kept = 0;
  for (const char* p = name; *p != '\0';) {
    const char* next = host.ShellNextChar(p);
    const auto width = static_cast<std::size_t>(next - p);
    if (length + width >= kFoldedNameSize) break;
    if (width == 1 && *p >= 'a' && *p <= 'z') {
      output[length] = static_cast<char>(*p - 'a' + 'A');
    } else {
      std::memcpy(output + length, p, width);
    }
    length += width;
    if (width != 1 || *p != '.') kept = length;
    p = next;
  }
  output[kept] = '\0';
  return kept;
}

}  // namespace vyr::copying
