#include "host/linux/spare_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <string_view>
#include <vector>

namespace vyr::linuxhost {
namespace {

// The names of the entries of the open directory `fd`, "." and ".." left out.
std::vector<std::string> Names(int fd) {
  std::vector<std::string> names;
  alignas(struct dirent64) char buffer[4096];
  ssize_t got;
  while ((got = getdents64(fd, buffer, sizeof buffer)) > 0) {
    for (ssize_t at = 0; at < got;) {
      const auto* d = reinterpret_cast<const struct dirent64*>(buffer + at);
      at += d->d_reclen;
      const std::string_view name(d->d_name);
      if (name != "." && name != "..") names.emplace_back(name);
    }
  }
  return names;
}

std::string NumberName(std::uint64_t number) { return std::to_string(number); }

}  // namespace

SpareFiles::SpareFiles(int rootFd) : rootFd_(rootFd), user_(geteuid()), group_(getegid()) {
  RemoveLeftBehind();
  // Each host of the process a directory of its own.
  static std::atomic<unsigned> hosts{0};
  directoryName_ = std::string(kSpareDirectoryPrefix) + std::to_string(getpid()) + "." +
                   std::to_string(++hosts);
  if (mkdirat(rootFd_, directoryName_.c_str(), 0700) != 0) return;
  UniqueFd dir(
      openat(rootFd_, directoryName_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  struct stat st;
  if (!dir.valid() || flock(dir.get(), LOCK_EX | LOCK_NB) != 0 || fstat(dir.get(), &st) != 0) {
    unlinkat(rootFd_, directoryName_.c_str(), AT_REMOVEDIR);
    return;
  }
  dev_ = st.st_dev;
  directory_ = std::move(dir);
}

SpareFiles::~SpareFiles() {
  Release();
  if (!directory_.valid()) return;
  for (std::size_t i = 0; i < kShards; ++i) {
    if (!shards_[i].valid()) continue;
    shards_[i].Reset();
    unlinkat(directory_.get(), std::to_string(i).c_str(), AT_REMOVEDIR);
  }
  directory_.Reset();
  unlinkat(rootFd_, directoryName_.c_str(), AT_REMOVEDIR);
}

void SpareFiles::RemoveLeftBehind() {
  UniqueFd root(openat(rootFd_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!root.valid()) return;
  const std::string_view prefix(kSpareDirectoryPrefix);
  for (const std::string& name : Names(root.get())) {
    if (name.compare(0, prefix.size(), prefix) != 0) continue;
    UniqueFd dir(openat(rootFd_, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    // A directory whose lock is held belongs to a host that still runs.
    if (!dir.valid() || flock(dir.get(), LOCK_EX | LOCK_NB) != 0) continue;
    for (const std::string& entry : Names(dir.get())) {
      if (unlinkat(dir.get(), entry.c_str(), 0) == 0 || errno != EISDIR) continue;
      UniqueFd shard(
          openat(dir.get(), entry.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      if (shard.valid()) {
        for (const std::string& spare : Names(shard.get())) unlinkat(shard.get(), spare.c_str(), 0);
      }
      unlinkat(dir.get(), entry.c_str(), AT_REMOVEDIR);
    }
    unlinkat(rootFd_, name.c_str(), AT_REMOVEDIR);
  }
}

int SpareFiles::ShardFor(std::uint64_t number) {
  UniqueFd& shard = shards_[number % kShards];
  if (!shard.valid()) {
    const std::string name = std::to_string(number % kShards);
    if (mkdirat(directory_.get(), name.c_str(), 0700) != 0 && errno != EEXIST) return -1;
    shard.Reset(openat(directory_.get(), name.c_str(),
                       O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  }
  return shard.get();
}

void SpareFiles::Drop(std::uint64_t number) {
  unlinkat(shards_[number % kShards].get(), NumberName(number).c_str(), 0);
}

void SpareFiles::Keep(long long size, const Spare& spare) {
  try {
    bySize_.emplace(size, spare);
  } catch (const std::bad_alloc&) {
    Drop(spare.number);  // not kept after all
  }
}

bool SpareFiles::Park(int dirFd, const char* linuxName, const struct stat& st) {
  if (!S_ISREG(st.st_mode) || st.st_nlink != 1 || st.st_uid != user_ || st.st_gid != group_) {
    return false;
  }
  // A spare is opened for writing: one without the owner's write permission only by root.
  if ((st.st_mode & S_IWUSR) == 0 && user_ != 0) return false;
  std::lock_guard<std::mutex> lock(mutex_);
  if (!directory_.valid() || st.st_dev != dev_) return false;
  const std::uint64_t number = nextNumber_;
  const int shard = ShardFor(number);
  if (shard < 0) return false;
  // Room for its record first, so that a spare once moved is always recorded.
  std::multimap<long long, Spare>::node_type node;
  try {
    std::multimap<long long, Spare> one;
    one.emplace(st.st_size, Spare{number, static_cast<mode_t>(st.st_mode & 07777)});
    node = one.extract(one.begin());
  } catch (const std::bad_alloc&) {
    return false;
  }
  if (renameat2(dirFd, linuxName, shard, NumberName(number).c_str(), RENAME_NOREPLACE) != 0) {
    return false;
  }
  ++nextNumber_;
  bySize_.insert(std::move(node));
  return true;
}

std::optional<SpareFiles::Taken> SpareFiles::Take(int targetDir, const char* targetName,
                                                  long long size) {
  Spare spare{};
  long long spareSize = 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (bySize_.empty()) return std::nullopt;
    // The smallest at least as large, else the largest: either way no block of it is freed
    // but past the new end.
    auto it = bySize_.lower_bound(size);
    if (it == bySize_.end()) it = std::prev(it);
    spareSize = it->first;
    spare = it->second;
    bySize_.erase(it);
  }
  const int shard = shards_[spare.number % kShards].get();
  const std::string name = NumberName(spare.number);
  if (linkat(shard, name.c_str(), targetDir, targetName, 0) != 0) {
    std::lock_guard<std::mutex> lock(mutex_);
    Keep(spareSize, spare);
    return std::nullopt;
  }
  // Its one link again: the new name.
  unlinkat(shard, name.c_str(), 0);
  UniqueFd fd(openat(targetDir, targetName, O_WRONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd.valid()) {
    unlinkat(targetDir, targetName, 0);  // a spare that cannot be written is of no use
    return std::nullopt;
  }
  return Taken{std::move(fd), spareSize, spare.mode};
}

bool SpareFiles::Release() {
  std::multimap<long long, Spare> spares;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    spares.swap(bySize_);
  }
  for (const auto& [size, spare] : spares) Drop(spare.number);
  return !spares.empty();
}

std::size_t SpareFiles::count() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return bySize_.size();
}

}  // namespace vyr::linuxhost
