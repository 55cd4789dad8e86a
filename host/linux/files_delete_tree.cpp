// HostDeleteTree: a directory tree removed in one step, moved whole among the drive's spares.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "host/linux/errno_status.h"
#include "host/linux/file_state.h"
#include "host/linux/linux_host.h"
#include "host/linux/name_rules.h"
#include "host/linux/path_resolver.h"
#include "host/linux/tree_stats.h"

namespace vyr::linuxhost {
namespace {

// Threads that read the statuses of a tree's files, besides the walk's (fewer when the spares
// take fewer).
constexpr std::size_t kStatThreads = 7;

// One directory of the tree still to be read: open, with its path's characters and its
// number in the spares' record of the tree.
struct Pending {
  UniqueFd fd;
  std::size_t chars;
  std::uint32_t number;
};

// Reads the whole tree below the open directory `top` (its path `topChars` characters long):
// every directory's identity into `dirs`, every directory and every file that may become a
// spare into `files`.
// 5 when an entry lies below that the drive does not show (a link, a FIFO, a name it cannot
// hold, a path over 259 characters) or that is on another file system: such a tree is
// removed entry by entry, which keeps those.
HostStatus ReadTree(Drive& drive, UniqueFd top, std::size_t topChars, std::vector<DirId>* dirs,
                    SpareTree* files) {
  const CodePage& page = drive.cache->page();
  struct stat topStat;
  if (fstat(top.get(), &topStat) != 0) return StatusFromErrno(errno);
  dirs->push_back({topStat.st_dev, topStat.st_ino});
  // The walk reads the names; the files' statuses are read on threads.
  const std::size_t helpers = std::min(drive.spares->threads(), kStatThreads + 1) - 1;
  TreeStats stats(*drive.spares, files, topStat.st_dev, static_cast<unsigned>(helpers));
  std::vector<Pending> pending;
  pending.push_back({std::move(top), topChars, SpareTree::kTop});
  alignas(struct dirent64) char buffer[8192];
  while (!pending.empty()) {
    if (stats.Failed()) return stats.Finish();
    Pending dir = std::move(pending.back());
    pending.pop_back();
    const auto fd = std::make_shared<UniqueFd>(std::move(dir.fd));
    TreeStats::Group group{fd, dir.number, {}};
    const auto addFile = [&](std::string_view linuxName) {
      group.names.emplace_back(linuxName);
      if (group.names.size() == TreeStats::kGroupFiles) {
        stats.Look(std::move(group));
        group = TreeStats::Group{fd, dir.number, {}};
      }
    };
    ssize_t got;
    while ((got = getdents64(fd->get(), buffer, sizeof buffer)) > 0) {
      for (ssize_t at = 0; at < got;) {
        const auto* d = reinterpret_cast<const struct dirent64*>(buffer + at);
        at += d->d_reclen;
        const std::string_view linuxName(d->d_name);
        if (linuxName == "." || linuxName == "..") continue;
        DirEntry entry;
        if (!drive.cache->MakeEntry(linuxName, EntryKind::kFile, &entry) ||
            !FitsPathLimit(page, dir.chars, entry.name)) {
          return status::kAccessDenied;
        }
        if (d->d_type == DT_REG) {
          addFile(linuxName);
          continue;
        }
        if (d->d_type != DT_DIR && d->d_type != DT_UNKNOWN) return status::kAccessDenied;
        struct stat st;
        if (fstatat(fd->get(), d->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
          return StatusFromErrno(errno);
        }
        if (st.st_dev != topStat.st_dev) return status::kAccessDenied;
        if (S_ISREG(st.st_mode)) {
          addFile(linuxName);
        } else if (S_ISDIR(st.st_mode)) {
          UniqueFd sub(openat(fd->get(), d->d_name,
                              O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
          if (!sub.valid()) return StatusFromErrno(errno);
          dirs->push_back({st.st_dev, st.st_ino});
          pending.push_back({std::move(sub), NamePrefixChars(dir.chars) + CountChars(page, entry.name),
                             stats.AddDirectory(dir.number, linuxName)});
        } else {
          return status::kAccessDenied;
        }
      }
    }
    if (got < 0) return StatusFromErrno(errno);
    if (!group.names.empty()) stats.Look(std::move(group));
  }
  return stats.Finish();
}

}  // namespace

HostStatus LinuxHost::HostDeleteTree(const char* path) {
  FileState& fs = *files_;
  // Files handed out into the tree are settled first, as for HostDeleteDir.
  if (fs.later.Busy()) fs.later.Settle();
  Location loc;
  if (HostStatus s = ResolveForRemoval(fs, path, true, &loc); s != status::kOk) return s;
  SpareFiles* spares = loc.drive->spares.get();
  if (spares == nullptr || !spares->CanPark()) return status::kAccessDenied;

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
  UniqueFd top(
      openat(loc.dirFd(), linuxName.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!top.valid()) return StatusFromErrno(errno);
  std::vector<DirId> dirs;
  SpareTree files;
  HostStatus read;
  try {
    read = ReadTree(*loc.drive, std::move(top), chars, &dirs, &files);
  } catch (const std::bad_alloc&) {
    return status::kNotEnoughMemory;
  }
  if (read != status::kOk) return read == status::kNotEnoughMemory ? read : status::kAccessDenied;

  // Ordered as a directory's removal: what was written before is on stable storage first,
  // the removal before the next change.
  const DirId topId = dirs.front();
  if (HostStatus s = fs.durability.BeforeRemove(topId.first, topId.second); s != status::kOk) {
    return s;
  }
  if (!spares->ParkTree(loc.dirFd(), linuxName.c_str(), std::move(files))) {
    return status::kAccessDenied;
  }
  fs.durability.Removed(topId.first, topId.second, loc.dirFd());
  loc.drive->dirs.DropThrough(topId);
  for (const DirId& id : dirs) loc.drive->cache->Forget(id);
  loc.listing->Remove(loc.entry->folded, linuxName);
  DirCache::Changed(loc.listing);
  return status::kOk;
}

}  // namespace vyr::linuxhost
