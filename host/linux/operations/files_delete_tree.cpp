// HostDeleteTree: a directory tree removed in one step, a rename into the drive's root under a
// name that no drive shows; its entries are unlinked on threads afterwards (tree_removals.h).
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "host/linux/errno_status.h"
#include "host/linux/file_state.h"
#include "host/linux/linux_host.h"
#include "host/linux/names/name_rules.h"
#include "host/linux/paths/path_resolver.h"
#include "host/linux/durability/tree_removals.h"

namespace vyr::linuxhost {
namespace {

// A directory of the tree still to be read: its name in its open parent, and its path's
// characters.
struct Pending {
  std::shared_ptr<UniqueFd> parent;
  std::string name;
  std::size_t chars;
};

// Reads the whole tree below the open directory `top` (its path `topChars` characters long) on
// the file system `dev`, every directory's identity below it into `dirs`. 5 when an entry lies
// below that the drive does not show (a link, a FIFO, a name it cannot hold, a path over 259
// characters) or a directory of another file system: such a tree is removed entry by entry,
// which keeps those.
HostStatus CheckTree(Drive& drive, std::shared_ptr<UniqueFd> top, dev_t dev, std::size_t topChars,
                     std::vector<DirId>* dirs) {
  const CodePage& page = drive.cache->page();
  std::vector<Pending> pending;
  alignas(struct dirent64) char buffer[8192];
  std::shared_ptr<UniqueFd> fd = std::move(top);
  std::size_t chars = topChars;
  for (;;) {
    ssize_t got;
    while ((got = getdents64(fd->get(), buffer, sizeof buffer)) > 0) {
      for (ssize_t at = 0; at < got;) {
        const auto* d = reinterpret_cast<const struct dirent64*>(buffer + at);
        at += d->d_reclen;
        const std::string_view linuxName(d->d_name);
        if (linuxName == "." || linuxName == "..") continue;
        DirEntry entry;
        if (!drive.cache->MakeEntry(linuxName, EntryKind::kFile, &entry) ||
            !FitsPathLimit(page, chars, entry.name)) {
          return status::kAccessDenied;
        }
        if (d->d_type == DT_REG) continue;
        if (d->d_type != DT_DIR && d->d_type != DT_UNKNOWN) return status::kAccessDenied;
        struct stat st;
        if (fstatat(fd->get(), d->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
          return StatusFromErrno(errno);
        }
        if (S_ISREG(st.st_mode)) continue;
        if (!S_ISDIR(st.st_mode) || st.st_dev != dev) return status::kAccessDenied;
        dirs->push_back({st.st_dev, st.st_ino});
        pending.push_back({fd, std::string(linuxName),
                           NamePrefixChars(chars) + CountChars(page, entry.name)});
      }
    }
    if (got < 0) return StatusFromErrno(errno);
    if (pending.empty()) return status::kOk;
    // Opened only when it is read, so that the directories open at once are those on the way
    // down, however wide the tree.
    Pending next = std::move(pending.back());
    pending.pop_back();
    fd = std::make_shared<UniqueFd>(openat(next.parent->get(), next.name.c_str(),
                                           O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd->valid()) return StatusFromErrno(errno);
    chars = next.chars;
  }
}

// Renames the directory `linuxName` of `dirFd` to `hidden` in the drive root `rootFd`, a name
// that must be free: false when it cannot be (another file system, no right to write the root).
bool MoveOutOfSight(int dirFd, const char* linuxName, int rootFd, const char* hidden) {
  if (renameat2(dirFd, linuxName, rootFd, hidden, RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL) return false;
  // A file system without RENAME_NOREPLACE: the name is this process's own.
  struct stat st;
  if (fstatat(rootFd, hidden, &st, AT_SYMLINK_NOFOLLOW) == 0) return false;
  return renameat(dirFd, linuxName, rootFd, hidden) == 0;
}

}  // namespace

HostStatus LinuxHost::HostDeleteTree(const char* path) {
  FileState& fs = *files_;
  // Files handed out into the tree are settled first, as for HostDeleteDir.
  if (fs.later.Busy()) fs.later.Settle();
  Location loc;
  if (HostStatus s = ResolveForRemoval(fs, path, true, &loc); s != status::kOk) return s;
  TreeRemovals* removals = loc.drive->removals.get();
  if (removals == nullptr) return status::kAccessDenied;

  // The path's characters, from the names on disk.
  const CodePage& page = loc.drive->cache->page();
  std::size_t chars = 3;
  for (const std::string& linuxName : loc.dirNames()) {
    DirEntry named;
    if (!loc.drive->cache->MakeEntry(linuxName, EntryKind::kDirectory, &named)) {
      return status::kAccessDenied;
    }
    chars = NamePrefixChars(chars) + CountChars(page, named.name);
  }
  chars = NamePrefixChars(chars) + CountChars(page, loc.entry->name);

  const std::string& linuxName = loc.entry->linuxName;
  auto top = std::make_shared<UniqueFd>(
      openat(loc.dirFd(), linuxName.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  struct stat topStat;
  if (!top->valid() || fstat(top->get(), &topStat) != 0) return StatusFromErrno(errno);
  // Locked while its removal runs, so that no other host takes it for one left behind.
  if (flock(top->get(), LOCK_EX | LOCK_NB) != 0) return status::kAccessDenied;
  const DirId topId{topStat.st_dev, topStat.st_ino};
  std::vector<DirId> dirs{topId};
  HostStatus read;
  try {
    read = CheckTree(*loc.drive, top, topStat.st_dev, chars, &dirs);
  } catch (const std::bad_alloc&) {
    return status::kNotEnoughMemory;
  }
  if (read != status::kOk) return read == status::kNotEnoughMemory ? read : status::kAccessDenied;

  // Ordered as a directory's removal: what was written before is on stable storage first. The
  // rename is on stable storage before any entry below goes, so that a power cut leaves the
  // tree whole under one of its two names.
  if (HostStatus s = fs.durability.BeforeRemove(topId.first, topId.second); s != status::kOk) {
    return s;
  }
  const std::string hidden = TreeRemovals::NewName();
  if (!MoveOutOfSight(loc.dirFd(), linuxName.c_str(), loc.drive->root->fd.get(), hidden.c_str())) {
    return status::kAccessDenied;
  }
  fs.durability.Removed(topId.first, topId.second, loc.dirFd());
  const HostStatus flushed = fs.durability.FlushAll();
  loc.drive->dirs.DropThrough(topId);
  for (const DirId& id : dirs) loc.drive->cache->Forget(id);
  loc.listing->Remove(loc.entry->folded, linuxName);
  DirCache::Changed(loc.listing);
  // A tree whose rename may not be on stable storage stays whole, for the next host.
  if (flushed == status::kOk) removals->Start(hidden, std::move(*top));
  return flushed;
}

}  // namespace vyr::linuxhost
