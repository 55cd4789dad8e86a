#include "host/linux/spare_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string_view>
#include <thread>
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

// Removes everything below the open directory `fd`, `depth` levels below a spare directory.
// Kept trees are ones the host showed whole, at most 130 levels deep; deeper is left.
void EmptyTree(int fd, int depth) {
  for (const std::string& name : Names(fd)) {
    if (unlinkat(fd, name.c_str(), 0) == 0 || errno != EISDIR) continue;
    if (depth < 160) {
      UniqueFd sub(openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      if (sub.valid()) EmptyTree(sub.get(), depth + 1);
    }
    unlinkat(fd, name.c_str(), AT_REMOVEDIR);
  }
}

}  // namespace

SpareFiles::SpareFiles(int rootFd) : rootFd_(rootFd), user_(geteuid()), group_(getegid()) {}

bool SpareFiles::OpenDirectory() {
  if (tried_) return directory_.valid();
  tried_ = true;
  RemoveLeftBehind();
  // Each host of the process a directory of its own.
  static std::atomic<unsigned> hosts{0};
  directoryName_ = std::string(kSpareDirectoryPrefix) + std::to_string(getpid()) + "." +
                   std::to_string(++hosts);
  if (mkdirat(rootFd_, directoryName_.c_str(), 0700) != 0) return false;
  UniqueFd dir(
      openat(rootFd_, directoryName_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  struct stat st;
  if (!dir.valid() || flock(dir.get(), LOCK_EX | LOCK_NB) != 0 || fstat(dir.get(), &st) != 0) {
    unlinkat(rootFd_, directoryName_.c_str(), AT_REMOVEDIR);
    return false;
  }
  dev_ = st.st_dev;
  directory_ = std::move(dir);
  return true;
}

bool SpareFiles::CanPark() {
  std::lock_guard<std::mutex> lock(mutex_);
  return OpenDirectory();
}

SpareFiles::~SpareFiles() {
  Release();
  if (!directory_.valid()) return;
  // The kept trees' directories, and what no copy could take (files with other links).
  EmptyTree(directory_.get(), 0);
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
    EmptyTree(dir.get(), 0);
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

void SpareFiles::Keep(long long size, const Spare& spare) {
  try {
    bySize_.emplace(size, spare);
  } catch (const std::bad_alloc&) {
    unlinkat(directory_.get(), spare.place.c_str(), 0);  // not kept after all
  }
}

bool SpareFiles::Keepable(const struct stat& st) const {
  if (!S_ISREG(st.st_mode) || st.st_nlink != 1 || st.st_uid != user_ || st.st_gid != group_) {
    return false;
  }
  // A spare is opened for writing: one without the owner's write permission only by root.
  return (st.st_mode & S_IWUSR) != 0 || user_ == 0;
}

bool SpareFiles::Park(int dirFd, const char* linuxName, const struct stat& st) {
  if (!Keepable(st)) return false;
  std::lock_guard<std::mutex> lock(mutex_);
  if (!OpenDirectory() || st.st_dev != dev_) return false;
  const std::uint64_t number = nextNumber_;
  const int shard = ShardFor(number);
  if (shard < 0) return false;
  // Room for its record first, so that a spare once moved is always recorded.
  std::multimap<long long, Spare>::node_type node;
  try {
    std::multimap<long long, Spare> one;
    one.emplace(st.st_size, Spare{std::to_string(number % kShards) + "/" + NumberName(number),
                                  static_cast<mode_t>(st.st_mode & 07777)});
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

std::optional<SpareFiles::Replaced> SpareFiles::KeepReplaced(int dirFd, const char* linuxName) {
  struct stat st;
  if (fstatat(dirFd, linuxName, &st, AT_SYMLINK_NOFOLLOW) != 0 || !Keepable(st)) {
    return std::nullopt;
  }
  int shard;
  std::uint64_t number;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!OpenDirectory() || st.st_dev != dev_) return std::nullopt;
    number = nextNumber_++;
    shard = ShardFor(number);
  }
  if (shard < 0 || linkat(dirFd, linuxName, shard, NumberName(number).c_str(), 0) != 0) {
    return std::nullopt;
  }
  return Replaced{number, st.st_size, static_cast<mode_t>(st.st_mode & 07777)};
}

namespace {

// The path of kept file `number` below the spare directory, without taking memory.
void PlaceOf(std::uint64_t number, std::size_t shards, char (&place)[48]) {
  std::snprintf(place, sizeof place, "%llu/%llu", static_cast<unsigned long long>(number % shards),
                static_cast<unsigned long long>(number));
}

}  // namespace

void SpareFiles::Adopt(const Replaced& replaced) {
  char place[48];
  PlaceOf(replaced.number, kShards, place);
  try {
    std::lock_guard<std::mutex> lock(mutex_);
    Keep(replaced.size, Spare{place, replaced.mode});
  } catch (const std::bad_alloc&) {
    unlinkat(directory_.get(), place, 0);  // freed after all
  }
}

void SpareFiles::Unkeep(const Replaced& replaced) {
  char place[48];
  PlaceOf(replaced.number, kShards, place);
  unlinkat(directory_.get(), place, 0);
}

bool SpareFiles::ParkTree(int dirFd, const char* linuxName, std::vector<TreeFile> files) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!OpenDirectory()) return false;
  const std::string tree = "t" + std::to_string(nextTree_);
  if (renameat2(dirFd, linuxName, directory_.get(), tree.c_str(), RENAME_NOREPLACE) != 0) {
    return false;
  }
  ++nextTree_;
  // Files left unrecorded (no memory) go with the tree's directories at the end.
  try {
    for (TreeFile& file : files) {
      if (!Keepable(file.st) || file.st.st_dev != dev_) continue;
      bySize_.emplace(file.st.st_size,
                      Spare{tree + "/" + file.relative, static_cast<mode_t>(file.st.st_mode & 07777)});
    }
  } catch (const std::bad_alloc&) {
  }
  return true;
}

std::optional<SpareFiles::Taken> SpareFiles::Take(int targetDir, const char* targetName,
                                                  long long size) {
  Spare spare;
  long long spareSize = 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (bySize_.empty()) return std::nullopt;
    // The smallest at least as large, else the largest: either way no block of it is freed
    // but past the new end.
    auto it = bySize_.lower_bound(size);
    if (it == bySize_.end()) it = std::prev(it);
    spareSize = it->first;
    spare = std::move(it->second);
    bySize_.erase(it);
  }
  if (linkat(directory_.get(), spare.place.c_str(), targetDir, targetName, 0) != 0) {
    if (errno == EEXIST || errno == EXDEV) {
      std::lock_guard<std::mutex> lock(mutex_);
      Keep(spareSize, spare);
    }
    return std::nullopt;
  }
  // Its one link again: the new name.
  unlinkat(directory_.get(), spare.place.c_str(), 0);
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
  // Each unlink waits for its discards; many go side by side on threads of their own.
  std::vector<const Spare*> all;
  try {
    all.reserve(spares.size());
    for (const auto& [size, spare] : spares) all.push_back(&spare);
  } catch (const std::bad_alloc&) {
    all.clear();
  }
  const auto unlinkEvery = [&](std::size_t from, std::size_t step) {
    for (std::size_t i = from; i < all.size(); i += step)
      unlinkat(directory_.get(), all[i]->place.c_str(), 0);
  };
  const std::size_t threads = std::min<std::size_t>(kReleaseThreads, all.size() / 64);
  std::vector<std::thread> workers;
  for (std::size_t t = 1; t < threads; ++t) {
    try {
      workers.emplace_back(unlinkEvery, t, threads);
    } catch (const std::exception&) {
      break;
    }
  }
  const std::size_t step = workers.size() + 1;
  unlinkEvery(0, step);
  for (std::thread& w : workers) w.join();
  if (all.empty()) {
    for (const auto& [size, spare] : spares) unlinkat(directory_.get(), spare.place.c_str(), 0);
  }
  return !spares.empty();
}

}  // namespace vyr::linuxhost
