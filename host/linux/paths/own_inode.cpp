/*
 * Replaces a shared inode by building a new one beside it and renaming that over the name.
 * GiveOwnInode creates the temporary file, has CopyInto fill it when the content is kept, then
 * sets the mode, flushes and renames. A failure up to and including the rename unlinks the
 * temporary file and leaves the old entry in place.
 */
#include "host/linux/paths/own_inode.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "host/linux/errno_status.h"
#include "host/linux/unique_fd.h"
#include "host/linux/durability/work_names.h"
#include "host/linux/attributes/xattr_list.h"

namespace vyr::linuxhost {
namespace {

// A name in the same directory that no drive shows and that no other process of the host
// takes, named in the drive's record of working entries first.
std::string TemporaryName(const Location& loc) {
  if (loc.drive->work != nullptr) loc.drive->work->Enter(*loc.dir);
  return WorkName("own-inode");
}

HostStatus CopyBytes(int in, int out) {
  for (;;) {
    // Null offsets make both descriptors advance their own positions, so each round, and the
    // read/write loop below if it takes over, continues where the last one stopped.
    const ssize_t n = copy_file_range(in, nullptr, out, nullptr, std::size_t{1} << 30, 0);
    if (n > 0) continue;
    if (n == 0) return status::kOk;
    if (errno == EINTR) continue;
    if (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP) break;
    return StatusFromErrno(errno);
  }
  char buffer[1 << 16];
  for (;;) {
    const ssize_t n = read(in, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return StatusFromErrno(errno);
    }
    if (n == 0) return status::kOk;
    for (ssize_t done = 0; done < n;) {
      // A write may take only part of the buffer: if 65536 bytes were read and 40000 written, the
      // next round offers the remaining 25536.
      const ssize_t w = write(out, buffer + done, static_cast<std::size_t>(n - done));
      if (w < 0) {
        if (errno == EINTR) continue;
        return StatusFromErrno(errno);
      }
      done += w;
    }
  }
}

// Fills the new inode `out` from the old one.
HostStatus CopyInto(int dirFd, const std::string& name, int out, const struct stat& st) {
  // O_NONBLOCK keeps the open from hanging should the name have become a FIFO meanwhile.
  UniqueFd in(openat(dirFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!in.valid()) return StatusFromErrno(errno);
  struct stat now;
  if (fstat(in.get(), &now) != 0) return StatusFromErrno(errno);
  // The name may have been given to another file since `st` was taken; copying that one would mix
  // two files.
  if (now.st_dev != st.st_dev || now.st_ino != st.st_ino) return status::kAccessDenied;
  if (HostStatus s = CopyBytes(in.get(), out); s != status::kOk) return s;
  std::vector<Xattr> xattrs;
  if (!ReadUserXattrs(EntryRef::OfFd(in.get()), &xattrs)) return StatusFromXattrErrno(errno);
  for (const Xattr& x : xattrs) {
    if (fsetxattr(out, x.key.c_str(), x.value.data(), x.value.size(), 0) != 0) {
      return StatusFromXattrErrno(errno);
    }
  }
  // Set last, because writing the data moves the modification time.
  const struct timespec times[2] = {st.st_atim, st.st_mtim};
  if (futimens(out, times) != 0) return StatusFromErrno(errno);
  return status::kOk;
}

}  // namespace

HostStatus GiveOwnInode(FileState& fs, const Location& loc, const struct stat& st,
                        bool keepContent) {
  const int dirFd = loc.dirFd();
  const std::string& name = loc.entry->linuxName;
  if (HostStatus s = fs.durability.BeforeWrite(); s != status::kOk) return s;
  const std::string temporary = TemporaryName(loc);
  UniqueFd out(
      openat(dirFd, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!out.valid()) return StatusFromErrno(errno);
  HostStatus s = keepContent ? CopyInto(dirFd, name, out.get(), st) : status::kOk;
  // The mode waits until the copy is done: a read-only one such as 0444 could refuse the user
  // attributes, and writing can clear set-id bits. The mask drops the file type, so 0100444
  // becomes 0444.
  if (s == status::kOk && fchmod(out.get(), st.st_mode & 07777) != 0) s = StatusFromErrno(errno);
  if (s == status::kOk) {
    fs.durability.Wrote(st.st_dev, out.get());
    if (keepContent) s = fs.durability.FlushAll();
  }
  if (s == status::kOk && renameat(dirFd, temporary.c_str(), dirFd, name.c_str()) != 0) {
    s = StatusFromErrno(errno);
  }
  if (s != status::kOk) {
    unlinkat(dirFd, temporary.c_str(), 0);
    return s;
  }
  fs.durability.Removed(st.st_dev, st.st_ino, dirFd);
  DirCache::Changed(loc.listing);
  return status::kOk;
}

}  // namespace vyr::linuxhost
