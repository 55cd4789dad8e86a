// The rule of an unchanged file (HostSetLinkBase): a copy whose source has an earlier copy that
// is exactly what the new copy would be, and that nothing changed since, is made a hard link of
// that earlier copy instead. Every copy the host makes of a file goes through FileCopier, which
// asks here before it creates the new file.
#pragma once

#include <sys/stat.h>

#include <vector>

#include "host/linux/attributes/xattr_list.h"

namespace vyr::linuxhost {

// Where a copy looks for an earlier copy of its source: the entry `name` of the directory
// `dir` (the name the copy itself ends under, which may differ from the working name it is
// made under).
struct EarlierFile {
  int dir = -1;
  const char* name = nullptr;
};

// What a copy would give the new file.
struct IntendedCopy {
  long long size = 0;
  struct timespec lastWrite = {};
  mode_t permissions = 0;
  // Exactly the user attributes it would hold, the attribute word among them.
  const std::vector<Xattr>* xattrs = nullptr;
  // The source's status as the copy has just read it from its descriptor; null when the copy
  // took it from elsewhere (KnownSource), and it is read again.
  const struct stat* sourceStatus = nullptr;
};

// Makes `targetName` (a free name) in `targetDir` a hard link of the earlier file when that file
// is an unchanged copy of the open source `source` as `copy` would be made of it: a regular
// file with one link, owned by this process's user, whose size, last-write time, permission
// bits and attributes (every one a user attribute) are those of `copy`, and whose change time
// is later than the source's. The source's change time must come from the earlier file's own
// file system or from a local disk file system, whose times share one clock. True when linked;
// false, with nothing made, when the rule does not hold or cannot be checked (the caller then
// copies).
bool LinkUnchanged(int source, const IntendedCopy& copy, const EarlierFile& earlier, int targetDir,
                   const char* targetName);

}  // namespace vyr::linuxhost
