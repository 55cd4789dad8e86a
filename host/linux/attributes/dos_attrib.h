// The attribute word of an entry, kept in its extended attribute user.DOSATTRIB. The host
// writes it as "0x" and lower-case hexadecimal digits, no terminator. It also reads, and keeps,
// the binary form that Samba writes there when a client sets attributes through a share:
// little-endian NDR, a zero-terminated ASCII string (empty from Samba 4.9 on, the "0x" text
// before), padding to an even offset, a 16-bit version and the same 16 bits again, padding to a
// multiple of 4, then the version's fields:
//   1: attrib, ea_size, size (64), alloc_size (64), create_time (64), change_time (64)
//   2: flags, attrib, ea_size, size (64), alloc_size (64), create, change and write time (64
//      each), a zero-terminated name
//   3: valid_flags, attrib, ea_size, size (64), alloc_size (64), create_time, change_time (64)
//   4: valid_flags, attrib, itime (64), create_time (64)
//   5: valid_flags, attrib, create_time (64)
// (fields 32-bit unless marked). Versions 3 to 5 hold a word only when valid_flags has 0x1.
// The directory bit is never taken from either form (it follows from the entry's type); a
// file's read-only bit is mirrored in its permission bits.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "host/linux/paths/entry_ref.h"
#include "host/types.h"

namespace vyr::linuxhost {

inline constexpr char kDosAttribKey[] = "user.DOSATTRIB";

// The stored text for `word` (directory bit left out).
std::string FormatDosAttrib(std::uint32_t word);

// Where the fields of a value in the binary form lie.
struct BinaryDosAttrib {
  std::uint16_t version = 0;
  std::size_t attribAt = 0;           // offset of the 32-bit attrib
  std::size_t validAt = 0;            // offset of the 32-bit valid_flags; 0 for versions 1 and 2
  std::optional<std::uint32_t> word;  // attrib as stored, when the value holds one
};
// The binary form's layout when `value` is one, whole (trailing bytes beyond the fields are
// allowed); none for anything else, truncated and garbled values included.
std::optional<BinaryDosAttrib> ParseBinaryDosAttrib(std::string_view value);
// `value` (a binary form, as ParseBinaryDosAttrib found it to be) with `word` as its attrib,
// the attrib's directory bit as it was, 0x1 added to valid_flags for versions 3 to 5, and every
// other byte as it was.
std::string WithWord(std::string_view value, const BinaryDosAttrib& layout, std::uint32_t word);

// The word of a stored value in either form: the text (digits of either case, an optional
// trailing zero byte) or the binary form. None when the value is of neither form or holds no
// word.
std::optional<std::uint32_t> ParseDosAttrib(std::string_view value);

// The word of an entry from its stored value (none when absent or unreadable) and its Linux
// status: the stored word plus the directory bit, else the directory bit for a directory and
// read-only when the owner has no write permission.
std::uint32_t AttributeWord(std::optional<std::uint32_t> stored, const struct stat& st);

// Reads the stored value of an entry as it is; none when it has none or cannot be read.
std::optional<std::string> ReadStoredValue(const EntryRef& entry);
// The same, telling an entry that has none (or a file system that keeps none) from one whose
// value could not be read.
enum class StoredValue { kStored, kAbsent, kUnreadable };
StoredValue ReadStoredValue(const EntryRef& entry, std::string* value);
// Reads the stored word of an entry; none when absent or unreadable.
std::optional<std::uint32_t> ReadStoredWord(const EntryRef& entry);

// Writes `word` to the entry whose Linux status is `st` and, for a file, mirrors read-only in
// its permission bits. An entry holding the binary form keeps it, with the new word; any other
// gets the text form. Gives 0 or the status of the failure (282 when the Linux file system
// keeps no user extended attributes).
HostStatus WriteAttributeWord(const EntryRef& entry, const struct stat& st, std::uint32_t word);

}  // namespace vyr::linuxhost
