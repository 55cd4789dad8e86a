// Cleaning a recorded long name of the characters a long name may not hold.
#include <cstring>

#include "copy/long_names.h"

namespace vyr {

namespace {
// Control bytes 0x01-0x1F are tested separately; these are the other nine.
constexpr char kInvalidInLongName[] = "\"*/:<>?\\|";

bool IsInvalidInLongName(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return (byte >= 0x01 && byte <= 0x1F) || std::strchr(kInvalidInLongName, c) != nullptr;
}
}  // namespace

void ReplaceInvalidNameChars(Host& host, char* name) {
  if (name == nullptr) return;
  // Only the first byte of each character is tested: the second byte of a double-byte
  // character may equal '\' or another member of the set and still belongs to that character.
  for (char* p = name; *p != '\0'; p = host.ShellNextChar(p)) {
    if (IsInvalidInLongName(*p)) *p = '!';
  }
}

}  // namespace vyr
