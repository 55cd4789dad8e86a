// HostCopy: one file or a whole tree (the work is in tree_copy.cpp).
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/ea_list.h"
#include "host/le_bytes.h"
#include "host/linux/copying/copy_pool.h"
#include "host/linux/errno_status.h"
#include "host/linux/file_state.h"
#include "host/linux/copying/known_source.h"
#include "host/linux/copying/link_base.h"
#include "host/linux/linux_host.h"
#include "host/linux/names/name_rules.h"
#include "host/linux/paths/path_resolver.h"
#include "host/linux/copying/tree_copy.h"
#include "host/linux/durability/work_names.h"
#include "host/linux/attributes/xattr_list.h"

namespace vyr::linuxhost {

namespace {

// A name in the target's directory that no drive shows, named in the drive's record of
// working entries first.
std::string InvisibleName(const Location& dst) {
  if (dst.drive->work != nullptr) dst.drive->work->Enter(*dst.dir);
  return WorkName("copy");
}

// The file copy of kCopyWholeOrOld: made under an invisible name, flushed, then renamed onto
// the target (replacing it only with kCopyReplace).
HostStatus CopyWholeOrOld(FileState& fs, TreeCopy& copy, std::uint32_t options, const Location& src,
                          const Location& dst, const DirEntry* existing, const DirEntry& newEntry) {
  if (existing != nullptr && existing->kind != EntryKind::kFile) return status::kAccessDenied;
  if (existing != nullptr && (options & kCopyReplace) == 0) return status::kAccessDenied;
  if (existing != nullptr) {
    // A file copied onto itself stays as it is.
    struct stat a;
    struct stat b;
    if (fstatat(src.dirFd(), src.entry->linuxName.c_str(), &a, AT_SYMLINK_NOFOLLOW) == 0 &&
        fstatat(dst.dirFd(), existing->linuxName.c_str(), &b, AT_SYMLINK_NOFOLLOW) == 0 &&
        a.st_dev == b.st_dev && a.st_ino == b.st_ino) {
      return status::kAccessDenied;
    }
  }
  DirEntry temporary = existing != nullptr ? *existing : newEntry;
  temporary.linuxName = InvisibleName(dst);
  HostStatus s = copy.CopyFile(src.dirFd(), src.entry->linuxName, dst.dirFd(), dst.listing.get(),
                               nullptr, temporary);
  dst.listing->Remove(temporary.folded, temporary.linuxName);
  DirCache::Changed(dst.listing);
  if (s == status::kOk) s = fs.durability.FlushAll();
  if (s == status::kOk) {
    const std::string& name = existing != nullptr ? existing->linuxName : newEntry.linuxName;
    const int r = existing != nullptr ? renameat(dst.dirFd(), temporary.linuxName.c_str(),
                                                 dst.dirFd(), name.c_str())
                                      : renameat2(dst.dirFd(), temporary.linuxName.c_str(),
                                                  dst.dirFd(), name.c_str(), RENAME_NOREPLACE);
    if (r != 0) s = StatusFromErrno(errno);
  }
  if (s != status::kOk) {
    unlinkat(dst.dirFd(), temporary.linuxName.c_str(), 0);
    return s;
  }
  if (existing == nullptr) dst.listing->Add(newEntry);
  fs.durability.Wrote(dst.dirId.first, dst.dirFd());
  return fs.durability.FlushAll();
}

// Removes the tree `name` of `dirFd` that a failed copy left under an invisible name, with
// everything in it; what cannot go stays (invisible, as it is).
void RemoveLeftTree(int dirFd, const char* name) {
  const int fd = openat(dirFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return;
  // Its directories may have been given modes without the owner's write permission.
  fchmod(fd, S_IRWXU);
  DIR* dir = fdopendir(fd);
  if (dir == nullptr) {
    close(fd);
    return;
  }
  std::vector<std::pair<std::string, bool>> entries;
  while (const dirent* e = readdir(dir)) {
    const std::string_view n(e->d_name);
    if (n == "." || n == "..") continue;
    struct stat st;
    if (fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    entries.emplace_back(e->d_name, S_ISDIR(st.st_mode));
  }
  for (const auto& [entry, isDir] : entries) {
    if (isDir) {
      RemoveLeftTree(fd, entry.c_str());
    } else {
      unlinkat(fd, entry.c_str(), 0);
    }
  }
  closedir(dir);
  unlinkat(dirFd, name, AT_REMOVEDIR);
}

// The tree copy of kCopyWholeOrOld onto a name that holds nothing: made under an invisible
// name, flushed, then renamed there, so that the name holds nothing or the whole tree.
HostStatus CopyTreeWholeOrOld(FileState& fs, TreeCopy& copy, UniqueFd sourceDir, TreeSide from,
                              const Location& dst, TreeSide into, const DirEntry& newEntry) {
  DirEntry temporary = newEntry;
  temporary.linuxName = InvisibleName(dst);
  HostStatus s = copy.CopyDirectory(std::move(sourceDir), from, dst.dirFd(), into,
                                    dst.listing.get(), nullptr, temporary);
  dst.listing->Remove(temporary.folded, temporary.linuxName);
  DirCache::Changed(dst.listing);
  if (s == status::kOk) s = fs.durability.FlushAll();
  if (s == status::kOk && renameat2(dst.dirFd(), temporary.linuxName.c_str(), dst.dirFd(),
                                    newEntry.linuxName.c_str(), RENAME_NOREPLACE) != 0) {
    s = StatusFromErrno(errno);
  }
  if (s != status::kOk) {
    RemoveLeftTree(dst.dirFd(), temporary.linuxName.c_str());
    return s;
  }
  dst.listing->Add(newEntry);
  fs.durability.Wrote(dst.dirId.first, dst.dirFd());
  return fs.durability.FlushAll();
}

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

// Both paths are checked by their text before either is looked up: a target name that the
// drive cannot hold (the usual first try of a copy onto an 8.3 drive) costs no system call.
// 2 for a source the host does not show.
HostStatus ResolveBoth(FileState& fs, const char* source, const char* target, Location* src,
                       Location* dst) {
  CheckedPath sourcePath;
  CheckedPath targetPath;
  if (HostStatus s = CheckPath(fs, source, &sourcePath); s != status::kOk) return s;
  if (HostStatus s = CheckPath(fs, target, &targetPath); s != status::kOk) return s;
  if (HostStatus s = Resolve(fs, std::move(sourcePath), src); s != status::kOk) return s;
  if (!src->isRoot && !src->Visible()) return status::kFileNotFound;
  return Resolve(fs, std::move(targetPath), dst);
}

HostStatus Copy(FileState& fs, const char* source, const char* target, std::uint32_t options) {
  Location src;
  Location dst;
  if (HostStatus s = ResolveBoth(fs, source, target, &src, &dst); s != status::kOk) return s;
  if (HostStatus s = dst.drive->BeginChange(); s != status::kOk) return s;
  // Whatever the copy makes is left for the next flush; a removal before it is flushed first.
  if (HostStatus s = fs.durability.BeforeWrite(); s != status::kOk) return s;
  fs.durability.Wrote(dst.dirId.first, dst.dirFd());

  TreeCopy copy(*src.drive, *dst.drive, options, fs.executor, fs.copyThreads);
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
  // Below the new tree of HostSetLinkBase, files are linked from the earlier tree where they
  // are unchanged; the entry's counterpart there is the name it ends under.
  if (EarlierDirPtr earlier = EarlierDirOf(fs, dst)) {
    copy.LinkUnchangedFrom(std::move(earlier), dst.isRoot ? std::string()
                                               : existing ? existing->linuxName
                                                          : newEntry.linuxName);
  }

  if (src.IsFile()) {
    if (dst.isRoot) return status::kAccessDenied;
    if ((options & kCopyWholeOrOld) != 0) {
      return CopyWholeOrOld(fs, copy, options, src, dst, existing, newEntry);
    }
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
  if ((options & kCopyWholeOrOld) != 0) {
    // A whole tree appears at once only where nothing stands yet.
    if (dst.isRoot || existing != nullptr) return status::kAccessDenied;
    return CopyTreeWholeOrOld(fs, copy, std::move(sourceDir), from, dst, into, newEntry);
  }
  if (dst.isRoot) {
    return copy.CopyContents(std::move(sourceDir), from, dst.dirFd(), into, dst.listing.get());
  }
  return copy.CopyDirectory(std::move(sourceDir), from, dst.dirFd(), into, dst.listing.get(),
                            existing, newEntry);
}

}  // namespace

namespace {}  // namespace

std::uint32_t LinuxHost::HostQueryCopyThreads() {
  const FileState& fs = *files_;
  return fs.copyThreads != 0 ? fs.copyThreads : DefaultCopyThreads(-1);
}

HostStatus LinuxHost::HostCopyLater(const char* source, const char* target, std::uint32_t options,
                                    const void* eas) {
  if (source == nullptr || target == nullptr) return status::kInvalidParameter;
  FileState& fs = *files_;
  try {
    std::vector<Xattr> extra;
    if (eas != nullptr) {
      if (HostStatus s = DecodeEaList(eas, &extra); s != status::kOk) return s;
    }
    Location src;
    Location dst;
    if (HostStatus s = ResolveBoth(fs, source, target, &src, &dst); s != status::kOk) return s;
    // The copy threads suit the target's file system, as a tree copy's do.
    const unsigned threads = fs.copyThreads != 0  ? fs.copyThreads
                             : fs.later.Started() ? kDefaultCopyThreads
                                                  : DefaultCopyThreads(dst.dirFd());
    // Only a file onto a free name is handed out; anything else is copied now, as HostCopy
    // and HostSetEas would, with the same result.
    if (threads <= 1 || !src.IsFile() || dst.isRoot || dst.entry || dst.drive->readOnly ||
        (options & kCopyWholeOrOld) != 0) {
      HostStatus s = Copy(fs, source, target, options);
      if (s == status::kOk && eas != nullptr && !dst.drive->noEas) HostSetEas(target, eas, false);
      if (s == status::kOk) fs.later.CopiedAtOnce();
      return s;
    }
    std::optional<KnownSource> known = KnownOf(fs, src);
    if (HostStatus s = dst.drive->BeginChange(); s != status::kOk) return s;
    DirEntry entry;
    if (HostStatus s = NewLinuxName(fs, dst, &entry.linuxName); s != status::kOk) return s;
    entry.name = dst.name;
    entry.folded = dst.folded;
    entry.kind = EntryKind::kFile;
    CopyRules rules;
    rules.sourceNoEas = src.drive->noEas;
    rules.targetNoEas = dst.drive->noEas;
    rules.failIfEasLost = (options & kCopyFailIfEasLost) != 0;
    rules.targetRemovals = dst.drive->removals.get();
    // The source is opened now, so that a file that cannot be read is refused here, as a copy
    // on the caller's thread would be.
    UniqueFd in;
    if (HostStatus s = FileCopier::OpenSource(src.dirFd(), src.entry->linuxName.c_str(), &in);
        s != status::kOk) {
      return s;
    }
    // Attributes that a `noeas` target would lose refuse the copy now too.
    if (rules.targetNoEas && rules.failIfEasLost) {
      std::vector<Xattr> carried;
      if (HostStatus s = FileCopier(rules).ReadXattrs(in.get(), &carried); s != status::kOk) {
        return s;
      }
    }
    if (HostStatus s = fs.durability.BeforeWrite(); s != status::kOk) return s;
    fs.durability.Wrote(dst.dirId.first, dst.dirFd());
    EarlierDirPtr earlier = EarlierDirOf(fs, dst);
    dst.listing->Add(entry);
    try {
      fs.later.HandOut(threads, rules, std::move(in), dst.dir, dst.dirId, dst.listing, entry,
                       std::move(extra), std::move(known), std::move(earlier));
    } catch (const std::bad_alloc&) {
      dst.listing->Remove(entry.folded, entry.linuxName);
      throw;
    }
    return status::kOk;
  } catch (const std::bad_alloc&) {
    return status::kNotEnoughMemory;
  }
}

HostStatus LinuxHost::HostCopyWait(HostStatus* statuses, std::uint32_t count) {
  FileState& fs = *files_;
  fs.later.Settle();
  const std::vector<HostStatus> ended = fs.later.TakeStatuses();
  HostStatus first = status::kOk;
  for (std::size_t i = 0; i < ended.size(); ++i) {
    if (first == status::kOk) first = ended[i];
    if (statuses != nullptr && i < count) statuses[i] = ended[i];
  }
  if (statuses != nullptr) {
    for (std::size_t i = ended.size(); i < count; ++i) statuses[i] = status::kOk;
  }
  const HostStatus flushed = fs.durability.FlushAll();
  return first != status::kOk ? first : flushed;
}

}  // namespace vyr::linuxhost
