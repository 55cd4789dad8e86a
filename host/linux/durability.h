// The order in which the host's changes reach stable storage, so that after a power cut
// nothing on disk names what is not there:
// - before a name is removed or changed (HostDelete, HostMove) and before the close of a file
//   written through its handle, everything written earlier (data, new entries, attribute words,
//   extended attributes, copies) is flushed;
// - a rename is flushed before HostMove returns; a removal is flushed before the next
//   operation that writes, renames or closes a written file, and when the host ends.
// Nothing is flushed twice: each file system the run changed is synced (syncfs) once, when one
// of those points comes and something of it is left to flush. A run of deletes therefore costs
// one sync before its first delete (when something was written before) and one after its last.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <vector>

#include "host/linux/unique_fd.h"
#include "host/types.h"

namespace vyr::linuxhost {

class Durability {
 public:
  Durability() = default;
  Durability(const Durability&) = delete;
  Durability& operator=(const Durability&) = delete;
  // Flushes what is left (errors can no longer be told to anyone).
  ~Durability();

  // Something was written on the file system `dev` that `fd` lies on: data, a new entry, an
  // attribute word or extended attributes.
  void Wrote(dev_t dev, int fd) { Note(dev, fd, kWritten); }
  // A name was removed on that file system.
  void Removed(dev_t dev, int fd) { Note(dev, fd, kRemoved); }

  // Before an operation writes: earlier removals are flushed.
  HostStatus BeforeWrite();
  // Before a name is removed: earlier writes are flushed (earlier removals may wait with them).
  HostStatus BeforeRemove();
  // Before a rename, and before the close of a written file returns: everything is flushed.
  HostStatus FlushAll();

  // The file systems synced so far (for tests and benchmarks).
  std::uint64_t syncs() const { return syncs_; }

 private:
  static constexpr std::uint8_t kWritten = 1;
  static constexpr std::uint8_t kRemoved = 2;
  struct Pending {
    dev_t dev;
    UniqueFd fd;  // any descriptor on that file system
    std::uint8_t what;
  };

  void Note(dev_t dev, int fd, std::uint8_t what);
  // Syncs every file system with something of `what` left, and everything else left on it.
  HostStatus Flush(std::uint8_t what);

  std::vector<Pending> pending_;  // one per file system the run changed, with what is left
  std::uint64_t syncs_ = 0;
};

}  // namespace vyr::linuxhost
