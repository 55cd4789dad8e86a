// The attribute word of an entry, kept in its extended attribute user.DOSATTRIB as "0x" and
// lower-case hexadecimal digits, no terminator. The directory bit is never stored (it follows
// from the entry's type); a file's read-only bit is mirrored in its permission bits.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "host/linux/entry_ref.h"
#include "host/types.h"

namespace vyr::linuxhost {

inline constexpr char kDosAttribKey[] = "user.DOSATTRIB";

// The stored text for `word` (directory bit left out).
std::string FormatDosAttrib(std::uint32_t word);
// The word of a stored value: digits of either case, an optional trailing zero byte; none
// when the text is not of that form.
std::optional<std::uint32_t> ParseDosAttrib(std::string_view value);

// The word of an entry from its stored value (none when absent or unreadable) and its Linux
// status: the stored word plus the directory bit, else the directory bit for a directory and
// read-only when the owner has no write permission.
std::uint32_t AttributeWord(std::optional<std::uint32_t> stored, const struct stat& st);

// Reads the stored value of an entry; none when absent or unreadable.
std::optional<std::uint32_t> ReadStoredWord(const EntryRef& entry);

// Writes `word` to the entry whose Linux status is `st` and, for a file, mirrors read-only in
// its permission bits. Gives 0 or the status of the failure (282 when the Linux file system
// keeps no user extended attributes).
HostStatus WriteAttributeWord(const EntryRef& entry, const struct stat& st, std::uint32_t word);

}  // namespace vyr::linuxhost
