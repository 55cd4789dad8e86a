/*
 * Turns a path given to the host into an open directory, its listing and, if there is one, the
 * entry that the last name stands for. Checking comes first: the path is split, joined to the
 * drive's current directory, cleared of `..` and tested name by name. The walk then goes down one
 * directory at a time through the drive's cached listings, and keeps what it opens so that later
 * paths can start deeper.
 */
#include "host/linux/path_resolver.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "host/linux/errno_status.h"
#include "host/linux/name_rules.h"

namespace vyr::linuxhost {
namespace {

HostStatus OpenDirAt(int parent, const char* linuxName, UniqueFd* fd) {
  // O_NOFOLLOW refuses a symbolic link in the last place. An entry that vanished or was replaced
  // after it was listed thus fails here, and the cases below report it as a missing path.
  fd->Reset(openat(parent, linuxName, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (fd->valid()) return status::kOk;
  switch (errno) {
    case ENOENT:
    case ENOTDIR:
    case ELOOP:
      return status::kPathNotFound;
    default:
      return StatusFromErrno(errno);
  }
}

// Sets out->dir and out->listing to the directory holding the last of `names` (the root for
// one name or none), starting at the deepest directory of the path that the drive keeps open.
HostStatus WalkToDir(Drive& drive, const CodePage& page, const std::vector<std::string>& names,
                     Location* out) {
  const std::size_t dirCount = names.empty() ? 0 : names.size() - 1;
  std::vector<std::string> keys(dirCount);
  // keys[i] stands for names 0 to i, so each key extends the one before it. Three names give two
  // keys, as the last name is not walked into.
  for (std::size_t i = 0; i < dirCount; ++i) {
    if (i > 0) keys[i] = keys[i - 1];
    OpenDirs::AppendKey(&keys[i], names[i]);
  }
  std::size_t level = dirCount;  // directories of the path that `dir` stands for
  OpenDirPtr dir;
  for (; level > 0 && dir == nullptr; --level) dir = drive.dirs.Find(keys[level - 1]);
  // The loop lowers level once more after a hit, and this undoes it. With dirCount 3 and a hit on
  // keys[1], level drops from 2 to 1 and returns to 2, so the walk goes on with names[2].
  if (dir != nullptr) ++level;
  struct stat st;
  // A directory deleted while its descriptor is open still answers fstat, but with a link count of
  // 0.
  if (dir == nullptr || fstat(dir->fd.get(), &st) != 0 || st.st_nlink == 0) {
    // A kept directory removed behind the host's back: it and all below it are forgotten.
    if (dir != nullptr) drive.dirs.DropThrough(dir->id());
    dir = drive.root;
    level = 0;
    if (fstat(dir->fd.get(), &st) != 0) return StatusFromErrno(errno);
  }
  DirCache& cache = *drive.cache;
  HostStatus s;
  for (; level < dirCount; ++level) {
    ListingPtr listing;
    // st must describe dir whenever the cache is asked: it comes from the fstat above or, in later
    // rounds, from the one on the directory just opened.
    if ((s = cache.Get(dir->fd.get(), st, &listing)) != status::kOk) return s;
    const std::string& name = names[level];
    const ListedEntry* e = listing->Find(FoldName(page, name), name);
    if (e == nullptr || e->kind() != EntryKind::kDirectory) return status::kPathNotFound;
    auto next = std::make_shared<OpenDir>();
    if ((s = OpenDirAt(dir->fd.get(), e->LinuxNameCStr(), &next->fd)) != status::kOk) return s;
    if (fstat(next->fd.get(), &st) != 0) return StatusFromErrno(errno);
    next->dirNames = dir->dirNames;
    next->dirNames.emplace_back(e->name());
    next->chain = dir->chain;
    next->chain.push_back({st.st_dev, st.st_ino});
    drive.dirs.Put(keys[level], next);
    dir = std::move(next);
  }
  if ((s = cache.Get(dir->fd.get(), st, &out->listing)) != status::kOk) return s;
  // The id is read before the move, which leaves dir null.
  out->dirId = dir->id();
  out->dir = std::move(dir);
  return status::kOk;
}

}  // namespace

HostStatus CheckPath(FileState& state, const char* path, CheckedPath* out, LastName last) {
  // The empty path names nothing, not the current directory (`C:` alone names that).
  if (path[0] == '\0') return status::kFileNotFound;
  const CodePage& page = state.page;
  SplitPath split;
  HostStatus s = SplitVyrPath(page, path, &split);
  const unsigned number = split.drive != 0 ? split.drive : state.currentDrive;
  Drive* drive = state.DriveNumbered(number);
  if (s == status::kInvalidDrive || (s == status::kOk && drive == nullptr)) {
    return status::kInvalidDrive;
  }
  if (s != status::kOk) {
    // drive may still be null here, as the test above lets other split errors through without one.
    return s == status::kInvalidName && drive != nullptr && drive->shortNames ? status::kNameTooLong
                                                                              : s;
  }

  std::vector<std::string> names;
  if (!split.absolute) names = drive->currentDir;
  for (std::string& name : split.names) {
    // From current directory A, B the names `..`, C give A, C. A `..` with nothing left to remove
    // is dropped, so a path cannot climb above the root.
    if (name == "..") {
      if (!names.empty()) names.pop_back();
    } else {
      names.push_back(std::move(name));
    }
  }
  for (std::size_t i = 0; i < names.size(); ++i) {
    const bool isLast = i + 1 == names.size();
    s = CheckName(page, names[i], drive->shortNames, isLast && last == LastName::kPattern);
    if (s != status::kOk) return s;
  }
  // The full path, the current directory put in front of a relative one.
  if (PathChars(page, names) > kMaxPathChars) return status::kNameTooLong;
  // *out is written only once every check has passed.
  out->driveNumber = number;
  out->drive = drive;
  out->names = std::move(names);
  return status::kOk;
}

HostStatus Resolve(FileState& state, CheckedPath&& path, Location* out, LastName last) {
  const CodePage& page = state.page;
  std::vector<std::string>& names = path.names;
  *out = Location{};
  out->driveNumber = path.driveNumber;
  out->drive = path.drive;
  // The walk needs the last name still in names to tell how many directories to enter, so that
  // name is moved out only afterwards.
  if (HostStatus s = WalkToDir(*path.drive, page, names, out); s != status::kOk) return s;
  if (names.empty()) {
    out->isRoot = true;
    return status::kOk;
  }
  out->name = std::move(names.back());
  out->folded = FoldName(page, out->name);
  // A pattern is not looked up. A plain name that is not found still gives kOk with entry unset,
  // so callers must test entry themselves.
  if (last == LastName::kName) {
    if (const ListedEntry* e = out->listing->Find(out->folded, out->name)) {
      out->entry = e->ToEntry();
    }
  }
  return status::kOk;
}

HostStatus Resolve(FileState& state, const char* path, Location* out, LastName last) {
  CheckedPath checked;
  if (HostStatus s = CheckPath(state, path, &checked, last); s != status::kOk) return s;
  return Resolve(state, std::move(checked), out, last);
}

HostStatus OpenLocationDir(const Location& location, UniqueFd* fd) {
  if (location.isRoot) {
    // The duplicate gives the caller a descriptor to close without closing the location's own.
    fd->Reset(fcntl(location.dirFd(), F_DUPFD_CLOEXEC, 0));
    return fd->valid() ? status::kOk : StatusFromErrno(errno);
  }
  if (!location.entry || location.entry->kind != EntryKind::kDirectory) {
    return status::kPathNotFound;
  }
  return OpenDirAt(location.dirFd(), location.entry->linuxName.c_str(), fd);
}

HostStatus NewLinuxName(FileState& state, const Location& location, std::string* linuxName) {
  if (!state.codec.ToLinux(location.name, linuxName)) {
    return location.drive->shortNames ? status::kNameTooLong : status::kInvalidName;
  }
  // The limit applies to the bytes of the converted name, whose length can differ from that of
  // location.name.
  if (linuxName->size() > kMaxNameBytes) return status::kNameTooLong;
  return status::kOk;
}

}  // namespace vyr::linuxhost
