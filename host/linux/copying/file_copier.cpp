#include "host/linux/copying/file_copier.h"

#include <fcntl.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "host/linux/attributes/dos_attrib.h"
#include "host/linux/paths/entry_ref.h"
#include "host/linux/errno_status.h"
#include "host/linux/unique_fd.h"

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

// The attribute word's own value of the open entry `fd`, when it has one.
bool ReadWordOnly(int fd, std::vector<Xattr>* out, const std::vector<Xattr>* known) {
  if (const Xattr* word = known != nullptr ? FindXattr(*known, kDosAttribKey) : nullptr) {
    out->push_back(*word);
    return true;
  }
  std::string value(64, '\0');
  for (;;) {
    const ssize_t n = fgetxattr(fd, kDosAttribKey, value.data(), value.size());
    if (n >= 0) {
      value.resize(static_cast<std::size_t>(n));
      out->push_back({kDosAttribKey, std::move(value)});
      return true;
    }
    if (errno == ENODATA || errno == ENOTSUP) return true;
    if (errno != ERANGE) return false;
    const ssize_t need = fgetxattr(fd, kDosAttribKey, nullptr, 0);
    if (need < 0) return errno == ENODATA;
    value.assign(static_cast<std::size_t>(need) + 16, '\0');
  }
}

// Gives the attributes a copy takes the attribute word `word`: a binary form keeps its other
// fields, the text form is written afresh.
void SetWord(std::uint32_t word, std::vector<Xattr>* xattrs) {
  for (Xattr& x : *xattrs) {
    if (x.key != kDosAttribKey) continue;
    if (const std::optional<BinaryDosAttrib> binary = ParseBinaryDosAttrib(x.value)) {
      x.value = WithWord(x.value, *binary, word);
    } else {
      x.value = FormatDosAttrib(word);
    }
    return;
  }
  xattrs->push_back({kDosAttribKey, FormatDosAttrib(word)});
}

}  // namespace

bool CreationKeeps(mode_t mode) {
  const std::optional<mode_t> mask = CreationMask();
  return (mode & 07000) == 0 && mask && (mode & *mask) == 0;
}

HostStatus FileCopier::ReadXattrs(int fd, std::vector<Xattr>* xattrs,
                                  const KnownSource* known) const {
  xattrs->clear();
  const std::vector<Xattr>* values = known != nullptr ? &known->values : nullptr;
  // A `noeas` drive hands out no extended attributes, whatever its Linux files carry.
  bool read = true;
  if (rules_.sourceNoEas) {
    read = ReadWordOnly(fd, xattrs, values);
  } else if (known != nullptr && known->complete) {
    *xattrs = known->values;
  } else {
    read = ReadUserXattrs(EntryRef::OfFd(fd), xattrs, values);
  }
  if (!read) return StatusFromXattrErrno(errno);
  if (rules_.targetNoEas && rules_.failIfEasLost && HasEas(*xattrs)) {
    return status::kEasNotSupported;
  }
  return status::kOk;
}

HostStatus FileCopier::WriteXattrs(int fd, const std::vector<Xattr>& xattrs) const {
  for (const Xattr& x : xattrs) {
    const bool isWord = IsDosAttribKey(x.key);
    if (rules_.targetNoEas && !isWord) continue;
    if (fsetxattr(fd, x.key.c_str(), x.value.data(), x.value.size(), 0) == 0) continue;
    const HostStatus s = StatusFromXattrErrno(errno);
    // A Linux file system without user attributes: they are lost, which only a caller that
    // asked to be told about it hears of.
    if (s == status::kEasNotSupported) {
      if (!isWord && rules_.failIfEasLost) return s;
      continue;
    }
    return s;
  }
  return status::kOk;
}

HostStatus FileCopier::CopyData(int in, int out, long long size, bool inChecked,
                                long long* copied) {
  *copied = 0;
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
      *copied += n;
    }
    if (useCopyFileRange_) return status::kOk;
  }
  // Only a regular file is read: a FIFO or a device in its place could block or never end.
  if (!inChecked) {
    struct stat st;
    if (fstat(in, &st) != 0) return StatusFromErrno(errno);
    if (!S_ISREG(st.st_mode)) return status::kFileNotFound;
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
    *copied += n;
  }
}

