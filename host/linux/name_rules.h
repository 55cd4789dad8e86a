// The rules of VYR names: characters of the code page, letter-case folding, which names a
// drive can hold, and splitting a VYR path into its drive and names.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "host/linux/codepage.h"
#include "host/types.h"

namespace vyr::linuxhost {

// Bytes of the character at `at` in `text`: 2 for a lead byte followed by a byte that is not
// the end of the text, else 1.
std::size_t CharBytes(const CodePage& page, std::string_view text, std::size_t at);

// Characters of `text`, a double-byte character counting once.
std::size_t CountChars(const CodePage& page, std::string_view text);

// The length of a VYR path, as the 259-character limit counts it: characters of the drive,
// the separators and the names, "C:\" being 3. Every operation that names an entry, and every
// listing or copy that hands one out, counts this way.
//
// The characters of the path of `names`, one after another from the drive's root.
std::size_t PathChars(const CodePage& page, const std::vector<std::string>& names);
// The characters before a name inside a directory whose path has `dirChars`: the path and a
// separator ("C:\" already ends in one).
constexpr std::size_t NamePrefixChars(std::size_t dirChars) {
  return dirChars + (dirChars > 3 ? 1 : 0);
}
// Whether an entry named `name`, inside a directory whose path has `dirChars`, has a path of
// at most 259 characters; one that would pass them is beyond what any operation can name.
bool FitsPathLimit(const CodePage& page, std::size_t dirChars, std::string_view name);

// The name with ASCII letters of single-byte characters in upper case; the bytes of a
// double-byte character stay as they are.
std::string FoldName(const CodePage& page, std::string_view name);

// Whether `name` is an 8.3 name: a base of 1 to 8 bytes, optionally `.` and 1 to 3 bytes, no
// space, control byte or one of " * + , . / : ; < = > ? [ \ ] | in either part.
bool IsShortName(const CodePage& page, std::string_view name);

// Checks one name (trailing dots already dropped) for a drive: 0 when the drive can hold it,
// else 123 (206 on a `shortnames` drive, or when longer than 255 bytes). With
// `allowWildcards`, `*` and `?` pass and the 8.3 rule is not applied to names holding them.
HostStatus CheckName(const CodePage& page, std::string_view name, bool shortNames,
                     bool allowWildcards = false);

// Whether the name holds `*` or `?` (outside double-byte characters).
bool HasWildcards(const CodePage& page, std::string_view name);

// A VYR path taken apart. `drive` is 1 for A (0 when the path names none); `absolute` when
// the names start at the drive's root. `names` holds the names in order with `.` dropped,
// trailing dots removed, and `..` kept as it stands (the resolver applies it).
struct SplitPath {
  unsigned drive = 0;
  bool absolute = false;
  std::vector<std::string> names;
};

// Splits `path` (code-page bytes): `\` and `/` separate, empty names between separators are
// skipped. Gives 206 when the path holds more than 259 characters, 123 when a name is only
// dots (other than `.` and `..`).
HostStatus SplitVyrPath(const CodePage& page, std::string_view path, SplitPath* out);

}  // namespace vyr::linuxhost
