#include "host/linux/durability/durability.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "host/linux/errno_status.h"

namespace vyr::linuxhost {

Durability::~Durability() {
  Released();
  FlushAll();
}

void Durability::Released() {
  for (const dev_t dev : releases_.Finish()) {
    bool known = false;
    for (Pending& p : pending_) {
      if (p.dev == dev) {
        p.what |= kRemoved;
        known = true;
      }
    }
    // A file system Release could not keep a descriptor of: everything is synced.
    if (!known) sync();
  }
}

void Durability::Note(dev_t dev, int fd, std::uint8_t what) {
  for (Pending& p : pending_) {
    if (p.dev == dev) {
      p.what |= what;
      return;
    }
  }
  // A file system not seen before keeps a descriptor of its own for the sync. When it cannot
  // have one (no descriptor or no memory left), the change is flushed at once instead.
  UniqueFd own(fcntl(fd, F_DUPFD_CLOEXEC, 0));
  if (own.valid()) {
    try {
      pending_.push_back({dev, std::move(own), what});
      return;
    } catch (...) {
    }
  }
  syncfs(fd);
}

void Durability::ChangedAttributes(dev_t dev, ino_t ino, int fd) {
  const Inode inode{dev, ino};
  if (!attributesOf_) {
    attributesOf_ = inode;
  } else if (*attributesOf_ != inode) {
    attributesOfMany_ = true;
  }
  Note(dev, fd, kAttributes);
}

HostStatus Durability::BeforeRemove(dev_t dev, ino_t ino) {
  const bool othersAttributes =
      attributesOfMany_ || (attributesOf_ && *attributesOf_ != Inode{dev, ino});
  return Flush(othersAttributes ? kWritten | kAttributes : kWritten);
}

void Durability::Removed(dev_t dev, ino_t ino, int fd) {
  // The attribute changes of a file that has no name left need not reach the disk first.
  if (!attributesOfMany_ && attributesOf_ == Inode{dev, ino}) {
    attributesOf_.reset();
    for (Pending& p : pending_) p.what &= static_cast<std::uint8_t>(~kAttributes);
  }
  Note(dev, fd, kRemoved);
}

HostStatus Durability::Flush(std::uint8_t what) {
  // Files still being filled are finished before a sync that is to cover them; when nothing
  // is to be synced, nothing waits.
  if (beforeFlush_ != nullptr) {
    for (const Pending& p : pending_) {
      if ((p.what & what) != 0) {
        beforeFlush_(beforeFlushContext_);
        break;
      }
    }
  }
  HostStatus result = status::kOk;
  bool attributesLeft = false;
  for (Pending& p : pending_) {
    if ((p.what & what) != 0) {
      if (syncfs(p.fd.get()) == 0) {
        p.what = 0;
      } else if (result == status::kOk) {
        result = StatusFromErrno(errno);  // left marked: the next flush tries again
      }
    }
    if ((p.what & kAttributes) != 0) attributesLeft = true;
  }
  if (!attributesLeft) {
    attributesOf_.reset();
    attributesOfMany_ = false;
  }
  return result;
}

}  // namespace vyr::linuxhost
