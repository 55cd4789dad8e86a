/*
 * Converts an entry's attribute word to and from the bytes of one extended attribute, and keeps a
 * regular file's write permission in step with the read-only bit. Reading tries the text form,
 * then the binary one; AttributeWord falls back on the Linux mode when there is no stored word.
 * Writing reads the old value first, so that a binary value is patched rather than replaced by
 * text. WithWord writes through the offsets ParseBinaryDosAttrib found, so both must be given the
 * same bytes.
 */
#include "host/linux/attributes/dos_attrib.h"

#include <cerrno>
#include <cstdio>

#include "host/le_bytes.h"
#include "host/linux/errno_status.h"

namespace vyr::linuxhost {
namespace {

// A value longer than this is not one of either form that anybody writes.
constexpr std::size_t kMaxStoredValue = 4096;

// The record's little-endian fields through the one set of field helpers (host/le_bytes.h).
std::uint32_t Le32(std::string_view bytes, std::size_t at) {
  // Nothing is checked here: the caller must already know that four bytes lie at `at`.
  return le::Get32(reinterpret_cast<const unsigned char*>(bytes.data()) + at);
}

std::uint16_t Le16(std::string_view bytes, std::size_t at) {
  return le::Get16(reinterpret_cast<const unsigned char*>(bytes.data()) + at);
}

void PutLe32(std::string& bytes, std::size_t at, std::uint32_t v) {
  le::Put32(reinterpret_cast<unsigned char*>(bytes.data()) + at, v);
}

std::optional<std::uint32_t> ParseText(std::string_view value) {
  if (!value.empty() && value.back() == '\0') value.remove_suffix(1);
  // The prefix and one to eight digits, so `word` cannot overflow. A whole binary value takes at
  // least 24 bytes and is never mistaken for text.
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
    word = (word << 4) | digit;
  }
  return word;
}

}  // namespace

std::string FormatDosAttrib(std::uint32_t word) {
  char text[16];
  const int n = std::snprintf(text, sizeof text, "0x%x", word & ~kAttrDirectory);
  return std::string(text, static_cast<std::size_t>(n));
}

std::optional<BinaryDosAttrib> ParseBinaryDosAttrib(std::string_view value) {
  const std::size_t end = value.find('\0');
  if (end == std::string_view::npos) return std::nullopt;
  // With "0x20" in front, the zero is at 4 and `at` goes from 5 to 6; the version pair fills 6 to
  // 9, and the fields start at 12.
  std::size_t at = end + 1;
  at += at & 1;  // to an even offset
  if (value.size() < at + 4) return std::nullopt;
  BinaryDosAttrib layout;
  layout.version = Le16(value, at);
  if (Le16(value, at + 2) != layout.version) return std::nullopt;  // the union's switch
  at = (at + 4 + 3) & ~std::size_t{3};
  // Counted without padding before the 64-bit fields: version 2 has three of 4 bytes and five of
  // 8, which makes 52.
  std::size_t fields;  // bytes of the version's fixed fields
  switch (layout.version) {
    case 1:
      fields = 40;
      break;
    case 2:
      fields = 52;
      break;
    case 3:
      fields = 44;
      break;
    case 4:
      fields = 24;
      break;
    case 5:
      fields = 16;
      break;
    default:
      return std::nullopt;
  }
  if (value.size() < at + fields) return std::nullopt;
  if (layout.version == 2 && value.find('\0', at + fields) == std::string_view::npos) {
    return std::nullopt;  // the name is cut off
  }
  if (layout.version <= 2) {
    layout.attribAt = at + (layout.version == 2 ? 4 : 0);
    layout.word = Le32(value, layout.attribAt);
  } else {
    layout.validAt = at;
    layout.attribAt = at + 4;
    // Without the flag the layout is still returned, with no word, so that a writer can put one
    // into the value.
    if ((Le32(value, layout.validAt) & 0x1) != 0) layout.word = Le32(value, layout.attribAt);
  }
  return layout;
}

std::string WithWord(std::string_view value, const BinaryDosAttrib& layout, std::uint32_t word) {
  std::string bytes(value);
  const std::uint32_t directory = Le32(value, layout.attribAt) & kAttrDirectory;
  PutLe32(bytes, layout.attribAt, (word & ~kAttrDirectory) | directory);
  // Without this bit the next read would ignore the word just written.
  if (layout.version >= 3) PutLe32(bytes, layout.validAt, Le32(value, layout.validAt) | 0x1);
  return bytes;
}

