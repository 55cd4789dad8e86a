// Copying one file or a whole directory tree, from entries already resolved by the caller:
// data, attribute word, extended attributes, permission bits and last-write time (see
// file_copier.h). A tree is walked in search order without recursion, each directory read
// once and created in that order; the files are copied by the threads of a CopyPool. Entries
// whose VYR path would pass 259 characters on either side are left out, as a listing leaves
// out what no operation can name. The copy stops at the first entry that fails, leaving what
// it made, and gives that entry's status.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "host/linux/paths/dir_cache.h"
#include "host/linux/file_state.h"
#include "host/linux/copying/link_base.h"
#include "host/linux/unique_fd.h"
#include "host/types.h"

namespace vyr::linuxhost {

// Where a tree's top lies: the VYR path of a directory in characters, drive and root
// included ("C:\" is 3).
struct TreeSide {
  std::size_t pathChars = 3;
};

class TreeCopy {
 public:
  // kCopyReplace and kCopyFailIfEasLost in `options`; `threads` that copy files, the others
  // than the caller's from `executor` (1: the caller's alone; 0: as many as suit the target's
  // file system, DefaultCopyThreads).
  TreeCopy(Drive& source, Drive& target, std::uint32_t options, Executor& executor,
           unsigned threads);

  // From now on the copy links unchanged files from an earlier copy (HostSetLinkBase): the
  // counterpart of the entry it makes is `name` in `dir` (for a copy into a drive's root, with
  // `name` empty, `dir` itself), and that of each entry below at the same names under it.
  void LinkUnchangedFrom(EarlierDirPtr dir, std::string name);

  // Copies the file `sourceName` of `sourceDir` (an entry that the caller's listing shows as a
  // file) as `newEntry` into `targetDir`, whose listing is `targetListing`; `existing` is the
  // entry already holding the name there, if any.
  HostStatus CopyFile(int sourceDir, const std::string& sourceName, int targetDir,
                      DirListing* targetListing, const DirEntry* existing,
                      const DirEntry& newEntry);
  // Copies the directory `sourceDir` (with everything below it) as `newEntry` into
  // `targetDir` the same way; onto an existing directory it merges, leaving that directory's
  // own word, attributes and time. `source` and `target` tell the paths of the directory
  // copied and of the one it is copied into.
  HostStatus CopyDirectory(UniqueFd sourceDir, TreeSide source, int targetDir, TreeSide target,
                           DirListing* targetListing, const DirEntry* existing,
                           const DirEntry& newEntry);
  // Copies everything inside `sourceDir` into the directory `targetDir` (a drive's root).
  HostStatus CopyContents(UniqueFd sourceDir, TreeSide source, int targetDir, TreeSide target,
                          DirListing* targetListing);

 private:
  struct Top;
  HostStatus Walk(Top& top);

  Drive& source_;
  Drive& target_;
  std::uint32_t options_;
  Executor& executor_;
  unsigned threads_;
  EarlierDirPtr earlierDir_;  // null: every file is copied
  std::string earlierName_;
};

}  // namespace vyr::linuxhost
