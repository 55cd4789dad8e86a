/*
 * Converts the attribute word to and from its stored text and keeps a regular file's write
 * permission in step with the read-only bit. On reading, the result of ReadStoredWord is meant for
 * AttributeWord, which takes the directory bit from the Linux status and falls back on the
 * permissions when there is no word. On writing, the order of the permission change and the
 * attribute write depends on whether read-only is being set or cleared.
 */
#include "host/linux/dos_attrib.h"

#include <cerrno>
#include <cstdio>

#include "host/linux/errno_status.h"

namespace vyr::linuxhost {

std::string FormatDosAttrib(std::uint32_t word) {
  // The longest text is "0x", eight digits and the terminator, 11 bytes, so nothing is cut off.
  char text[16];
  const int n = std::snprintf(text, sizeof text, "0x%x", word & ~kAttrDirectory);
  return std::string(text, static_cast<std::size_t>(n));
}

std::optional<std::uint32_t> ParseDosAttrib(std::string_view value) {
  if (!value.empty() && value.back() == '\0') value.remove_suffix(1);
  // One to eight digits after "0x", so the shifts below lose no bits. The zero byte is taken off
  // first and does not count.
  if (value.size() < 3 || value.size() > 10 || value[0] != '0' || value[1] != 'x') {
    return std::nullopt;
  }
  std::uint32_t word = 0;
  for (const char c : value.substr(2)) {
    std::uint32_t digit;
    if (c >= '0' && c <= '9') {
      digit = static_cast<std::uint32_t>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      digit = static_cast<std::uint32_t>(c - 'a' + 10);
    } else if (c >= 'A' && c <= 'F') {
      digit = static_cast<std::uint32_t>(c - 'A' + 10);
    } else {
      return std::nullopt;
    }
    // "0x21" gives 2, then 2 * 16 + 1 = 33.
    word = (word << 4) | digit;
  }
  return word;
}

std::uint32_t AttributeWord(std::optional<std::uint32_t> stored, const struct stat& st) {
  const std::uint32_t directory = S_ISDIR(st.st_mode) ? kAttrDirectory : 0;
  if (stored) return (*stored & ~kAttrDirectory) | directory;
  // Only the owner's bit counts: mode 0444 gives read-only, 0644 does not.
  return directory | ((st.st_mode & S_IWUSR) == 0 ? kAttrReadOnly : 0);
}

std::optional<std::uint32_t> ReadStoredWord(const EntryRef& entry) {
  char value[32];
  const ssize_t n = entry.GetXattr(kDosAttribKey, value, sizeof value);
  if (n <= 0) return std::nullopt;
  return ParseDosAttrib(std::string_view(value, static_cast<std::size_t>(n)));
}

HostStatus WriteAttributeWord(const EntryRef& entry, const struct stat& st, std::uint32_t word) {
  const std::string text = FormatDosAttrib(word);
  const mode_t mode = st.st_mode & 07777;
  if (!S_ISREG(st.st_mode)) {
    if (entry.SetXattrLifting(kDosAttribKey, text.data(), text.size(), mode) != 0) {
      return StatusFromXattrErrno(errno);
    }
    return status::kOk;
  }
  const bool readOnly = (word & kAttrReadOnly) != 0;
  // Setting read-only clears all three write bits, clearing it gives back only the owner's: 0664
  // becomes 0444, then 0644.
  const mode_t newMode =
      readOnly ? static_cast<mode_t>(mode & ~mode_t{0222}) : static_cast<mode_t>(mode | S_IWUSR);
  // Give write permission back before the value is written, take it away after.
  if (!readOnly && newMode != mode && entry.Chmod(newMode) != 0) return StatusFromErrno(errno);
  // The mode the file has at this moment, since read-only is applied only after the value is
  // written.
  const mode_t modeNow = readOnly ? mode : newMode;
  if (entry.SetXattrLifting(kDosAttribKey, text.data(), text.size(), modeNow) != 0) {
    return StatusFromXattrErrno(errno);
  }
  if (readOnly && newMode != mode && entry.Chmod(newMode) != 0) return StatusFromErrno(errno);
  return status::kOk;
}

}  // namespace vyr::linuxhost
