// The shell's text and number operations: plain byte-string work over code-page text.
#include <cstring>

#include "host/host.h"

namespace vyr {

// The terminator counts as part of the text: searching for '\0' gives its address, not null.
const char* Host::ShellFindChar(const char* text, char c) {
  return std::strchr(text, c);
}
char* Host::ShellFindChar(char* text, char c) {
  return std::strchr(text, c);
}
const char* Host::ShellFindLastChar(const char* text, char c) {
  return std::strrchr(text, c);
}
char* Host::ShellFindLastChar(char* text, char c) {
  return std::strrchr(text, c);
}

// Ends the text only when there is room: with n = 3, "ab" gets its zero, while "abc" fills all
// three bytes and gets none.
void Host::ShellCopyCounted(char* destination, const char* source, std::uint32_t n) {
  std::uint32_t i = 0;
  for (; i < n && source[i] != '\0'; ++i) destination[i] = source[i];
  if (i < n) destination[i] = '\0';
}

// The zero is written beyond the n counted bytes, so the destination needs its old length + n + 1
// bytes.
void Host::ShellAppendCounted(char* destination, const char* source, std::uint32_t n) {
  char* end = destination + std::strlen(destination);
  std::uint32_t i = 0;
  for (; i < n && source[i] != '\0'; ++i) end[i] = source[i];
  end[i] = '\0';
}

namespace {
unsigned char FoldAscii(unsigned char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<unsigned char>(c - 'a' + 'A') : c;
}
std::int16_t Sign(int difference) {
  return static_cast<std::int16_t>(difference < 0 ? -1 : (difference > 0 ? 1 : 0));
}
}  // namespace

std::int16_t Host::ShellCompareNoCase(const char* a, const char* b) {
  for (;; ++a, ++b) {
    const unsigned char x = FoldAscii(static_cast<unsigned char>(*a));
    const unsigned char y = FoldAscii(static_cast<unsigned char>(*b));
    // Two zeros together give 0; a text that ends first compares as less. The bytes are unsigned,
    // so 0x80 and up sort after ASCII.
    if (x != y || x == '\0') return Sign(int{x} - int{y});
  }
}

std::int16_t Host::ShellCompareCounted(const char* a, const char* b, std::uint32_t n) {
  for (std::uint32_t i = 0; i < n; ++i) {
    const auto x = static_cast<unsigned char>(a[i]);
    const auto y = static_cast<unsigned char>(b[i]);
    if (x != y || x == '\0') return Sign(int{x} - int{y});
  }
  return 0;
}

// The digits come out lowest first (305 gives "503") and are then turned round. Zero still gives
// "0", and the largest value needs 11 bytes of `buffer`.
void Host::ShellUnsignedToText(std::uint32_t value, char* buffer) {
  char digits[11];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  for (int i = 0; i < n; ++i) buffer[i] = digits[n - 1 - i];
  buffer[n] = '\0';
}

}  // namespace vyr
