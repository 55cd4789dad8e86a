/*
 * Builds the text that notes show for a Linux path, and tests byte strings for well-formed UTF-8.
 * Both go through one decoder, which returns a sequence's length or 0: the validity test stops at
 * the first 0, while the path text escapes that single byte and goes on with the next.
 */
#include "host/linux/host_notes.h"

#include <unistd.h>

#include <cstdio>

namespace vyr::linuxhost {
namespace {

// Bytes of the UTF-8 sequence at `at`, 0 when none starts there.
std::size_t SequenceBytes(std::string_view s, std::size_t at) {
  const auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[at + i]); };
  // The bound is tested before the byte is read, so a sequence cut off by the end of the string
  // gives 0.
  const auto cont = [&](std::size_t i) { return at + i < s.size() && (b(i) & 0xC0) == 0x80; };
  const unsigned char lead = b(0);
  if (lead < 0x80) return 1;
  // C0 and C1 could start only overlong forms, so two-byte leads begin at C2.
  if (lead >= 0xC2 && lead <= 0xDF) return cont(1) ? 2 : 0;
  if (lead >= 0xE0 && lead <= 0xEF) {
    if (!cont(1) || !cont(2)) return 0;
    if (lead == 0xE0 && b(1) < 0xA0) return 0;   // overlong
    if (lead == 0xED && b(1) >= 0xA0) return 0;  // surrogate
    return 3;
  }
  if (lead >= 0xF0 && lead <= 0xF4) {
    if (!cont(1) || !cont(2) || !cont(3)) return 0;
    if (lead == 0xF0 && b(1) < 0x90) return 0;   // overlong
    if (lead == 0xF4 && b(1) >= 0x90) return 0;  // past U+10FFFF
    return 4;
  }
  return 0;
}

std::string Shown(std::string_view bytes) {
  std::string out;
  for (std::size_t i = 0; i < bytes.size();) {
    const std::size_t n = SequenceBytes(bytes, i);
    if (n == 0) {
      char e[8];
      std::snprintf(e, sizeof e, "\\x%02X", static_cast<unsigned char>(bytes[i]));
      out += e;
      // Only the one byte is skipped, so good text after a bad lead survives: the bytes E2 41 come
      // out as \xE2 and then A.
      ++i;
    } else {
      out.append(bytes.substr(i, n));
      i += n;
    }
  }
  return out;
}

}  // namespace

bool IsValidUtf8(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size();) {
    const std::size_t n = SequenceBytes(bytes, i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::string NotePath(int dirFd, std::string_view name) {
  char link[64];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", dirFd);
  std::string dir(4096, '\0');
  const ssize_t n = readlink(link, dir.data(), dir.size());
  // readlink writes no terminator and returns the length, or -1 on failure; a failure leaves the
  // text empty, and the descriptor number stands in for the path.
  dir.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  if (dir.empty()) dir = "(directory " + std::to_string(dirFd) + ")";
  if (name.empty()) return Shown(dir);
  if (dir.back() != '/') dir += '/';
  return Shown(dir) + Shown(name);
}

}  // namespace vyr::linuxhost
