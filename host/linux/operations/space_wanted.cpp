// LinuxHost::SpaceWanted: for the trace of a copy that found its file system full, the space
// the copy wants beyond what that file system has free. A file needs its size in whole blocks
// of the target's file system, a tree that for each of its files; what the copy got done and
// left at the target (a file cut short, the part of a tree copied) counts as done, unless the
// target stays as it was until the copy is complete. Free is what statvfs gives an ordinary
// user: root may use the blocks a file system keeps for it too, and so may need less.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <new>
#include <vector>

#include "host/linux/file_state.h"
#include "host/linux/linux_host.h"
#include "host/linux/paths/path_resolver.h"
#include "host/linux/unique_fd.h"

namespace vyr::linuxhost {
namespace {

std::uint64_t InBlocks(std::uint64_t size, std::uint64_t block) {
  return (size + block - 1) / block * block;
}

// The block-rounded sizes of the regular files of the tree whose top is open as `top`, walked
// without recursion, each directory read once.
std::uint64_t TreeBytes(UniqueFd top, std::uint64_t block) {
  std::uint64_t bytes = 0;
  std::vector<UniqueFd> pending;
  pending.push_back(std::move(top));
  while (!pending.empty()) {
    UniqueFd dirFd = std::move(pending.back());
    pending.pop_back();
    DIR* dir = fdopendir(dirFd.get());
    if (dir == nullptr) continue;
    dirFd.Release();
    while (const dirent* e = readdir(dir)) {
      const std::string_view n(e->d_name);
      if (n == "." || n == "..") continue;
      struct stat st;
      if (fstatat(dirfd(dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      if (S_ISREG(st.st_mode)) {
        bytes += InBlocks(static_cast<std::uint64_t>(st.st_size), block);
      } else if (S_ISDIR(st.st_mode)) {
        UniqueFd sub(
            openat(dirfd(dir), e->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (sub.valid()) pending.push_back(std::move(sub));
      }
    }
    closedir(dir);
  }
  return bytes;
}

// What the entry of `loc` holds, in blocks of `block` bytes; 0 for none.
std::uint64_t Bytes(const Location& loc, std::uint64_t block) {
  if (!loc.isRoot && !loc.Visible()) return 0;
  if (loc.IsDirectory()) {
    UniqueFd dir;
    if (OpenLocationDir(loc, &dir) != status::kOk) return 0;
    return TreeBytes(std::move(dir), block);
  }
  struct stat st;
  if (fstatat(loc.dirFd(), loc.entry->linuxName.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return 0;
  return InBlocks(static_cast<std::uint64_t>(st.st_size), block);
}

}  // namespace

std::optional<std::uint64_t> LinuxHost::SpaceWanted(const char* source, const char* target,
                                                    bool targetStays) {
  if (source == nullptr || target == nullptr) return std::nullopt;
  try {
    FileState& fs = *files_;
    Location src;
    Location dst;
    if (Resolve(fs, source, &src) != status::kOk || Resolve(fs, target, &dst) != status::kOk)
      return std::nullopt;
    struct statvfs v;
    if (fstatvfs(dst.dirFd(), &v) != 0) return std::nullopt;
    const std::uint64_t block = v.f_frsize != 0 ? v.f_frsize : v.f_bsize;
    if (block == 0) return std::nullopt;
    const std::uint64_t free = static_cast<std::uint64_t>(v.f_bavail) * block;
    std::uint64_t wanted = Bytes(src, block);
    if (!targetStays && !dst.isRoot && src.IsDirectory() == dst.IsDirectory()) {
      const std::uint64_t done = Bytes(dst, block);
      wanted = wanted > done ? wanted - done : 0;
    }
    // At least a block: the file system refused one.
    return wanted > free + block ? wanted - free : block;
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
}

}  // namespace vyr::linuxhost