HostStatus FileCopier::OpenSource(int sourceDir, const char* sourceName, UniqueFd* in) {
  // The caller's listing says the source is a regular file (its kind as the directory read
  // gave it), so it is opened without a stat first; without following a link and without
  // blocking, and checked again on the descriptor.
  in->Reset(openat(sourceDir, sourceName, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!in->valid()) return errno == ELOOP ? status::kFileNotFound : StatusFromErrno(errno);
  return status::kOk;
}

HostStatus FileCopier::Copy(int sourceDir, const char* sourceName, int targetDir,
                            const char* targetName, bool replacing, const EarlierFile* earlier) {
  UniqueFd in;
  if (HostStatus s = OpenSource(sourceDir, sourceName, &in); s != status::kOk) return s;
  return CopyFrom(in.get(), targetDir, targetName, replacing, {}, std::nullopt, nullptr, earlier);
}

bool FileCopier::LinkIfUnchanged(int in, const struct stat& st, bool statted,
                                 const std::vector<Xattr>& xattrs, mode_t mode,
                                 const EarlierFile& earlier, int targetDir,
                                 const char* targetName) const {
  // A target that keeps no extended attributes is given the word alone.
  std::vector<Xattr> kept;
  if (rules_.targetNoEas) {
    for (const Xattr& x : xattrs) {
      if (IsDosAttribKey(x.key)) kept.push_back(x);
    }
  }
  const IntendedCopy copy{st.st_size, st.st_mtim, mode, rules_.targetNoEas ? &kept : &xattrs,
                          statted ? &st : nullptr};
  return LinkUnchanged(in, copy, earlier, targetDir, targetName);
}

HostStatus FileCopier::CopyFrom(int in, int targetDir, const char* targetName, bool replacing,
                                const std::vector<Xattr>& extra, std::optional<std::uint32_t> word,
                                const KnownSource* known, const EarlierFile* earlier) {
  const HostStatus s = CopyOnce(in, targetDir, targetName, replacing, extra, word, known, earlier);
  if (s != status::kDiskFull || rules_.targetRemovals == nullptr ||
      !rules_.targetRemovals->Finish()) {
    return s;
  }
  // Trees being removed held the space: the copy is made again with it back. The file that
  // stands under the target's name is this copy's own (its old file, if any, went before).
  unlinkat(targetDir, targetName, 0);
  if (lseek(in, 0, SEEK_SET) != 0) return s;
  return CopyOnce(in, targetDir, targetName, false, extra, word, known, earlier);
}

HostStatus FileCopier::CopyOnce(int in, int targetDir, const char* targetName, bool replacing,
                                const std::vector<Xattr>& extra, std::optional<std::uint32_t> word,
                                const KnownSource* known, const EarlierFile* earlier) {
  // A replaced file is compared with the source by its identity, which only a stat tells.
  const bool statted = known == nullptr || replacing;
  struct stat st = {};
  if (statted) {
    if (fstat(in, &st) != 0) return StatusFromErrno(errno);
    if (!S_ISREG(st.st_mode)) return status::kFileNotFound;
  } else {
    st.st_mode = known->mode;
    st.st_size = static_cast<off_t>(known->size);
    st.st_mtim = known->lastWrite;
  }

  std::vector<Xattr> xattrs;
  if (HostStatus s = ReadXattrs(in, &xattrs, known); s != status::kOk) return s;
  // Attributes given beside the copy replace the source's of the same name; an empty value
  // removes it. A target that keeps none takes none of them.
  if (!rules_.targetNoEas) {
    for (const Xattr& x : extra) {
      std::erase_if(xattrs, [&](const Xattr& have) { return have.key == x.key; });
      if (!x.value.empty()) xattrs.push_back(x);
    }
  }
  if (word) SetWord(*word, &xattrs);

  // The permission bits follow the source, with read-only mirrored from its word. A mode that
  // keeps the owner's write permission (attributes are still to be written) and that the
  // creation mask leaves whole is given at the creation itself.
  mode_t mode = st.st_mode & 07777;
  if ((AttributeWord(StoredWord(xattrs), st) & kAttrReadOnly) != 0) {
    mode &= static_cast<mode_t>(~mode_t{0222});
  } else {
    mode |= S_IWUSR;
  }
  const bool modeAtCreation = (mode & S_IWUSR) != 0 && CreationKeeps(mode);

  if (replacing) {
    struct stat old;
    if (fstatat(targetDir, targetName, &old, AT_SYMLINK_NOFOLLOW) != 0) {
      return StatusFromErrno(errno);
    }
    if (!S_ISREG(old.st_mode)) return status::kAccessDenied;
    if (old.st_dev == st.st_dev && old.st_ino == st.st_ino) return status::kAccessDenied;
    // Replaced whatever its attributes: the new file takes the source's word and attributes.
    if (unlinkat(targetDir, targetName, 0) != 0) return StatusFromErrno(errno);
  }
  // An unchanged earlier copy of the source stands for the copy, linked under its name.
  if (earlier != nullptr &&
      LinkIfUnchanged(in, st, statted, xattrs, mode, *earlier, targetDir, targetName)) {
    return status::kOk;
  }
  // A new file, whatever stood under the name before.
  UniqueFd out(openat(targetDir, targetName, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                      modeAtCreation ? mode : mode_t{0600}));
  if (!out.valid()) return StatusFromErrno(errno);

  long long copied = 0;
  if (st.st_size > 0) {
    if (HostStatus s = CopyData(in, out.get(), st.st_size, statted, &copied); s != status::kOk) {
      return s;
    }
  }
  // A hint only: an error of the write-out is the flush's to report (syncfs sees it).
  if (copied > 0 && startWriteback_) sync_file_range(out.get(), 0, 0, SYNC_FILE_RANGE_WRITE);
  if (HostStatus s = WriteXattrs(out.get(), xattrs); s != status::kOk) return s;
  if (!modeAtCreation && fchmod(out.get(), mode) != 0) return StatusFromErrno(errno);
  const struct timespec times[2] = {{0, UTIME_OMIT}, st.st_mtim};
  if (futimens(out.get(), times) != 0) return StatusFromErrno(errno);
  return status::kOk;
}

}  // namespace vyr::linuxhost
