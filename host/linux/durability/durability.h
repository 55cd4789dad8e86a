// The order in which the host's changes reach stable storage, so that after a power cut
// nothing on disk names what is not there:
// - before a name is removed or changed (HostDelete, HostDeleteDir, HostMove) and before the
//   close of a file written through its handle returns, everything written earlier (data, new
//   entries, copies, attribute words, extended attributes) is flushed. One exception: a change
//   of the attributes of the very file or directory that is then removed (the forced delete of
//   a read-only entry clears its protection first) need not be, since no name is left to hold
//   it;
// - a rename is flushed before HostMove returns; a removal is flushed before the next
//   operation that writes data or creates an entry, renames or closes a written file, and when
//   the host ends. A change of the attributes of an existing entry does not wait for it.
// Nothing is flushed twice: each file system the run changed is synced (syncfs) once, when one
// of those points comes and something of it is left to flush. Emptying a directory of any
// number of files, read-only ones included, therefore costs one sync before its first delete
// (when something was written before) and one after its last.
// A file whose last name a rename replaced may be handed over (Release) to be closed on the
// release threads (releases.h): its freeing is a removal made when they are done, which every
// later flush (and the end of the host) waits for before it syncs, so that it is on stable
// storage where any other removal would be. Only the flush right after those renames
// (FlushAllButReleases) leaves it to the threads.
// A tree that HostDeleteTree removes is renamed out of sight as a directory is removed, and that
// rename is flushed before the call returns. What lies below it is unlinked on threads
// afterwards (tree_removals.h): no name that a drive shows depends on those unlinks, so no
// operation waits for them but a write that finds its file system full (their space comes back)
// and the end of the host, which syncs once they are done.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "host/linux/copying/releases.h"
#include "host/linux/unique_fd.h"
#include "host/types.h"

namespace vyr::linuxhost {

class Durability {
 public:
  // Files are released on `executor`'s threads.
  explicit Durability(Executor& executor) : releases_(executor) {}
  Durability(const Durability&) = delete;
  Durability& operator=(const Durability&) = delete;
  // Flushes what is left (errors can no longer be told to anyone).
  ~Durability();

  // Before an operation writes data or creates an entry: the files handed to Release are
  // closed, and they and the earlier removals are flushed.
  HostStatus BeforeWrite() {
    Released();
    return Flush(kRemoved);
  }
  // Data was written or an entry created on the file system `dev` that `fd` lies on.
  void Wrote(dev_t dev, int fd) { Note(dev, fd, kWritten); }
  // The attribute word, extended attributes or times of the existing entry (dev, ino) changed;
  // `fd` lies on its file system. No flush is needed before.
  void ChangedAttributes(dev_t dev, ino_t ino, int fd);

  // Before the name of the file or directory (dev, ino) is removed: everything written before
  // is flushed, but for attribute changes of that entry alone.
  HostStatus BeforeRemove(dev_t dev, ino_t ino);
  // The name of the file or directory (dev, ino) was removed; `fd` lies on its file system.
  void Removed(dev_t dev, ino_t ino, int fd);

  // Before a rename, after it, and before the close of a written file returns: everything,
  // the files handed to Release closed first.
  HostStatus FlushAll() {
    Released();
    return Flush(kWritten | kAttributes | kRemoved);
  }
  // After the renames that handed their replaced files to Release: everything but what the
  // release threads have still to close, which the next flush (or the next write) waits for.
  HostStatus FlushAllButReleases() { return Flush(kWritten | kAttributes | kRemoved); }

  // Descriptors of replaced files: reserved by any thread (Releases::Reserve, Drop), handed
  // over here. `fd` lies on the file system `dev`, as does `anyFd`.
  Releases& releases() { return releases_; }
  void Release(dev_t dev, int anyFd, UniqueFd fd) {
    Note(dev, anyFd, 0);
    releases_.Hand(dev, std::move(fd));
  }

  // Called before every flush: files still being filled elsewhere are finished first, so that
  // a flush covers all that was written before it.
  void SetBeforeFlush(void (*finish)(void* context), void* context) {
    beforeFlush_ = finish;
    beforeFlushContext_ = context;
  }

 private:
  static constexpr std::uint8_t kWritten = 1;
  static constexpr std::uint8_t kAttributes = 2;
  static constexpr std::uint8_t kRemoved = 4;
  using Inode = std::pair<dev_t, ino_t>;
  struct Pending {
    dev_t dev;
    UniqueFd fd;  // any descriptor on that file system
    std::uint8_t what;
  };

  void Note(dev_t dev, int fd, std::uint8_t what);
  // Waits for the release threads; what they closed counts as removed.
  void Released();
  // Syncs every file system with something of `what` left, which flushes all else left on it.
  HostStatus Flush(std::uint8_t what);

  std::vector<Pending> pending_;  // one per file system the run changed, with what is left
  // Whose attribute changes are left: one entry's, or (with attributesOfMany_) several.
  std::optional<Inode> attributesOf_;
  bool attributesOfMany_ = false;
  void (*beforeFlush_)(void*) = nullptr;
  void* beforeFlushContext_ = nullptr;
  Releases releases_;
};

}  // namespace vyr::linuxhost
