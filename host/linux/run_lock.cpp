// The run lock: an advisory flock on a drive's Linux root, held by this host until it ends.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "host/linux/errno_status.h"
#include "host/linux/file_state.h"
#include "host/linux/linux_host.h"

namespace vyr::linuxhost {

HostStatus LinuxHost::TakeRunLock(unsigned drive, bool exclusive) {
  FileState& fs = *files_;
  if (drive == 0) drive = config_.bootDrive != 0 ? config_.bootDrive : 3;
  const Drive* d = fs.DriveNumbered(drive);
  const std::string name = std::string(1, static_cast<char>('A' + drive - 1)) + ":";
  if (d == nullptr) return status::kInvalidDrive;
  const std::string& root = config_.drives[drive - 1].root;
  // An open of its own, so that the lock belongs to this host alone.
  UniqueFd fd(openat(d->root->fd.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  int error = fd.valid() ? 0 : errno;
  if (fd.valid()) {
    while (flock(fd.get(), (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0) {
      if (errno == EINTR) continue;
      error = errno;
      break;
    }
  }
  if (error == EWOULDBLOCK) {
    fs.notes.Note("run lock: drive " + name + " (" + root + ") is " +
                  (exclusive ? "in use by another program" : "locked by a run in progress") +
                  "; nothing is done");
    return status::kSharingViolation;
  }
  if (error != 0) {
    fs.notes.Note("run lock: drive " + name + " (" + root + ") cannot be locked (" +
                  std::strerror(error) + "); nothing is done");
    return StatusFromErrno(error);
  }
  fs.notes.Note(std::string("run lock: drive ") + name + " (" + root + ") locked " +
                (exclusive ? "exclusive" : "shared"));
  fs.runLock = std::move(fd);
  return status::kOk;
}

}  // namespace vyr::linuxhost
