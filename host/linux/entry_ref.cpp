/*
 * Reads and changes the extended attributes and mode of an entry held either as a descriptor or as
 * a name in an open directory. The second form goes through a /proc/self/fd path, and its
 * attribute calls act on a final link itself. The Lifting variants retry a refused change with the
 * owner's write permission briefly added.
 */
#include "host/linux/entry_ref.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>

#include "host/linux/unique_fd.h"

namespace vyr::linuxhost {
namespace {

std::string ProcPath(int fd) {
  return "/proc/self/fd/" + std::to_string(fd);
}

// Runs `op`; when it fails with EACCES and the owner lacks write permission, runs it again
// with that permission given for the moment.
template <typename Op>
int Lifting(const EntryRef& ref, mode_t mode, Op op) {
  int r = op();
  if (r == 0 || errno != EACCES || (mode & S_IWUSR) != 0) return r;
  // For example, mode 0444 becomes 0644 for the retry and then 0444 again.
  if (ref.Chmod((mode & 07777) | S_IWUSR) != 0) {
    errno = EACCES;
    return -1;
  }
  r = op();
  // The Chmod that restores the mode may overwrite errno, and the caller needs the one from `op`.
  const int error = errno;
  ref.Chmod(mode & 07777);
  errno = error;
  return r;
}

}  // namespace

EntryRef EntryRef::OfFd(int fd) {
  EntryRef ref;
  ref.fd_ = fd;
  return ref;
}

EntryRef EntryRef::At(int dirFd, std::string_view name) {
  EntryRef ref;
  // The path names the descriptor by number, so `dirFd` must stay open while the ref is used.
  ref.path_ = ProcPath(dirFd);
  ref.path_ += '/';
  ref.path_.append(name);
  return ref;
}

ssize_t EntryRef::GetXattr(const char* key, void* value, std::size_t size) const {
  return fd_ >= 0 ? fgetxattr(fd_, key, value, size) : lgetxattr(path_.c_str(), key, value, size);
}

int EntryRef::SetXattr(const char* key, const void* value, std::size_t size) const {
  return fd_ >= 0 ? fsetxattr(fd_, key, value, size, 0)
                  : lsetxattr(path_.c_str(), key, value, size, 0);
}

int EntryRef::RemoveXattr(const char* key) const {
  return fd_ >= 0 ? fremovexattr(fd_, key) : lremovexattr(path_.c_str(), key);
}

ssize_t EntryRef::ListXattrs(char* buffer, std::size_t size) const {
  return fd_ >= 0 ? flistxattr(fd_, buffer, size) : llistxattr(path_.c_str(), buffer, size);
}

int EntryRef::Chmod(mode_t mode) const {
  if (fd_ >= 0) return fchmod(fd_, mode);
  // Pin the entry itself without following a link, then change it through its descriptor.
  UniqueFd pinned(open(path_.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
  if (!pinned.valid()) return -1;
  struct stat st;
  if (fstat(pinned.get(), &st) != 0) return -1;
  // A link pinned with O_NOFOLLOW shows up as a link here and is refused, as are devices, sockets
  // and pipes.
  if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
    errno = EACCES;
    return -1;
  }
  // fchmod refuses an O_PATH descriptor, hence the way through its /proc path.
  return chmod(ProcPath(pinned.get()).c_str(), mode);
}

int EntryRef::SetXattrLifting(const char* key, const void* value, std::size_t size,
                              mode_t mode) const {
  return Lifting(*this, mode, [&] { return SetXattr(key, value, size); });
}

int EntryRef::RemoveXattrLifting(const char* key, mode_t mode) const {
  return Lifting(*this, mode, [&] { return RemoveXattr(key); });
}

}  // namespace vyr::linuxhost
