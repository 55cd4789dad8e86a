#include "host/linux/copying/unchanged_copy.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>

#include "host/linux/paths/entry_ref.h"

namespace vyr::linuxhost {
namespace {

bool SameTime(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

bool Earlier(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

// The earlier file's status against what the copy would be, but for its links.
bool StatusMatches(const struct stat& earlier, const IntendedCopy& copy) {
  static const uid_t user = geteuid();  // read once: the programs never change their user
  return S_ISREG(earlier.st_mode) && earlier.st_uid == user && earlier.st_size == copy.size &&
         SameTime(earlier.st_mtim, copy.lastWrite) &&
         (earlier.st_mode & 07777) == copy.permissions;
}

// Whether the open file `fd` lies on a local disk file system, whose change times come from
// the kernel's clock as they do on any other such file system. A FAT volume keeps no change
// time at all, and a network share keeps its server's.
bool OnLocalDiskFileSystem(int fd) {
  struct statfs fs;
  if (fstatfs(fd, &fs) != 0) return false;
  switch (fs.f_type) {
    case EXT4_SUPER_MAGIC:  // ext2 and ext3 too
    case XFS_SUPER_MAGIC:
    case BTRFS_SUPER_MAGIC:
    case F2FS_SUPER_MAGIC:
    case TMPFS_MAGIC:
      return true;
    default:
      return false;
  }
}

// Whether the entry holds exactly the attributes `wanted` (user attributes, each key once)
// and no attribute of any other kind.
bool HoldsExactly(const EntryRef& entry, const std::vector<Xattr>& wanted) {
  std::string names(256, '\0');
  ssize_t n;
  for (;;) {
    n = entry.ListXattrs(names.data(), names.size());
    if (n >= 0) break;
    if (errno != ERANGE) return false;
    const ssize_t need = entry.ListXattrs(nullptr, 0);
    if (need < 0) return false;
    names.assign(static_cast<std::size_t>(need) + 64, '\0');
  }
  std::size_t held = 0;
  std::string value;
  for (std::size_t at = 0; at < static_cast<std::size_t>(n); ++held) {
    const std::string_view key(names.data() + at);
    at += key.size() + 1;
    if (key.substr(0, 5) != "user.") return false;
    const Xattr* w = FindXattr(wanted, key);
    if (w == nullptr) return false;
    // One byte more than the value wanted, so that a longer value shows as longer.
    value.resize(w->value.size() + 1);
    const ssize_t got = entry.GetXattr(w->key.c_str(), value.data(), value.size());
    if (got < 0 || static_cast<std::size_t>(got) != w->value.size() ||
        std::memcmp(value.data(), w->value.data(), w->value.size()) != 0) {
      return false;
    }
  }
  return held == wanted.size();
}

}  // namespace

bool LinkUnchanged(int source, const IntendedCopy& copy, const EarlierFile& earlier,
                   int targetDir, const char* targetName) {
  struct stat seen;
  if (fstatat(earlier.dir, earlier.name, &seen, AT_SYMLINK_NOFOLLOW) != 0 ||
      seen.st_nlink != 1 || !StatusMatches(seen, copy)) {
    return false;
  }
  struct stat now;
  if (copy.sourceStatus != nullptr) {
    now = *copy.sourceStatus;
  } else if (fstat(source, &now) != 0) {
    return false;
  }
  if (!S_ISREG(now.st_mode) || now.st_size != copy.size ||
      !SameTime(now.st_mtim, copy.lastWrite) || !Earlier(now.st_ctim, seen.st_ctim)) {
    return false;
  }
  if (now.st_dev != seen.st_dev && !OnLocalDiskFileSystem(source)) return false;
  if (!HoldsExactly(EntryRef::At(earlier.dir, earlier.name), *copy.xattrs)) return false;
  // Another file system, a limit of links or anything else the kernel refuses leaves the copy
  // to be made.
  if (linkat(earlier.dir, earlier.name, targetDir, targetName, 0) != 0) return false;
  // The file linked must be the one checked: an earlier file put in its place or written
  // meanwhile is unlinked again, and copied.
  struct stat linked;
  if (fstatat(targetDir, targetName, &linked, AT_SYMLINK_NOFOLLOW) == 0 &&
      linked.st_dev == seen.st_dev && linked.st_ino == seen.st_ino && linked.st_nlink == 2 &&
      StatusMatches(linked, copy)) {
    return true;
  }
  unlinkat(targetDir, targetName, 0);
  return false;
}

}  // namespace vyr::linuxhost
