// HostExchange: two entries of one drive swap their names in one rename.
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include "host/linux/errno_status.h"
#include "host/linux/file_state.h"
#include "host/linux/linux_host.h"
#include "host/linux/paths/path_resolver.h"

namespace vyr::linuxhost {
namespace {

// The identity of a directory entry of `at`, for the check that neither entry holds the other.
HostStatus IdentityOf(const Location& at, DirId* id) {
  struct stat st;
  if (fstatat(at.dirFd(), at.entry->linuxName.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    return StatusFromErrno(errno);
  }
  *id = {st.st_dev, st.st_ino};
  return status::kOk;
}

bool Holds(const Location& inside, DirId dir) {
  return std::find(inside.chain().begin(), inside.chain().end(), dir) != inside.chain().end();
}

// After the swap, `at`'s name holds an entry of kind `kind`.
void Relist(const Location& at, EntryKind kind) {
  at.listing->Remove(at.entry->folded, at.entry->linuxName);
  DirEntry entry;
  if (at.drive->cache->MakeEntry(at.entry->linuxName, kind, &entry)) {
    at.listing->Add(std::move(entry));
  }
  DirCache::Changed(at.listing);
}

}  // namespace

HostStatus LinuxHost::HostExchange(const char* first, const char* second) {
  if (first == nullptr || second == nullptr) return status::kInvalidParameter;
  FileState& fs = *files_;
  Location a;
  Location b;
  if (HostStatus s = Resolve(fs, first, &a); s != status::kOk) return s;
  if (HostStatus s = Resolve(fs, second, &b); s != status::kOk) return s;
  if (a.isRoot || b.isRoot) return status::kAccessDenied;
  if (!a.Visible() || !b.Visible()) return status::kFileNotFound;
  if (a.driveNumber != b.driveNumber) return kNotSameDevice;
  if (HostStatus s = a.drive->BeginChange(); s != status::kOk) return s;
  DirId aId{};
  DirId bId{};
  if (HostStatus s = IdentityOf(a, &aId); s != status::kOk) return s;
  if (HostStatus s = IdentityOf(b, &bId); s != status::kOk) return s;
  if (aId == bId) return status::kOk;  // one entry under two spellings: nothing to swap
  // A directory cannot change places with an entry below it.
  if ((a.IsDirectory() && Holds(b, aId)) || (b.IsDirectory() && Holds(a, bId))) {
    return status::kAccessDenied;
  }
  // What either name will hold is on stable storage before the names change.
  if (HostStatus s = fs.durability.FlushAll(); s != status::kOk) return s;
  if (renameat2(a.dirFd(), a.entry->linuxName.c_str(), b.dirFd(), b.entry->linuxName.c_str(),
                RENAME_EXCHANGE) != 0) {
    return StatusFromErrno(errno);
  }
  // Paths through either directory lead elsewhere now.
  if (a.IsDirectory()) a.drive->dirs.DropThrough(aId);
  if (b.IsDirectory()) b.drive->dirs.DropThrough(bId);
  const EntryKind aKind = a.entry->kind;
  const EntryKind bKind = b.entry->kind;
  Relist(a, bKind);
  Relist(b, aKind);
  fs.durability.Wrote(a.dirId.first, a.dirFd());
  if (b.dirId != a.dirId) fs.durability.Wrote(b.dirId.first, b.dirFd());
  return fs.durability.FlushAll();
}

}  // namespace vyr::linuxhost
