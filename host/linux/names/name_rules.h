// The rules of VYR names: characters of the code page, letter-case folding, which names a
// drive can hold, and splitting a VYR path into its drive and names.
//
// Every host call that names an entry goes through these routines, so they are written to
// cost little: no allocation per name, one pass over the text, and on a single-byte code page
// (no lead bytes) a byte is a character without asking the page.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "host/linux/names/codepage.h"
#include "host/types.h"

namespace vyr::linuxhost {

// Bytes of the character at `at` in `text`: 2 for a lead byte followed by a byte that is not
// the end of the text or a zero byte, else 1 (always 1 on a single-byte page).
inline std::size_t CharBytes(const CodePage& page, std::string_view text, std::size_t at) {
  return page.IsLeadByte(static_cast<std::uint8_t>(text[at])) && at + 1 < text.size() &&
                 text[at + 1] != '\0'
             ? 2
             : 1;
}

// Characters of `text`, a double-byte character counting once.
std::size_t CountChars(const CodePage& page, std::string_view text);

// The names of a path from its drive's root, in order, each followed by a zero byte (no name
// holds one). This is also the form of the keys of a drive's open directories (open_dirs.h):
// the key of every directory on the path is a prefix of it.
//
// Each name comes with CheckName's status for it as a directory name (no wildcards), so that
// a path is split and checked in one pass; `FirstRefused` tells the first name a drive
// cannot hold.
class PathNames {
 public:
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

  // Appends a name (not empty, holding no zero byte) with its status from CheckName.
  void Push(std::string_view name, HostStatus check) {
    if (check != status::kOk) Refused(check);
    bytes_.append(name);
    bytes_.push_back('\0');
    ++count_;
  }
  // Drops the last name; nothing when there is none (`..` at the root stays there).
  void Pop();
  void Reserve(std::size_t bytes) { bytes_.reserve(bytes); }

  std::size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  // Every name with its zero byte.
  std::string_view bytes() const { return bytes_; }
  // The last name; empty when there is none.
  std::string_view Last() const;
  // The index of the first name whose status is not 0, kNone when every one is 0; and that
  // status.
  std::size_t FirstRefused() const { return firstRefused_; }
  HostStatus RefusedStatus() const { return refusedStatus_; }

 private:
  friend class PathNamesWriter;  // the split, in name_rules.cpp
  // The name about to be appended has status `check` (not 0).
  void Refused(HostStatus check) {
    if (firstRefused_ != kNone) return;
    firstRefused_ = count_;
    refusedStatus_ = check;
  }

  std::string bytes_;
  std::size_t count_ = 0;
  std::size_t firstRefused_ = kNone;
  HostStatus refusedStatus_ = status::kOk;
};

// Steps through names in the form of PathNames::bytes(): gives the name that starts at *at
// and moves *at past its zero byte. *at must be the start of a name.
std::string_view NextName(std::string_view bytes, std::size_t* at);
// In names of that form: where the name whose zero byte ends just before `end` starts (0 for
// the first name, and when `end` is 0).
std::size_t StartOfNameBefore(std::string_view bytes, std::size_t end);

// The length of a VYR path, as the 259-character limit counts it: characters of the drive,
// the separators and the names, "C:\" being 3. Every operation that names an entry, and every
// listing or copy that hands one out, counts this way.
//
// The characters of the path of `names`, one after another from the drive's root.
std::size_t PathChars(const CodePage& page, const std::vector<std::string>& names);
std::size_t PathChars(const CodePage& page, const PathNames& names);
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
// The same into *out, reusing its storage.
void FoldNameInto(const CodePage& page, std::string_view name, std::string* out);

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

// The head of a VYR path. `drive` is 1 for A (0 when the path names none); `absolute` when
// the names start at the drive's root; `names` is the text after the drive, for
// AppendPathNames.
struct PathHead {
  unsigned drive = 0;
  bool absolute = false;
  std::string_view names;
};

// Takes the drive off `path` (code-page bytes). Gives 206 when the path holds more than 259
// characters, 15 when it names a drive by something other than a letter.
HostStatus SplitVyrPath(const CodePage& page, std::string_view path, PathHead* out);

// Appends the names of `text` to *out: `\` and `/` separate, empty names between separators
// and `.` are skipped, trailing dots are dropped, and `..` drops the name before it (at the
// root it stays there). Each name is checked as CheckName checks a directory name on a drive
// of that kind. Gives 123 at the first name that is only dots (other than `.` and `..`); the
// names before it are then appended.
HostStatus AppendPathNames(const CodePage& page, std::string_view text, bool shortNames,
                           PathNames* out);

// The names of the directories of the last few absolute paths split on one drive, so that a
// path into a directory met just before (a copy names each entry of a directory in turn) is
// split from its last separator on. Only on a single-byte page, where a separator byte is
// always a separator. What it holds depends on the text alone, the code page and the drive's
// kind, none of which change for the life of a host.
class SplitMemo {
 public:
  // As AppendPathNames for `text` (after the drive, beginning with a separator) into the
  // empty *out.
  HostStatus AppendAbsolute(const CodePage& page, std::string_view text, bool shortNames,
                            PathNames* out);

 private:
  struct Entry {
    std::string dir;  // the text up to and including its last separator
    PathNames names;  // its names
  };
  Entry entries_[2];
  std::size_t next_ = 0;  // the entry to replace next
};

}  // namespace vyr::linuxhost
