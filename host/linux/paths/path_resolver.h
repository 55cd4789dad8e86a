// Resolving a VYR path inside its drive's jail: name by name from the root, each directory
// opened relative to the one before with O_NOFOLLOW, so that no `..`, symbolic link or change
// on disk during the walk leads outside the root. `..` above the root stays at the root.
// Directories resolved before are taken from the drive's open directories (open_dirs.h): the
// walk starts at the deepest one kept on the path.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "host/linux/paths/dir_cache.h"
#include "host/linux/paths/entry_ref.h"
#include "host/linux/file_state.h"
#include "host/linux/names/name_rules.h"
#include "host/linux/paths/open_dirs.h"
#include "host/linux/unique_fd.h"
#include "host/types.h"

namespace vyr::linuxhost {

struct Location {
  unsigned driveNumber = 0;  // 1 = A
  Drive* drive = nullptr;
  OpenDirPtr dir;  // the directory holding the last name; for the root, the root itself
  DirId dirId = {};
  ListingPtr listing;             // listing of `dir`
  bool isRoot = false;            // the path names the drive's root (no last name)
  std::string name;               // last name as given, trailing dots dropped
  std::string folded;             // FoldName(name)
  std::optional<DirEntry> entry;  // the entry the last name matches, when there is one

  int dirFd() const { return dir->fd.get(); }
  // Names of the directories from the root to `dir`, as on disk.
  const std::vector<std::string>& dirNames() const { return dir->dirNames; }
  // Identities of the root and each directory to `dir`.
  const std::vector<DirId>& chain() const { return dir->chain; }

  // The entry exists and is visible (a file or a directory).
  bool Visible() const { return entry && entry->kind != EntryKind::kOther; }
  bool IsFile() const { return entry && entry->kind == EntryKind::kFile; }
  bool IsDirectory() const { return isRoot || (entry && entry->kind == EntryKind::kDirectory); }

  // For the root or an entry that exists: the Linux name that reaches it from `dir` ("" for the
  // root, which is `dir` itself), and the entry as the target of attribute work.
  const char* EntryLinuxName() const { return isRoot ? "" : entry->linuxName.c_str(); }
  EntryRef Ref() const {
    return isRoot ? EntryRef::OfFd(dirFd()) : EntryRef::At(dirFd(), entry->linuxName);
  }
};

enum class LastName { kName, kPattern };

// A path checked against its drive's name rules, not yet looked up.
struct CheckedPath {
  unsigned driveNumber = 0;
  Drive* drive = nullptr;
  PathNames names;  // from the root, `..` applied
};

// Checks `path` by its text alone (no system call): 2 for the empty path, which names nothing;
// 15 for an unmapped drive, 123 or 206 for a name the drive cannot hold or a path too long.
HostStatus CheckPath(FileState& state, const char* path, CheckedPath* out,
                     LastName last = LastName::kName);
// Looks up a checked path; gives what Resolve gives after the checks.
HostStatus Resolve(FileState& state, CheckedPath&& path, Location* out,
                   LastName last = LastName::kName);

// Resolves `path`. Gives 2 for the empty path, 15 for an unmapped drive, 123 or 206 for a name the
// drive cannot hold, 3 when a directory on the way is missing, invisible or a file. The last name
// need not exist (out->entry is then empty). With kPattern the last name may hold wildcards.
HostStatus Resolve(FileState& state, const char* path, Location* out,
                   LastName last = LastName::kName);

// Resolves the entry `path` names for its removal: what Resolve gives, then 5 for a drive's
// root or an entry of the other kind (a directory where `directory` is false, or the reverse),
// 2 when it is missing or invisible, 19 on a write-protected drive.
HostStatus ResolveForRemoval(FileState& state, const char* path, bool directory, Location* out);

// Opens the directory that `location` names (the root, or its entry). Gives 3 when it is not
// a directory.
HostStatus OpenLocationDir(const Location& location, UniqueFd* fd);

// Converts a new last name to its Linux form; 123 (206 on `shortnames`) when the code page
// cannot, 206 when it exceeds 255 bytes.
HostStatus NewLinuxName(FileState& state, const Location& location, std::string* linuxName);

}  // namespace vyr::linuxhost
