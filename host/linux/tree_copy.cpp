#include "host/linux/tree_copy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <optional>

#include "host/linux/dos_attrib.h"
#include "host/linux/errno_status.h"
#include "host/linux/name_rules.h"
#include "host/linux/unique_fd.h"
#include "host/linux/xattr_list.h"
#include "host/status_names.h"

namespace vyr::linuxhost {
namespace {

constexpr std::size_t kBufferSize = std::size_t{1} << 20;

bool HasEas(const std::vector<Xattr>& xattrs) {
  for (const Xattr& x : xattrs) {
    if (!IsDosAttribKey(x.key)) return true;
  }
  return false;
}

// The stored word among the copied attributes, if there is one.
std::optional<std::uint32_t> StoredWord(const std::vector<Xattr>& xattrs) {
  for (const Xattr& x : xattrs) {
    if (x.key == kDosAttribKey) return ParseDosAttrib(x.value);
  }
  return std::nullopt;
}

// The process's file mode creation mask, read once without changing it; none when it cannot
// be told.
std::optional<mode_t> CreationMask() {
  static const std::optional<mode_t> mask = []() -> std::optional<mode_t> {
    std::FILE* status = std::fopen("/proc/self/status", "re");
    if (status == nullptr) return std::nullopt;
    std::optional<mode_t> found;
    char line[256];
    unsigned value = 0;
    while (std::fgets(line, sizeof line, status) != nullptr) {
      if (std::sscanf(line, "Umask: %o", &value) == 1) {
        found = static_cast<mode_t>(value & 0777);
        break;
      }
    }
    std::fclose(status);
    return found;
  }();
  return mask;
}

}  // namespace

HostStatus TreeCopy::CopyData(int in, int out, long long size) {
  long long left = size;
  if (useCopyFileRange_) {
    while (left > 0) {
      const ssize_t n =
          copy_file_range(in, nullptr, out, nullptr, static_cast<std::size_t>(left), 0);
      if (n < 0) {
        if (errno == EINTR) continue;
        const bool unsupported = errno == EXDEV || errno == EINVAL || errno == ENOSYS ||
                                 errno == EOPNOTSUPP || errno == EBADF;
        if (!unsupported || left != size) return StatusFromErrno(errno);
        useCopyFileRange_ = false;  // this pair of file systems: buffered from now on
        break;
      }
      if (n == 0) return status::kOk;  // the file shrank meanwhile
      left -= n;
    }
    if (useCopyFileRange_) return status::kOk;
  }
  if (buffer_.empty()) buffer_.resize(kBufferSize);
  for (;;) {
    const ssize_t n = read(in, buffer_.data(), buffer_.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return StatusFromErrno(errno);
    }
    if (n == 0) return status::kOk;
    for (ssize_t done = 0; done < n;) {
      const ssize_t w = write(out, buffer_.data() + done, static_cast<std::size_t>(n - done));
      if (w < 0) {
        if (errno == EINTR) continue;
        return StatusFromErrno(errno);
      }
      done += w;
    }
  }
}

HostStatus TreeCopy::WriteXattrs(int fd, const std::vector<Xattr>& xattrs) {
  for (const Xattr& x : xattrs) {
    const bool isWord = IsDosAttribKey(x.key);
    if (target_.noEas && !isWord) continue;
    if (fsetxattr(fd, x.key.c_str(), x.value.data(), x.value.size(), 0) == 0) continue;
    const HostStatus s = StatusFromXattrErrno(errno);
    // A Linux file system without user attributes: they are lost, which only a caller that
    // asked to be told about it hears of.
    if (s == status::kEasNotSupported) {
      if (!isWord && (options_ & kCopyFailIfEasLost) != 0) return s;
      continue;
    }
    return s;
  }
  return status::kOk;
}

HostStatus TreeCopy::CopyFile(int sourceDir, const std::string& sourceName, int targetDir,
                              DirListing* targetListing, const DirEntry* existing,
                              const DirEntry& newEntry) {
  if (existing != nullptr && existing->kind != EntryKind::kFile) return status::kAccessDenied;
  if (existing != nullptr && (options_ & kCopyReplace) == 0) return status::kAccessDenied;

  // The caller's listing says the source is a regular file (its kind as the directory read
  // gave it, the directory checked unchanged since), so it is opened without a stat first;
  // without following a link and without blocking, and checked again on the descriptor.
  UniqueFd in(
      openat(sourceDir, sourceName.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!in.valid()) return errno == ELOOP ? status::kFileNotFound : StatusFromErrno(errno);
  struct stat st;
  if (fstat(in.get(), &st) != 0) return StatusFromErrno(errno);
  if (!S_ISREG(st.st_mode)) return status::kFileNotFound;

  std::vector<Xattr> xattrs;
  if (!ReadUserXattrs(EntryRef::OfFd(in.get()), &xattrs)) return StatusFromXattrErrno(errno);
  if (target_.noEas && (options_ & kCopyFailIfEasLost) != 0 && HasEas(xattrs)) {
    return status::kEasNotSupported;
  }

  // The permission bits follow the source, with read-only mirrored from its word. A mode that
  // keeps the owner's write permission (attributes are still to be written) and that the
  // creation mask leaves whole is given at the creation itself.
  mode_t mode = st.st_mode & 07777;
  if ((AttributeWord(StoredWord(xattrs), st) & kAttrReadOnly) != 0) {
    mode &= static_cast<mode_t>(~mode_t{0222});
  } else {
    mode |= S_IWUSR;
  }
  const std::optional<mode_t> mask = CreationMask();
  const bool modeAtCreation =
      (mode & S_IWUSR) != 0 && (mode & 07000) == 0 && mask && (mode & *mask) == 0;

  const std::string& linuxName = existing != nullptr ? existing->linuxName : newEntry.linuxName;
  if (existing != nullptr) {
    struct stat old;
    if (fstatat(targetDir, linuxName.c_str(), &old, AT_SYMLINK_NOFOLLOW) != 0) {
      return StatusFromErrno(errno);
    }
    if (!S_ISREG(old.st_mode)) return status::kAccessDenied;
    if (old.st_dev == st.st_dev && old.st_ino == st.st_ino) return status::kAccessDenied;
    // Replaced whatever its attributes: the new file takes the source's word and attributes.
    if (unlinkat(targetDir, linuxName.c_str(), 0) != 0) return StatusFromErrno(errno);
  }
  UniqueFd out(openat(targetDir, linuxName.c_str(),
                      O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                      modeAtCreation ? mode : mode_t{0600}));
  if (!out.valid()) {
    if (existing != nullptr) targetListing->Remove(existing->folded, linuxName);
    DirCache::Changed(targetListing);
    return StatusFromErrno(errno);
  }
  if (existing == nullptr) targetListing->Add(newEntry);
  DirCache::Changed(targetListing);

  if (st.st_size > 0) {
    if (HostStatus s = CopyData(in.get(), out.get(), st.st_size); s != status::kOk) return s;
  }
  if (HostStatus s = WriteXattrs(out.get(), xattrs); s != status::kOk) return s;
  if (!modeAtCreation && fchmod(out.get(), mode) != 0) return StatusFromErrno(errno);
  const struct timespec times[2] = {{0, UTIME_OMIT}, st.st_mtim};
  if (futimens(out.get(), times) != 0) return StatusFromErrno(errno);
  return status::kOk;
}

HostStatus TreeCopy::CopyDirectory(int sourceDirFd, int targetDir, DirListing* targetListing,
                                   const DirEntry* existing, const DirEntry& newEntry) {
  if (existing != nullptr) {
    if (existing->kind != EntryKind::kDirectory) return status::kAccessDenied;
    UniqueFd merged(openat(targetDir, existing->linuxName.c_str(),
                           O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!merged.valid()) return StatusFromErrno(errno);
    ListingPtr listing;
    if (HostStatus s = target_.cache->Get(merged.get(), &listing); s != status::kOk) return s;
    return CopyContents(sourceDirFd, merged.get(), listing.get());
  }

  struct stat st;
  if (fstat(sourceDirFd, &st) != 0) return StatusFromErrno(errno);
  std::vector<Xattr> xattrs;
  if (!ReadUserXattrs(EntryRef::OfFd(sourceDirFd), &xattrs)) return StatusFromXattrErrno(errno);
  if (target_.noEas && (options_ & kCopyFailIfEasLost) != 0 && HasEas(xattrs)) {
    return status::kEasNotSupported;
  }
  if (mkdirat(targetDir, newEntry.linuxName.c_str(), 0700) != 0) return StatusFromErrno(errno);
  targetListing->Add(newEntry);
  DirCache::Changed(targetListing);
  UniqueFd made(openat(targetDir, newEntry.linuxName.c_str(),
                       O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!made.valid()) return StatusFromErrno(errno);
  ListingPtr listing;
  if (HostStatus s = target_.cache->AddEmpty(made.get(), &listing); s != status::kOk) return s;
  if (HostStatus s = WriteXattrs(made.get(), xattrs); s != status::kOk) return s;
  if (HostStatus s = CopyContents(sourceDirFd, made.get(), listing.get()); s != status::kOk) {
    return s;
  }
  if (fchmod(made.get(), st.st_mode & 07777) != 0) return StatusFromErrno(errno);
  const struct timespec times[2] = {{0, UTIME_OMIT}, st.st_mtim};
  if (futimens(made.get(), times) != 0) return StatusFromErrno(errno);
  return status::kOk;
}

HostStatus TreeCopy::Stopped(int sourceDirFd, const std::string& linuxName, HostStatus s) {
  const HostNotes* notes = source_.cache->notes();
  if (notes != nullptr && !stopNoted_) {
    notes->Note("tree copy stops at " + NotePath(sourceDirFd, linuxName) + ": status " +
                std::to_string(s) + " " + StatusName(s));
  }
  stopNoted_ = true;
  return s;
}

HostStatus TreeCopy::CopyContents(int sourceDirFd, int targetDirFd, DirListing* targetListing) {
  ListingPtr sourceListing;
  if (HostStatus s = source_.cache->Get(sourceDirFd, &sourceListing); s != status::kOk) return s;
  // Copies of the entries, compact ones: the walk below may change listings of the same
  // drive, this one included (read again in place).
  std::vector<ListedEntry::Ptr> entries;
  {
    const std::vector<const ListedEntry*> sorted = sourceListing->Sorted();
    entries.reserve(sorted.size());
    for (const ListedEntry* e : sorted) {
      if (e->kind() != EntryKind::kOther) entries.push_back(e->Clone());
    }
  }
  sourceListing.reset();
  const CodePage& page = target_.cache->page();
  for (ListedEntry::Ptr& listed : entries) {
    const DirEntry e = listed->ToEntry();
    listed.reset();  // the copy of this entry is all that the walk needs of it from here
    if (target_.shortNames && !IsShortName(page, e.name)) {
      return Stopped(sourceDirFd, e.linuxName, status::kNameTooLong);
    }
    const ListedEntry* found = targetListing->Find(e.folded, e.name);
    std::optional<DirEntry> existing;
    if (found != nullptr) existing = found->ToEntry();
    const DirEntry* existingPtr = existing ? &*existing : nullptr;
    HostStatus s;
    if (e.kind == EntryKind::kFile) {
      s = CopyFile(sourceDirFd, e.linuxName, targetDirFd, targetListing, existingPtr, e);
    } else {
      UniqueFd sub(openat(sourceDirFd, e.linuxName.c_str(),
                          O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      if (!sub.valid()) return Stopped(sourceDirFd, e.linuxName, StatusFromErrno(errno));
      s = CopyDirectory(sub.get(), targetDirFd, targetListing, existingPtr, e);
    }
    if (s != status::kOk) return Stopped(sourceDirFd, e.linuxName, s);
  }
  return status::kOk;
}

}  // namespace vyr::linuxhost
