#include "host/linux/paths/path_resolver.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "host/linux/errno_status.h"
#include "host/linux/names/name_rules.h"

namespace vyr::linuxhost {
namespace {

HostStatus OpenDirAt(int parent, const char* linuxName, UniqueFd* fd) {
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
// The key of each directory is the prefix of `names` up to its name.
HostStatus WalkToDir(Drive& drive, const CodePage& page, const PathNames& names, Location* out) {
  const std::string_view all = names.bytes();
  const std::size_t dirCount = names.empty() ? 0 : names.size() - 1;
  // The end of the key of the deepest directory: where the last name starts.
  std::size_t keyEnd = StartOfNameBefore(all, all.size());
  std::size_t level = dirCount;  // directories of the path that `dir` stands for
  OpenDirPtr dir;
  for (; level > 0; --level, keyEnd = StartOfNameBefore(all, keyEnd)) {
    if ((dir = drive.dirs.Find(all.substr(0, keyEnd))) != nullptr) break;
  }
  // The directory holding the last name, kept with a listing that the host knows current:
  // nothing to look at (docs/choices.md, "Listings cache").
  if (level == dirCount && !drive.sharesTree) {
    const OpenDirPtr& holder = dir != nullptr ? dir : drive.root;
    if (ListingPtr standing = drive.cache->Standing(holder->id())) {
      out->listing = std::move(standing);
      out->dirId = holder->id();
      out->dir = holder;
      return status::kOk;
    }
  }
  struct stat st;
  if (dir == nullptr || fstat(dir->fd.get(), &st) != 0 || st.st_nlink == 0) {
    // A kept directory removed behind the host's back: it and all below it are forgotten.
    if (dir != nullptr) drive.dirs.DropThrough(dir->id());
    dir = drive.root;
    level = 0;
    keyEnd = 0;
    if (fstat(dir->fd.get(), &st) != 0) return StatusFromErrno(errno);
  }
  DirCache& cache = *drive.cache;
  HostStatus s;
  std::string folded;
  for (; level < dirCount; ++level) {
    ListingPtr listing;
    if ((s = cache.Get(dir->fd.get(), st, &listing)) != status::kOk) return s;
    const std::string_view name = NextName(all, &keyEnd);
    FoldNameInto(page, name, &folded);
    const ListedEntry* e = listing->Find(folded, name);
    if (e == nullptr || e->kind() != EntryKind::kDirectory) return status::kPathNotFound;
    auto next = std::make_shared<OpenDir>();
    if ((s = OpenDirAt(dir->fd.get(), e->LinuxNameCStr(), &next->fd)) != status::kOk) return s;
    if (fstat(next->fd.get(), &st) != 0) return StatusFromErrno(errno);
    next->dirNames.reserve(dir->dirNames.size() + 1);
    next->dirNames = dir->dirNames;
    next->dirNames.emplace_back(e->name());
    next->chain.reserve(dir->chain.size() + 1);
    next->chain = dir->chain;
    next->chain.push_back({st.st_dev, st.st_ino});
    drive.dirs.Put(all.substr(0, keyEnd), next);
    dir = std::move(next);
  }
  if ((s = cache.Get(dir->fd.get(), st, &out->listing)) != status::kOk) return s;
  out->dirId = dir->id();
  out->dir = std::move(dir);
  return status::kOk;
}

}  // namespace

HostStatus CheckPath(FileState& state, const char* path, CheckedPath* out, LastName last) {
  // The empty path names nothing, not the current directory (`C:` alone names that).
  if (path[0] == '\0') return status::kFileNotFound;
  const CodePage& page = state.page;
  PathHead head;
  if (HostStatus s = SplitVyrPath(page, path, &head); s != status::kOk) return s;
  const unsigned number = head.drive != 0 ? head.drive : state.currentDrive;
  Drive* drive = state.DriveNumbered(number);

  // The full path, the current directory put in front of a relative one.
  PathNames& names = out->names;
  names = PathNames{};
  std::size_t bytes = head.names.size() + 1;
  if (drive != nullptr && !head.absolute) {
    for (const std::string& name : drive->currentDir) bytes += name.size() + 1;
    names.Reserve(bytes);
    for (const std::string& name : drive->currentDir) {
      names.Push(name, CheckName(page, name, drive->shortNames));
    }
  } else {
    names.Reserve(bytes);
  }
  const bool shortNames = drive != nullptr && drive->shortNames;
  // A name made only of dots is refused whether the drive is mapped or not.
  const HostStatus split =
      drive != nullptr && head.absolute
          ? drive->splitMemo.AppendAbsolute(page, head.names, shortNames, &names)
          : AppendPathNames(page, head.names, shortNames, &names);
  if (split != status::kOk) return shortNames ? status::kNameTooLong : split;
  if (drive == nullptr) return status::kInvalidDrive;
  // The first name the drive cannot hold; a last name that is a pattern may hold wildcards.
  if (const std::size_t refused = names.FirstRefused(); refused != PathNames::kNone) {
    if (last != LastName::kPattern || refused + 1 != names.size()) return names.RefusedStatus();
    if (HostStatus s = CheckName(page, names.Last(), shortNames, true); s != status::kOk) return s;
  }
  if (PathChars(page, names) > kMaxPathChars) return status::kNameTooLong;
  out->driveNumber = number;
  out->drive = drive;
  return status::kOk;
}

HostStatus Resolve(FileState& state, CheckedPath&& path, Location* out, LastName last) {
  const CodePage& page = state.page;
  const PathNames& names = path.names;
  *out = Location{};
  out->driveNumber = path.driveNumber;
  out->drive = path.drive;
  if (HostStatus s = WalkToDir(*path.drive, page, names, out); s != status::kOk) return s;
  if (names.empty()) {
    out->isRoot = true;
    return status::kOk;
  }
  out->name = names.Last();
  FoldNameInto(page, out->name, &out->folded);
  if (last == LastName::kName) {
    if (const ListedEntry* e = out->listing->Find(out->folded, out->name)) {
      out->entry = e->ToEntry();
    }
    // A file still being filled is finished first, and one whose fill failed is gone.
    if (out->entry && state.later.Busy() &&
        state.later.IsUnderway(out->dirId, out->entry->linuxName)) {
      state.later.Settle();
      out->entry.reset();
      if (const ListedEntry* e = out->listing->Find(out->folded, out->name)) {
        out->entry = e->ToEntry();
      }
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
  if (linuxName->size() > kMaxNameBytes) return status::kNameTooLong;
  return status::kOk;
}

HostStatus ResolveForRemoval(FileState& state, const char* path, bool directory, Location* out) {
  if (path == nullptr) return status::kInvalidParameter;
  if (HostStatus s = Resolve(state, path, out); s != status::kOk) return s;
  if (out->isRoot) return status::kAccessDenied;
  if (!out->Visible()) return status::kFileNotFound;
  if ((out->entry->kind == EntryKind::kDirectory) != directory) return status::kAccessDenied;
  if (HostStatus s = out->drive->BeginChange(); s != status::kOk) return s;
  return status::kOk;
}

}  // namespace vyr::linuxhost
