/*
 * Builds the store's files as byte strings with fields at fixed offsets, and sets attributes and
 * times on Linux paths, for tests that need exact input. The builders start from a zeroed string
 * of the full record size and fill it through Put16, Put32 and PutText, so whatever they do not
 * write stays zero. The setters change the file system directly and throw when a system call
 * fails.
 */
#include "inspector/tests/store_bytes.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "inspector/layers.h"
#include "tests/support/test_support.h"

namespace vyr::inspector::testing {
namespace {

// Stores the low byte first: 0x1234 becomes 34 12. The string must already reach past `at + 1`,
// since indexing does not extend it.
void Put16(std::string& b, std::size_t at, std::uint32_t v) {
  b[at] = static_cast<char>(v & 0xFF);
  b[at + 1] = static_cast<char>((v >> 8) & 0xFF);
}
void Put32(std::string& b, std::size_t at, std::uint32_t v) {
  Put16(b, at, v & 0xFFFF);
  Put16(b, at + 2, v >> 16);
}
void PutText(std::string& b, std::size_t at, std::size_t width, const std::string& text) {
  // Equality is refused too, so at least one zero byte is left to end the text: the 81-byte label
  // takes at most 80 characters.
  if (text.size() >= width) throw std::invalid_argument("text too wide for its field");
  std::memcpy(b.data() + at, text.data(), text.size());
}

}  // namespace

std::string RecordBytes(const RecordFields& s) {
  std::string b(614, '\0');
  Put32(b, 0, s.id);
  b[4] = s.tag;
  b[6] = static_cast<char>(s.hours);
  b[7] = static_cast<char>(s.minutes);
  b[8] = static_cast<char>(s.seconds);
  b[9] = static_cast<char>(s.hundredths);
  b[10] = static_cast<char>(s.day);
  b[11] = static_cast<char>(s.month);
  Put16(b, 12, s.year);
  // As 16 bits -60 is 0xFFC4, stored as C4 FF.
  Put16(b, 14, static_cast<std::uint16_t>(-60));
  b[16] = 5;
  PutText(b, 21, 81, s.label);
  PutText(b, 102, 256, s.directory);
  PutText(b, 358, 256, s.desktop);
  return b;
}

std::string ControlBlockBytes(const std::string& storeLocation) {
  std::string b(512, '\0');
  PutText(b, 6, 201, storeLocation);
  Put32(b, 211, 0x41200000);  // 10.0
  Put16(b, 215, 3);
  return b;
}

std::string KeyIndexBytes(const std::vector<KeyFields>& entries) {
  std::string b(2, '\0');
  // The count has 16 bits, so it can stand for at most 65,535 entries.
  Put16(b, 0, static_cast<std::uint32_t>(entries.size()));
  for (const KeyFields& e : entries) {
    // 5 bytes ahead of the paths and two paths of 260 make 525; byte 0 stays zero.
    std::string entry(525, '\0');
    Put32(entry, 1, e.attributes);
    PutText(entry, 5, 260, e.source);
    PutText(entry, 265, 260, e.archived);
    b += entry;
  }
  return b;
}

std::string LongNameBytes(const std::string& text) {
  std::string b(4, '\0');
  Put16(b, 0, 0xFFFD);
  Put16(b, 2, static_cast<std::uint32_t>(text.size()));
  return b + text;
}

void SetAttributeWord(const std::string& path, std::uint32_t word) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%x", word);
  vyr::testing::SetXattr(path, "user.DOSATTRIB", text);
  struct stat st;
  if (stat(path.c_str(), &st) != 0) throw std::runtime_error("stat failed on " + path);
  if (S_ISDIR(st.st_mode)) return;
  // Bit 0x01 takes write permission from everyone (0644 becomes 0444); without it only the owner's
  // is given back (0444 becomes 0644). The mask in the chmod call drops the file-type bits that
  // st_mode also carries.
  const mode_t mode = (word & 0x01) != 0 ? (st.st_mode & ~mode_t{0222}) : (st.st_mode | S_IWUSR);
  if (chmod(path.c_str(), mode & 07777) != 0) throw std::runtime_error("chmod failed on " + path);
}

void SetMtime(const std::string& path, long seconds) {
  // The first element is the access time, the second the last-write time; a symbolic link is
  // stamped itself, not its target.
  const struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
  if (utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0)
    throw std::runtime_error("utimensat failed on " + path);
}

}  // namespace vyr::inspector::testing
