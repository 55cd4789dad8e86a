// HostDelete, HostDeleteDir, HostCreateDir, HostMove and the current drive and directories.
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "host/linux/attributes/dos_attrib.h"
#include "host/linux/attributes/entry_status.h"
#include "host/linux/errno_status.h"
#include "host/linux/file_state.h"
#include "host/linux/linux_host.h"
#include "host/linux/paths/path_resolver.h"

namespace vyr::linuxhost {
namespace {

bool SameTime(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// Gives the directory `linuxName` of `dirFd`, just made, an empty listing, so that its first
// use need not read it. Only while it is plainly the directory made: born, changed and
// modified at one moment, nothing added since.
void KeepEmptyListing(DirCache& cache, int dirFd, const char* linuxName) {
  EntryInfo info;
  if (StatEntry(dirFd, linuxName, &info) != status::kOk || !S_ISDIR(info.st.st_mode)) return;
  if (!SameTime(info.birth, info.st.st_mtim) || !SameTime(info.st.st_ctim, info.st.st_mtim)) {
    return;
  }
  ListingPtr listing;
  cache.AddEmpty(info.st, &listing);
}

// Notes that the directory `linuxName` of `dirFd` stays because it is not empty, naming the
// first of its entries in byte order (those a drive cannot show are the ones a caller that
// emptied it could not reach) and how many more it holds.
void NoteWhatStays(const HostNotes& notes, int dirFd, const std::string& linuxName) {
  if (!notes.on()) return;
  const UniqueFd dir(
      openat(dirFd, linuxName.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!dir.valid()) return;
  std::string first;
  std::size_t count = 0;
  alignas(struct dirent64) char buffer[4096];
  ssize_t got;
  while ((got = getdents64(dir.get(), buffer, sizeof buffer)) > 0) {
    for (ssize_t at = 0; at < got;) {
      const auto* d = reinterpret_cast<const struct dirent64*>(buffer + at);
      at += d->d_reclen;
      const std::string_view name(d->d_name);
      if (name == "." || name == "..") continue;
      if (count++ == 0 || name < first) first.assign(name);
    }
  }
  if (count == 0) return;
  std::string line = "directory stays: " + NotePath(dirFd, linuxName) + " still holds " +
                     NotePath(dir.get(), first);
  if (count > 1) line += " and " + std::to_string(count - 1) + " more";
  notes.Note(line);
}

}  // namespace

HostStatus LinuxHost::HostDelete(const char* path) {
  Location loc;
  if (HostStatus s = ResolveForRemoval(*files_, path, false, &loc); s != status::kOk) return s;
  const std::string& linuxName = loc.entry->linuxName;
  struct stat st;
  if (fstatat(loc.dirFd(), linuxName.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    return StatusFromErrno(errno);
  }
  if (!S_ISREG(st.st_mode)) return status::kFileNotFound;
  const std::uint32_t word =
      AttributeWord(ReadStoredWord(EntryRef::At(loc.dirFd(), linuxName)), st);
  if ((word & kAttrReadOnly) != 0) return status::kAccessDenied;
  // Nothing written before may be lost while the name is gone; the removal itself is flushed
  // before the next change (durability.h), so that a run of deletes costs no sync each.
  FileState& fs = *files_;
  if (HostStatus s = fs.durability.BeforeRemove(st.st_dev, st.st_ino); s != status::kOk) return s;
  if (unlinkat(loc.dirFd(), linuxName.c_str(), 0) != 0) return StatusFromErrno(errno);
  fs.durability.Removed(st.st_dev, st.st_ino, loc.dirFd());
  loc.listing->Remove(loc.entry->folded, linuxName);
  DirCache::Changed(loc.listing);
  return status::kOk;
}

HostStatus LinuxHost::HostDeleteDir(const char* path) {
  FileState& fs = *files_;
  // A directory is empty only once the files handed out into it are settled.
  if (fs.later.Busy()) fs.later.Settle();
  Location loc;
  if (HostStatus s = ResolveForRemoval(fs, path, true, &loc); s != status::kOk) return s;
  const std::string& linuxName = loc.entry->linuxName;
  struct stat st;
  if (fstatat(loc.dirFd(), linuxName.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    return StatusFromErrno(errno);
  }
  if (!S_ISDIR(st.st_mode)) return status::kFileNotFound;
  const std::uint32_t word =
      AttributeWord(ReadStoredWord(EntryRef::At(loc.dirFd(), linuxName)), st);
  if ((word & kAttrReadOnly) != 0) return status::kAccessDenied;
  // Ordered as a file's removal: what was written before is on stable storage first (but for
  // attribute changes of this directory alone), the removal before the next change.
  if (HostStatus s = fs.durability.BeforeRemove(st.st_dev, st.st_ino); s != status::kOk) return s;
  // The kernel's own test of emptiness: entries no drive shows keep the directory too.
  if (unlinkat(loc.dirFd(), linuxName.c_str(), AT_REMOVEDIR) != 0) {
    const int error = errno;
    if (error == ENOTEMPTY || error == EEXIST) {
      NoteWhatStays(fs.notes, loc.dirFd(), linuxName);
      return status::kAccessDenied;
    }
    return StatusFromErrno(error);
  }
  fs.durability.Removed(st.st_dev, st.st_ino, loc.dirFd());
  // No path leads through it any more, and a later directory that takes its identity is read
  // anew.
  const DirId removed{st.st_dev, st.st_ino};
  loc.drive->dirs.DropThrough(removed);
  loc.drive->cache->Forget(removed);
  loc.listing->Remove(loc.entry->folded, linuxName);
  DirCache::Changed(loc.listing);
  return status::kOk;
}

HostStatus LinuxHost::HostCreateDir(const char* path) {
  if (path == nullptr) return status::kInvalidParameter;
  FileState& fs = *files_;
  Location loc;
  if (HostStatus s = Resolve(fs, path, &loc); s != status::kOk) return s;
  if (loc.isRoot || loc.entry) return status::kAccessDenied;
  if (HostStatus s = loc.drive->BeginChange(); s != status::kOk) return s;
  std::string linuxName;
  if (HostStatus s = NewLinuxName(fs, loc, &linuxName); s != status::kOk) return s;
  if (HostStatus s = fs.durability.BeforeWrite(); s != status::kOk) return s;
  if (mkdirat(loc.dirFd(), linuxName.c_str(), 0777) != 0 &&
      !(errno == ENOSPC && fs.FinishTreeRemovals() &&
        mkdirat(loc.dirFd(), linuxName.c_str(), 0777) == 0)) {
    return StatusFromErrno(errno);
  }
  fs.durability.Wrote(loc.dirId.first, loc.dirFd());
  DirEntry entry;
  if (loc.drive->cache->MakeEntry(linuxName, EntryKind::kDirectory, &entry)) {
    loc.listing->Add(std::move(entry));
  }
  DirCache::Changed(loc.listing);
  KeepEmptyListing(*loc.drive->cache, loc.dirFd(), linuxName.c_str());
  return status::kOk;
}

HostStatus LinuxHost::HostMove(const char* from, const char* to) {
  if (from == nullptr || to == nullptr) return status::kInvalidParameter;
  FileState& fs = *files_;
  Location src;
  Location dst;
  if (HostStatus s = Resolve(fs, from, &src); s != status::kOk) return s;
  if (HostStatus s = Resolve(fs, to, &dst); s != status::kOk) return s;
  if (src.isRoot) return status::kAccessDenied;
  if (!src.Visible()) return status::kFileNotFound;
  if (src.driveNumber != dst.driveNumber) return kNotSameDevice;
  if (dst.isRoot) return status::kAccessDenied;
  // The new name may name the entry itself when only its letter case changes.
  const bool sameEntry = dst.entry && dst.dirId == src.dirId &&
                         dst.entry->linuxName == src.entry->linuxName &&
                         dst.name != src.entry->name;
  if (dst.entry && !sameEntry) return status::kAccessDenied;
  if (HostStatus s = src.drive->BeginChange(); s != status::kOk) return s;
  DirId movedDir{};
  if (src.entry->kind == EntryKind::kDirectory) {
    // A directory cannot move below itself.
    struct stat st;
    if (fstatat(src.dirFd(), src.entry->linuxName.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      return StatusFromErrno(errno);
    }
    movedDir = {st.st_dev, st.st_ino};
    if (std::find(dst.chain().begin(), dst.chain().end(), movedDir) != dst.chain().end()) {
      return status::kAccessDenied;
    }
  }
  std::string linuxName;
  if (HostStatus s = NewLinuxName(fs, dst, &linuxName); s != status::kOk) return s;
  // Whatever the new name will name is on stable storage before it does, and so is the rename
  // when this returns.
  if (HostStatus s = fs.durability.FlushAll(); s != status::kOk) return s;
  if (renameat2(src.dirFd(), src.entry->linuxName.c_str(), dst.dirFd(), linuxName.c_str(),
                RENAME_NOREPLACE) != 0) {
    if (errno != EINVAL) return StatusFromErrno(errno);
    // A file system without RENAME_NOREPLACE: the name was free when looked up.
    struct stat st;
    if (fstatat(dst.dirFd(), linuxName.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
      return status::kAccessDenied;
    }
    if (renameat(src.dirFd(), src.entry->linuxName.c_str(), dst.dirFd(), linuxName.c_str()) != 0) {
      return StatusFromErrno(errno);
    }
  }
  const EntryKind kind = src.entry->kind;
  // Paths through a moved directory lead elsewhere now.
  if (kind == EntryKind::kDirectory) src.drive->dirs.DropThrough(movedDir);
  src.listing->Remove(src.entry->folded, src.entry->linuxName);
  DirCache::Changed(src.listing);
  DirEntry entry;
  if (dst.drive->cache->MakeEntry(linuxName, kind, &entry)) dst.listing->Add(std::move(entry));
  DirCache::Changed(dst.listing);
  fs.durability.Wrote(src.dirId.first, src.dirFd());
  return fs.durability.FlushAll();
}

HostStatus LinuxHost::HostQueryCurrentDisk(std::uint32_t* drive) {
  if (drive == nullptr) return status::kInvalidParameter;
  *drive = files_->currentDrive;
  return status::kOk;
}

HostStatus LinuxHost::HostQueryCurrentDir(std::uint32_t drive, char* buffer,
                                          std::uint32_t* length) {
  if (length == nullptr) return status::kInvalidParameter;
  FileState& fs = *files_;
  const Drive* d = fs.DriveNumbered(drive == 0 ? fs.currentDrive : drive);
  if (d == nullptr) return status::kInvalidDrive;
  std::string text;
  for (const std::string& name : d->currentDir) {
    if (!text.empty()) text += '\\';
    text += name;
  }
  const auto needed = static_cast<std::uint32_t>(text.size() + 1);
  if (*length < needed || buffer == nullptr) {
    *length = needed;
    return status::kBufferOverflow;
  }
  std::memcpy(buffer, text.c_str(), needed);
  return status::kOk;
}

HostStatus LinuxHost::HostSetCurrentDir(const char* path) {
  if (path == nullptr) return status::kInvalidParameter;
  Location loc;
  HostStatus s = Resolve(*files_, path, &loc);
  // A missing last name is a missing directory; the empty path names nothing at all.
  if (s == status::kFileNotFound && path[0] != '\0') s = status::kPathNotFound;
  if (s != status::kOk) return s;
  if (!loc.IsDirectory()) return status::kPathNotFound;
  std::vector<std::string> names = loc.dirNames();
  if (!loc.isRoot) names.push_back(loc.entry->name);
  loc.drive->currentDir = std::move(names);
  return status::kOk;
}

}  // namespace vyr::linuxhost
