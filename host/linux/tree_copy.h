// Copying one file or a whole directory tree, from entries already resolved by the caller:
// data (copy_file_range where the file system offers it, else large buffered copies), the
// attribute word and extended attributes (the Linux user.* attributes, copied as they are),
// the permission bits and the last-write time. A tree is walked in search order and each
// directory is read once; the copy stops at the first entry that fails, leaving what it made.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/linux/dir_cache.h"
#include "host/linux/file_state.h"
#include "host/linux/xattr_list.h"
#include "host/types.h"

namespace vyr::linuxhost {

class TreeCopy {
 public:
  // kCopyReplace and kCopyFailIfEasLost in `options`.
  TreeCopy(Drive& source, Drive& target, std::uint32_t options)
      : source_(source), target_(target), options_(options) {}

  // Copies the file `sourceName` of `sourceDir` (an entry that the caller's listing shows as a
  // file) as `newEntry` into `targetDir`, whose listing is `targetListing`; `existing` is the
  // entry already holding the name there, if any.
  HostStatus CopyFile(int sourceDir, const std::string& sourceName, int targetDir,
                      DirListing* targetListing, const DirEntry* existing,
                      const DirEntry& newEntry);
  // Copies the open directory `sourceDirFd` (with everything below it) the same way; onto an
  // existing directory it merges, leaving that directory's own word, attributes and time.
  HostStatus CopyDirectory(int sourceDirFd, int targetDir, DirListing* targetListing,
                           const DirEntry* existing, const DirEntry& newEntry);
  // Copies everything inside `sourceDirFd` into the directory `targetDirFd`.
  HostStatus CopyContents(int sourceDirFd, int targetDirFd, DirListing* targetListing);

 private:
  HostStatus CopyData(int in, int out, long long size);
  // Gives `s` for the entry `linuxName` of `sourceDirFd`, which stops the copy; the first such
  // entry, the deepest, is noted for the trace.
  HostStatus Stopped(int sourceDirFd, const std::string& linuxName, HostStatus s);
  // Writes the source's attributes onto the new entry `fd` (only the word on a `noeas` drive).
  HostStatus WriteXattrs(int fd, const std::vector<Xattr>& xattrs);

  Drive& source_;
  Drive& target_;
  std::uint32_t options_;
  bool useCopyFileRange_ = true;
  bool stopNoted_ = false;
  std::vector<char> buffer_;
};

}  // namespace vyr::linuxhost
