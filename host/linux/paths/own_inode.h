// Hard links: a file that shares its inode with other links (perhaps from outside the drive)
// is never changed in place. Before the host replaces, truncates, writes or changes the
// attributes of such a file, it puts a new inode of its own under the name, and the other
// links keep their content, mode and attributes.
#pragma once

#include <sys/stat.h>

#include "host/linux/file_state.h"
#include "host/linux/paths/path_resolver.h"
#include "host/types.h"

namespace vyr::linuxhost {

// Whether a regular file of this status shares its inode with other links.
inline bool SharesInode(const struct stat& st) {
  return S_ISREG(st.st_mode) && st.st_nlink > 1;
}

// Puts a new inode under the name of the file that `loc` names (an existing regular file whose
// Linux status is `st`): with a copy of its data, extended attributes, permission bits and
// times when `keepContent`, else empty with its permission bits alone. The new inode is made
// under a name no drive shows and renamed over the old one, so the name never holds less than
// one of the two; with `keepContent` its data is on stable storage before the rename.
HostStatus GiveOwnInode(FileState& fs, const Location& loc, const struct stat& st,
                        bool keepContent);

}  // namespace vyr::linuxhost
