#include "host/linux/durability.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "host/linux/errno_status.h"

namespace vyr::linuxhost {

Durability::~Durability() {
  Flush(kWritten | kRemoved);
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
  ++syncs_;
  syncfs(fd);
}

HostStatus Durability::Flush(std::uint8_t what) {
  HostStatus result = status::kOk;
  for (Pending& p : pending_) {
    if ((p.what & what) == 0) continue;
    ++syncs_;
    if (syncfs(p.fd.get()) != 0) {
      // Left marked: the next flush tries again.
      if (result == status::kOk) result = StatusFromErrno(errno);
      continue;
    }
    p.what = 0;
  }
  return result;
}

HostStatus Durability::BeforeWrite() {
  return Flush(kRemoved);
}

HostStatus Durability::BeforeRemove() {
  return Flush(kWritten);
}

HostStatus Durability::FlushAll() {
  return Flush(kWritten | kRemoved);
}

}  // namespace vyr::linuxhost
