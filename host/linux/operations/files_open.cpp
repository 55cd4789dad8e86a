// HostOpen, HostRead, HostWrite, HostClose.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>

#include "host/linux/attributes/dos_attrib.h"
#include "host/linux/errno_status.h"
#include "host/linux/file_state.h"
#include "host/linux/linux_host.h"
#include "host/linux/paths/own_inode.h"
#include "host/linux/paths/path_resolver.h"
#include "host/linux/attributes/xattr_list.h"

namespace vyr::linuxhost {
namespace {

// Opens an existing regular file without ever blocking on a FIFO or following a link: its
// type is checked before the open and again on the descriptor.
HostStatus OpenExistingFile(int dirFd, const std::string& linuxName, int accessFlags, UniqueFd* fd,
                            struct stat* st) {
  if (fstatat(dirFd, linuxName.c_str(), st, AT_SYMLINK_NOFOLLOW) != 0) {
    return StatusFromErrno(errno);
  }
  if (!S_ISREG(st->st_mode)) return status::kAccessDenied;
  // The name may have been replaced since the check above. O_NOFOLLOW makes the open fail on a
  // link, and O_NONBLOCK keeps it from waiting for the other end of a FIFO.
  fd->Reset(openat(dirFd, linuxName.c_str(), accessFlags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!fd->valid()) return StatusFromErrno(errno);
  // This overwrites the status taken by name, so the caller gets the device and inode of the file
  // really opened.
  if (fstat(fd->get(), st) != 0) return StatusFromErrno(errno);
  if (!S_ISREG(st->st_mode)) return status::kAccessDenied;
  // O_NONBLOCK was wanted for the open alone. Failing to clear it is no error, since it has no
  // effect on reads and writes of a regular file.
  const int flags = fcntl(fd->get(), F_GETFL);
  if (flags >= 0) fcntl(fd->get(), F_SETFL, flags & ~O_NONBLOCK);
  return status::kOk;
}

// Empties a replaced file's extended attributes and gives it the archived bit alone.
void ResetReplacedFile(int fd, const struct stat& st) {
  const EntryRef ref = EntryRef::OfFd(fd);
  std::vector<std::string> keys;
  // The names are gathered before the first removal, so the list does not change while it is
  // walked. If they cannot be listed, the attributes stay and the word is still written.
  if (ListUserXattrNames(ref, &keys)) {
    for (const std::string& key : keys) ref.RemoveXattrLifting(key.c_str(), st.st_mode);
  }
  // The word is itself kept in a user attribute, so it is written after the removals, which could
  // otherwise take it away.
  WriteAttributeWord(ref, st, kAttrArchived);
}

}  // namespace

// An existing file is opened or replaced, a missing one created; both branches leave the final
// status in `st` for the shared end, which registers the handle. The two results are written only
// on success.
HostStatus LinuxHost::HostOpen(const char* path, std::uint32_t actions, std::uint32_t mode,
                               FileHandle* handle, std::uint32_t* actionTaken) {
  if (path == nullptr || handle == nullptr || actionTaken == nullptr) {
    return status::kInvalidParameter;
  }
  // The low four bits of `actions` say what to do with an existing file, all higher bits what to
  // do with a missing one. `mode` splits likewise: 0x42 gives access 2 and sharing 0x40, while
  // 0x80 has a bit outside both fields and is refused below.
  const std::uint32_t ifExists = actions & 0x0F;
  const std::uint32_t ifNew = actions & ~0x0Fu;
  const std::uint32_t access = mode & 0x0F;
  // Sharing 0 counts as deny-none; 0x50 to 0x70 name no sharing mode.
  std::uint32_t sharing = mode & 0x70;
  if (sharing == 0) sharing = kDenyNone;
  if (ifExists > kReplaceIfExists || (ifNew != 0 && ifNew != kCreateIfNew) ||
      access > kAccessReadWrite || sharing > kDenyNone || (mode & ~0x7Fu) != 0) {
    return status::kInvalidParameter;
  }
  const bool reads = access != kAccessWriteOnly;
  const bool writes = access != kAccessReadOnly;
  const int accessFlags = access == kAccessReadOnly    ? O_RDONLY
                          : access == kAccessWriteOnly ? O_WRONLY
                                                       : O_RDWR;
  FileState& fs = *files_;
  Location loc;
  if (HostStatus s = Resolve(fs, path, &loc); s != status::kOk) return s;
  if (loc.isRoot) return status::kAccessDenied;

  OpenFile file;
  file.reads = reads;
  file.writes = writes;
  file.sharing = sharing;
  std::uint32_t taken;
  struct stat st;
  if (loc.entry) {
    if (loc.entry->kind == EntryKind::kDirectory) return status::kAccessDenied;
    if (loc.entry->kind == EntryKind::kOther) {
      // The name is taken by something that is neither file nor directory: creating cannot succeed
      // there, and without creation it counts as not found.
      return ifNew != 0 ? status::kAccessDenied : status::kFileNotFound;
    }
    if (ifExists == 0) return status::kAccessDenied;
    const bool replace = ifExists == kReplaceIfExists;
    // Replacing counts as writing throughout this branch, even for a handle that will only read,
    // because it empties the file.
    if (writes || replace) {
      if (HostStatus s = loc.drive->BeginChange(); s != status::kOk) return s;
      file.driveChanges = &loc.drive->changes;
    }
    const std::string& linuxName = loc.entry->linuxName;
    // Truncation needs a writable descriptor, so a replace with read-only access opens O_RDWR.
    // `file.writes` stays false, and HostWrite still refuses the handle.
    if (HostStatus s = OpenExistingFile(loc.dirFd(), linuxName,
                                        replace && !writes ? O_RDWR : accessFlags, &file.fd, &st);
        s != status::kOk) {
      return s;
    }
    if (writes || replace) {
      const std::uint32_t word = AttributeWord(ReadStoredWord(EntryRef::OfFd(file.fd.get())), st);
      if ((word & kAttrReadOnly) != 0) return status::kAccessDenied;
      file.archived = (word & kAttrArchived) != 0;
    }
    // The test comes before the first change to the file, so a refused replace leaves its contents
    // and attributes as they were.
    if (!fs.openFiles.SharingAllows(st.st_dev, st.st_ino, reads, writes || replace, sharing)) {
      return status::kSharingViolation;
    }
    if (writes || replace) {
      if (HostStatus s = fs.durability.BeforeWrite(); s != status::kOk) return s;
    }
    // A file linked from elsewhere too is written or emptied only under an inode of its own.
    if ((writes || replace) && SharesInode(st)) {
      // This descriptor refers to the shared inode, and writing through it would change the other
      // links too. The file is therefore opened again by name, which also puts the new inode
      // number in `st` for later sharing checks.
      file.fd.Reset();
      if (HostStatus s = GiveOwnInode(fs, loc, st, !replace); s != status::kOk) return s;
      if (HostStatus s = OpenExistingFile(loc.dirFd(), linuxName,
                                          replace && !writes ? O_RDWR : accessFlags, &file.fd, &st);
          s != status::kOk) {
        return s;
      }
    }
    if (replace) {
      if (ftruncate(file.fd.get(), 0) != 0) return StatusFromErrno(errno);
      ResetReplacedFile(file.fd.get(), st);
      fs.durability.Wrote(st.st_dev, file.fd.get());
      // The close must flush even when nothing is written after the truncation. With `archived`
      // set, HostWrite need not store the bit again.
      file.changed = true;
      file.archived = true;
      taken = kActionReplaced;
    } else {
      taken = kActionExisted;
    }
  } else {
    if (ifNew == 0) return status::kFileNotFound;
    if (HostStatus s = loc.drive->BeginChange(); s != status::kOk) return s;
    file.driveChanges = &loc.drive->changes;
    std::string linuxName;
    if (HostStatus s = NewLinuxName(fs, loc, &linuxName); s != status::kOk) return s;
    if (HostStatus s = fs.durability.BeforeWrite(); s != status::kOk) return s;
    // O_EXCL makes the open fail if the name has appeared on disk since it was resolved, rather
    // than opening a file that passed none of the checks of the other branch.
    file.fd.Reset(openat(loc.dirFd(), linuxName.c_str(),
                         accessFlags | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (!file.fd.valid()) return StatusFromErrno(errno);
    // The new name is a change to the directory, so the directory's descriptor is recorded.
    fs.durability.Wrote(loc.dirId.first, loc.dirFd());
    if (fstat(file.fd.get(), &st) != 0) return StatusFromErrno(errno);
    // A file system without user extended attributes still takes the file.
    const std::string word = FormatDosAttrib(kAttrArchived);
    fsetxattr(file.fd.get(), kDosAttribKey, word.data(), word.size(), 0);
    DirEntry entry;
    // The listing is updated in place, so that later calls can resolve the new name from it.
    if (loc.drive->cache->MakeEntry(linuxName, EntryKind::kFile, &entry)) {
      loc.listing->Add(std::move(entry));
    }
    DirCache::Changed(loc.listing);
    file.changed = true;
    file.archived = true;
    taken = kActionCreated;
  }
  file.dev = st.st_dev;
  file.ino = st.st_ino;
  *handle = fs.openFiles.Add(std::move(file));
  *actionTaken = taken;
  return status::kOk;
}

HostStatus LinuxHost::HostRead(FileHandle handle, void* buffer, std::uint32_t length,
                               std::uint32_t* bytesRead) {
  OpenFile* file = files_->openFiles.Find(handle);
  if (file == nullptr) return status::kInvalidHandle;
  if (bytesRead == nullptr || (buffer == nullptr && length != 0)) {
    return status::kInvalidParameter;
  }
  if (!file->reads) return status::kAccessDenied;
  std::uint32_t done = 0;
  // A short read is continued until the buffer is full or the file ends. With 6000 bytes left and
  // a length of 10000, the first read gives 6000, the next asks for 4000 and gets 0, and the call
  // returns kOk with 6000. At the end of the file it is kOk with 0.
  while (done < length) {
    const ssize_t n = read(file->fd.get(), static_cast<char*>(buffer) + done, length - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return StatusFromErrno(errno);
    }
    if (n == 0) break;
    done += static_cast<std::uint32_t>(n);
  }
  *bytesRead = done;
  return status::kOk;
}

HostStatus LinuxHost::HostWrite(FileHandle handle, const void* buffer, std::uint32_t length,
                                std::uint32_t* bytesWritten) {
  OpenFile* file = files_->openFiles.Find(handle);
  if (file == nullptr) return status::kInvalidHandle;
  if (bytesWritten == nullptr || (buffer == nullptr && length != 0)) {
    return status::kInvalidParameter;
  }
  if (!file->writes) return status::kAccessDenied;
  // Searches and attribute queries keep a copy of this count with what they read, so raising it
  // sets their copies apart from the drive's present state.
  if (file->driveChanges != nullptr) ++*file->driveChanges;
  FileState& fs = *files_;
  if (HostStatus s = fs.durability.BeforeWrite(); s != status::kOk) return s;
  // Recorded ahead of the first byte, so a write that fails partway is still covered by the next
  // flush.
  fs.durability.Wrote(file->dev, file->fd.get());
  // The bit is added once per handle, keeping the other bits of the word. It is not tried again on
  // later writes, whatever the outcome here.
  if (!file->archived) {
    struct stat st;
    if (fstat(file->fd.get(), &st) == 0) {
      const EntryRef ref = EntryRef::OfFd(file->fd.get());
      const std::uint32_t word = AttributeWord(ReadStoredWord(ref), st);
      WriteAttributeWord(ref, st, word | kAttrArchived);
    }
    file->archived = true;
  }
  file->changed = true;
  std::uint32_t done = 0;
  HostStatus result = status::kOk;
  bool waitedForRemovals = false;
  while (done < length) {
    const ssize_t n = write(file->fd.get(), static_cast<const char*>(buffer) + done, length - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      // The space of trees still being removed comes back for the rest.
      if ((errno == ENOSPC || errno == EDQUOT) && !waitedForRemovals) {
        // The flag allows one wait per call, so a disk that stays full ends the loop. If 4096 of
        // 10000 bytes went out before ENOSPC, a successful wait resumes with the remaining 5904; a
        // second ENOSPC returns the error with 4096 as the count written.
        waitedForRemovals = true;
        if (fs.FinishTreeRemovals()) continue;
      }
      result = StatusFromErrno(errno);
      break;
    }
    done += static_cast<std::uint32_t>(n);
  }
  *bytesWritten = done;
  return result;
}

HostStatus LinuxHost::HostClose(FileHandle handle) {
  OpenFile* file = files_->openFiles.Find(handle);
  if (file == nullptr) return status::kInvalidHandle;
  // The file, its entry and everything the run wrote before are on stable storage before a
  // close of a written file returns.
  const HostStatus result = file->changed ? files_->durability.FlushAll() : status::kOk;
  // The handle is removed only after the flush, while its descriptor is still open, and also when
  // the flush failed: the caller gets the error but cannot close the handle again.
  files_->openFiles.Remove(handle);
  return result;
}

}  // namespace vyr::linuxhost
