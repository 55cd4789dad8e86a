// HostCopy: one file or a whole tree (the work is in tree_copy.cpp).
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "host/linux/errno_status.h"
#include "host/linux/file_state.h"
#include "host/linux/linux_host.h"
#include "host/linux/name_rules.h"
#include "host/linux/path_resolver.h"
#include "host/linux/tree_copy.h"

namespace vyr::linuxhost {

namespace {

HostStatus Copy(FileState& fs, const char* source, const char* target, std::uint32_t options);

}  // namespace

HostStatus LinuxHost::HostCopy(const char* source, const char* target, std::uint32_t options) {
  if (source == nullptr || target == nullptr) return status::kInvalidParameter;
  // A shortage of the host's own memory (listings of a large tree) is a status, never the end
  // of the process.
  try {
    return Copy(*files_, source, target, options);
  } catch (const std::bad_alloc&) {
    return status::kNotEnoughMemory;
  }
}

namespace {

HostStatus Copy(FileState& fs, const char* source, const char* target, std::uint32_t options) {
  // Both paths are checked by their text before either is looked up: a target name that the
  // drive cannot hold (the usual first try of a copy onto an 8.3 drive) costs no system call.
  CheckedPath sourcePath;
  CheckedPath targetPath;
  if (HostStatus s = CheckPath(fs, source, &sourcePath); s != status::kOk) return s;
  if (HostStatus s = CheckPath(fs, target, &targetPath); s != status::kOk) return s;
  Location src;
  Location dst;
  if (HostStatus s = Resolve(fs, std::move(sourcePath), &src); s != status::kOk) return s;
  if (!src.isRoot && !src.Visible()) return status::kFileNotFound;
  if (HostStatus s = Resolve(fs, std::move(targetPath), &dst); s != status::kOk) return s;
  if (dst.drive->readOnly) return status::kWriteProtect;
  // Whatever the copy makes is left for the next flush; a removal before it is flushed first.
  if (HostStatus s = fs.durability.BeforeWrite(); s != status::kOk) return s;
  fs.durability.Wrote(dst.dirId.first, dst.dirFd());

  TreeCopy copy(*src.drive, *dst.drive, options, fs.copyThreads);
  DirEntry newEntry;
  const DirEntry* existing = dst.entry ? &*dst.entry : nullptr;
  if (!dst.isRoot && existing == nullptr) {
    std::string linuxName;
    if (HostStatus s = NewLinuxName(fs, dst, &linuxName); s != status::kOk) return s;
    newEntry.linuxName = linuxName;
    newEntry.name = dst.name;
    newEntry.folded = dst.folded;
    newEntry.kind = src.IsDirectory() ? EntryKind::kDirectory : EntryKind::kFile;
  }

  if (src.IsFile()) {
    if (dst.isRoot) return status::kAccessDenied;
    return copy.CopyFile(src.dirFd(), src.entry->linuxName, dst.dirFd(), dst.listing.get(),
                         existing, newEntry);
  }

  UniqueFd sourceDir;
  if (HostStatus s = OpenLocationDir(src, &sourceDir); s != status::kOk) return s;
  struct stat st;
  if (fstat(sourceDir.get(), &st) != 0) return StatusFromErrno(errno);
  // A target inside its own source (or the source itself) would copy without end; the
  // target's drive may itself lie inside the source's tree.
  const DirId sourceId{st.st_dev, st.st_ino};
  const std::vector<DirId>& outer = dst.drive->enclosing;
  if (std::find(dst.chain().begin(), dst.chain().end(), sourceId) != dst.chain().end() ||
      std::find(outer.begin(), outer.end(), sourceId) != outer.end()) {
    return status::kAccessDenied;
  }
  if (existing != nullptr && existing->kind == EntryKind::kDirectory) {
    struct stat t;
    if (fstatat(dst.dirFd(), existing->linuxName.c_str(), &t, AT_SYMLINK_NOFOLLOW) == 0 &&
        DirId{t.st_dev, t.st_ino} == sourceId) {
      return status::kAccessDenied;
    }
  }
  const CodePage& page = fs.page;
  const std::size_t sourceDirChars = PathChars(page, src.dirNames());
  const TreeSide from{src.isRoot
                          ? sourceDirChars
                          : NamePrefixChars(sourceDirChars) + CountChars(page, src.entry->name)};
  const TreeSide into{PathChars(page, dst.dirNames())};
  if (dst.isRoot) {
    return copy.CopyContents(std::move(sourceDir), from, dst.dirFd(), into, dst.listing.get());
  }
  return copy.CopyDirectory(std::move(sourceDir), from, dst.dirFd(), into, dst.listing.get(),
                            existing, newEntry);
}

}  // namespace

}  // namespace vyr::linuxhost
