// Copying one regular file onto a new file: data (copy_file_range, which shares extents where
// the file system can, else large buffered copies), the attribute word, the extended
// attributes (the Linux user.* attributes, copied as they are), the permission bits and the
// last-write time. It works from directory descriptors and Linux names alone and touches no
// state of the host, so each thread of a tree copy runs one copier of its own.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "host/linux/durability/tree_removals.h"
#include "host/linux/copying/unchanged_copy.h"
#include "host/linux/unique_fd.h"
#include "host/linux/attributes/xattr_list.h"
#include "host/types.h"

namespace vyr::linuxhost {

// What the drives of a copy allow.
struct CopyRules {
  bool sourceNoEas = false;    // the source keeps none: only its attribute word is read
  bool targetNoEas = false;    // the target keeps none: only the attribute word is written
  bool failIfEasLost = false;  // kCopyFailIfEasLost: attributes that cannot be kept give 282
  // The trees being removed on the target's drive (tree_removals.h), whose space a copy that
  // finds the file system full waits for; none: it does not wait.
  TreeRemovals* targetRemovals = nullptr;
};

// What the host read of a source just before its copy (a search of its directory, a query of
// one of its attributes), so that the copy need not read it again. Taken as it was read: changes
// made by other processes meanwhile need not be seen, and the host's own changes to the drive
// make it read afresh (see Drive::changes).
struct KnownSource {
  mode_t mode = 0;  // a regular file's type and permission bits
  long long size = 0;
  struct timespec lastWrite = {};
  // Values of the source's user attributes as they were read (the attribute word among them
  // when it had one); an attribute listed by the file and not here is read from it.
  std::vector<Xattr> values;
  // `values` holds every user attribute the source has: they are not listed again.
  bool complete = false;
};

// Whether an entry created with `mode` gets exactly that mode (the process's creation mask
// leaves it whole, and it has no set-id or sticky bits).
bool CreationKeeps(mode_t mode);

class FileCopier {
 public:
  explicit FileCopier(const CopyRules& rules) : rules_(rules) {}

  // From now on each copy starts the write-out of its data before it returns
  // (sync_file_range without waiting), so that the kernel writes while the copy goes on and the
  // flush that follows a tree copy has little left. Worth it on the threads of a tree copy
  // only: on the caller's thread the write-out costs more than the flush would.
  void StartWritebackOfCopies() { startWriteback_ = true; }

  // Copies the regular file `sourceName` of `sourceDir` as `targetName` into `targetDir`.
  // With `replacing`, the entry of that name there is unlinked first; it must be a regular
  // file other than the source (5 otherwise). Without, the name must be free. A source that
  // is no longer a regular file gives 2. With `earlier`, the new file is a hard link of that
  // file when it is an unchanged copy of the source (unchanged_copy.h).
  HostStatus Copy(int sourceDir, const char* sourceName, int targetDir, const char* targetName,
                  bool replacing, const EarlierFile* earlier = nullptr);
  // Opens the source as Copy does: 2 for one that is gone or a link.
  static HostStatus OpenSource(int sourceDir, const char* sourceName, UniqueFd* in);
  // Copy from the open source `in`, with the attributes of `extra` set over the source's (an
  // empty value removes one) and, when `word` is given, that attribute word in place of the
  // source's (its read-only bit mirrored in the permission bits). The copy is always a new
  // file. A file system found full while trees are being removed there: once their space is
  // back, the copy is made once more.
  // With `known`, the source is taken to be what it says, read again only where it is silent;
  // a source that turns out not to be a regular file is never read (2). `earlier` as for Copy.
  HostStatus CopyFrom(int in, int targetDir, const char* targetName, bool replacing,
                      const std::vector<Xattr>& extra,
                      std::optional<std::uint32_t> word = std::nullopt,
                      const KnownSource* known = nullptr, const EarlierFile* earlier = nullptr);

  // The attributes of the open entry `fd` that the copy carries over (only the attribute word
  // from a `noeas` source); 282 when they would be lost on the target and the rules say so.
  // What `known` holds is taken without reading it.
  HostStatus ReadXattrs(int fd, std::vector<Xattr>* xattrs,
                        const KnownSource* known = nullptr) const;
  // Writes them onto the new entry `fd` (only the word on a `noeas` target).
  HostStatus WriteXattrs(int fd, const std::vector<Xattr>& xattrs) const;

 private:
  HostStatus CopyOnce(int in, int targetDir, const char* targetName, bool replacing,
                      const std::vector<Xattr>& extra, std::optional<std::uint32_t> word,
                      const KnownSource* known, const EarlierFile* earlier);
  // Links `earlier` as `targetName` when it is what the copy of `in` would be: `st` and
  // `xattrs` as the copy would carry them over (`statted`: `st` was read from `in` just now),
  // `mode` its permission bits.
  bool LinkIfUnchanged(int in, const struct stat& st, bool statted,
                       const std::vector<Xattr>& xattrs, mode_t mode, const EarlierFile& earlier,
                       int targetDir, const char* targetName) const;
  // Copies `size` bytes of `in` (fewer when it shrinks meanwhile) into `out` at its offset;
  // `*copied` tells how many. `inChecked`: `in` is known to be a regular file by its
  // descriptor; otherwise it is checked before it is read by anything but copy_file_range
  // (which takes nothing else).
  HostStatus CopyData(int in, int out, long long size, bool inChecked, long long* copied);

  CopyRules rules_;
  bool useCopyFileRange_ = true;
  bool startWriteback_ = false;
  std::vector<char> buffer_;
};

}  // namespace vyr::linuxhost