std::optional<std::uint32_t> ParseDosAttrib(std::string_view value) {
  if (const std::optional<std::uint32_t> word = ParseText(value)) return word;
  if (const std::optional<BinaryDosAttrib> layout = ParseBinaryDosAttrib(value)) {
    return layout->word;
  }
  return std::nullopt;
}

std::uint32_t AttributeWord(std::optional<std::uint32_t> stored, const struct stat& st) {
  const std::uint32_t directory = S_ISDIR(st.st_mode) ? kAttrDirectory : 0;
  // A stored word wins over the permission bits: a file the owner cannot write is not shown as
  // read-only when its stored word lacks that bit.
  if (stored) return (*stored & ~kAttrDirectory) | directory;
  return directory | ((st.st_mode & S_IWUSR) == 0 ? kAttrReadOnly : 0);
}

StoredValue ReadStoredValue(const EntryRef& entry, std::string* value) {
  char small[128];
  const ssize_t n = entry.GetXattr(kDosAttribKey, small, sizeof small);
  if (n >= 0) {
    value->assign(small, static_cast<std::size_t>(n));
    return StoredValue::kStored;
  }
  if (errno == ENODATA || errno == ENOTSUP) return StoredValue::kAbsent;
  // ERANGE means only that the small buffer was too short, so the read is tried again with a
  // larger one.
  if (errno != ERANGE) return StoredValue::kUnreadable;
  // Longer than most: a version 2 value with its name, or an old one with a long string.
  value->assign(kMaxStoredValue, '\0');
  const ssize_t m = entry.GetXattr(kDosAttribKey, value->data(), value->size());
  // The value may have been removed between the two reads, hence ENODATA again. One longer than
  // kMaxStoredValue fails here and counts as unreadable.
  if (m < 0) return errno == ENODATA ? StoredValue::kAbsent : StoredValue::kUnreadable;
  value->resize(static_cast<std::size_t>(m));
  return StoredValue::kStored;
}

std::optional<std::string> ReadStoredValue(const EntryRef& entry) {
  std::string value;
  if (ReadStoredValue(entry, &value) != StoredValue::kStored) return std::nullopt;
  return value;
}

std::optional<std::uint32_t> ReadStoredWord(const EntryRef& entry) {
  const std::optional<std::string> value = ReadStoredValue(entry);
  if (!value || value->empty()) return std::nullopt;
  return ParseDosAttrib(*value);
}

HostStatus WriteAttributeWord(const EntryRef& entry, const struct stat& st, std::uint32_t word) {
  std::string stored = FormatDosAttrib(word);
  if (const std::optional<std::string> old = ReadStoredValue(entry)) {
    if (const std::optional<BinaryDosAttrib> layout = ParseBinaryDosAttrib(*old)) {
      stored = WithWord(*old, *layout, word);
    }
  }
  const mode_t mode = st.st_mode & 07777;
  // Anything but a regular file leaves here with its permission bits unchanged.
  if (!S_ISREG(st.st_mode)) {
    if (entry.SetXattrLifting(kDosAttribKey, stored.data(), stored.size(), mode) != 0) {
      return StatusFromXattrErrno(errno);
    }
    return status::kOk;
  }
  const bool readOnly = (word & kAttrReadOnly) != 0;
  // Setting read-only takes write permission from everyone, clearing it returns it to the owner
  // alone: 0664 becomes 0444, then 0644.
  const mode_t newMode =
      readOnly ? static_cast<mode_t>(mode & ~mode_t{0222}) : static_cast<mode_t>(mode | S_IWUSR);
  // Give write permission back before the value is written, take it away after.
  if (!readOnly && newMode != mode && entry.Chmod(newMode) != 0) return StatusFromErrno(errno);
  // The mode the file has at this moment: a permission given back is already in force, one to be
  // taken away is not yet gone.
  const mode_t modeNow = readOnly ? mode : newMode;
  if (entry.SetXattrLifting(kDosAttribKey, stored.data(), stored.size(), modeNow) != 0) {
    return StatusFromXattrErrno(errno);
  }
  if (readOnly && newMode != mode && entry.Chmod(newMode) != 0) return StatusFromErrno(errno);
  return status::kOk;
}

}  // namespace vyr::linuxhost
