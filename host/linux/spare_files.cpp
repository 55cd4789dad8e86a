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

#include "host/linux/on_threads.h"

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

// Removes everything below the open directory `top` (a spare directory) as EmptyTree does, on
// up to `threads` threads. Each directory that goes frees a block, and on a file system
// mounted with `discard` each waits for its discard: one after another, the directories left
// of a large kept tree took longer than a second. So the directories a few levels down are
// shared out among the threads, each removed whole by one, and the levels above them go last.
void EmptyTreeOnThreads(int top, std::size_t threads) {
  struct Part {
    int parent;
    std::string name;
    int depth;  // of its parent below `top`
  };
  std::vector<Part> parts;
  const auto addEntries = [&parts](int fd, int depth) {
    for (std::string& name : Names(fd)) {
      if (unlinkat(fd, name.c_str(), 0) == 0 || errno != EISDIR) continue;
      parts.push_back({fd, std::move(name), depth});
    }
  };
  addEntries(top, 0);
  // Split level by level until there are parts enough to share out.
  constexpr int kSplitLevels = 4;
  std::vector<UniqueFd> split;   // the directories split, open while their parts are removed
  std::vector<Part> splitParts;  // the same as entries of their parents, parents first
  for (int level = 0; level < kSplitLevels && !parts.empty() && parts.size() < threads * 8;
       ++level) {
    std::vector<Part> above = std::move(parts);
    parts.clear();
    for (Part& part : above) {
      UniqueFd sub(openat(part.parent, part.name.c_str(),
                          O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      if (!sub.valid()) continue;
      addEntries(sub.get(), part.depth + 1);
      split.push_back(std::move(sub));
      splitParts.push_back(std::move(part));
    }
  }
  std::atomic<std::size_t> next{0};
  OnThreads(std::min(threads, parts.size()), [&parts, &next](std::size_t) {
    for (std::size_t i; (i = next.fetch_add(1)) < parts.size();) {
      const Part& part = parts[i];
      UniqueFd sub(openat(part.parent, part.name.c_str(),
                          O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      if (sub.valid()) EmptyTree(sub.get(), part.depth + 1);
      unlinkat(part.parent, part.name.c_str(), AT_REMOVEDIR);
    }
  });
  // Children were split after their parents.
  for (auto it = splitParts.rbegin(); it != splitParts.rend(); ++it) {
    unlinkat(it->parent, it->name.c_str(), AT_REMOVEDIR);
  }
}

// The path of kept file `number` below the spare directory, without taking memory.
template <std::size_t N>
void PlaceOf(std::uint64_t number, std::size_t shards, char (&place)[N]) {
  std::snprintf(place, N, "%llu/%llu", static_cast<unsigned long long>(number % shards),
                static_cast<unsigned long long>(number));
}

// Writes "t<number>/", the start of the paths of kept tree `number`'s files; its length.
template <std::size_t N>
std::size_t TreePrefix(std::uint64_t number, char (&place)[N]) {
  const int written = std::snprintf(place, N, "t%llu/", static_cast<unsigned long long>(number));
  return static_cast<std::size_t>(written);
}

}  // namespace

SpareFiles::SpareFiles(int rootFd, unsigned threads)
    : rootFd_(rootFd),
      threads_(threads != 0 ? threads : kReleaseThreads),
      user_(geteuid()),
      group_(getegid()) {}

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
  // The kept trees' directories, and what no copy could take (files with other links). What a
  // shortage leaves of it goes one entry after another.
  try {
    EmptyTreeOnThreads(directory_.get(), threads_);
  } catch (const std::bad_alloc&) {
  }
  try {
    EmptyTree(directory_.get(), 0);
  } catch (const std::bad_alloc&) {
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

void SpareFiles::Keep(long long size, const Single& single) {
  try {
    singles_.emplace(size, single);
  } catch (const std::bad_alloc&) {
    char place[kPlaceBytes];
    PlaceOf(single.number, kShards, place);
    unlinkat(directory_.get(), place, 0);  // not kept after all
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
  Singles::node_type node;
  try {
    Singles one;
    one.emplace(st.st_size, Single{number, static_cast<mode_t>(st.st_mode & 07777)});
    node = one.extract(one.begin());
  } catch (const std::bad_alloc&) {
    return false;
  }
  if (renameat2(dirFd, linuxName, shard, NumberName(number).c_str(), RENAME_NOREPLACE) != 0) {
    return false;
  }
  ++nextNumber_;
  singles_.insert(std::move(node));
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

void SpareFiles::Adopt(const Replaced& replaced) {
  std::lock_guard<std::mutex> lock(mutex_);
  Keep(replaced.size, Single{replaced.number, replaced.mode});
}

void SpareFiles::Unkeep(const Replaced& replaced) {
  char place[kPlaceBytes];
  PlaceOf(replaced.number, kShards, place);
  unlinkat(directory_.get(), place, 0);
}

bool SpareFiles::ParkTree(int dirFd, const char* linuxName, SpareTree files) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!OpenDirectory()) return false;
  // Room for the records first; without it the tree still goes, its files unrecorded (they
  // go with its directories at the end).
  std::shared_ptr<KeptTree> kept;
  try {
    files.Seal();
    if (files.files() > 0) {
      kept = std::make_shared<KeptTree>(KeptTree{nextTree_, std::move(files)});
      trees_.reserve(trees_.size() + 1);
    }
  } catch (const std::bad_alloc&) {
    kept.reset();
  }
  char tree[32];
  std::snprintf(tree, sizeof tree, "t%llu", static_cast<unsigned long long>(nextTree_));
  if (renameat2(dirFd, linuxName, directory_.get(), tree, RENAME_NOREPLACE) != 0) return false;
  ++nextTree_;
  if (kept != nullptr) trees_.push_back(std::move(kept));
  return true;
}

bool SpareFiles::Choose(long long size, Chosen* chosen, char (&place)[kPlaceBytes]) {
  // The smallest at least as large, else the largest: either way no block of it is freed but
  // past the new end.
  bool found = false;
  bool single = false;
  std::size_t fromTree = 0;
  std::size_t file = 0;
  long long best = 0;
  const auto consider = [&](bool isSingle, std::size_t t, std::size_t at, long long spareSize,
                            bool larger) {
    if (!found || (larger ? spareSize > best : spareSize < best)) {
      found = true;
      single = isSingle;
      fromTree = t;
      file = at;
      best = spareSize;
    }
  };
  for (const bool fallback : {false, true}) {
    if (!singles_.empty()) {
      const auto it = fallback ? std::prev(singles_.end()) : singles_.lower_bound(size);
      if (it != singles_.end()) consider(true, 0, 0, it->first, fallback);
    }
    for (std::size_t t = 0; t < trees_.size(); ++t) {
      const SpareTree& files = trees_[t]->files;
      const std::size_t at = fallback ? files.Largest() : files.SmallestFrom(size);
      if (at != SpareTree::kNone) consider(false, t, at, files.SizeOf(at), fallback);
    }
    if (found) break;
  }
  if (!found) return false;
  if (single) {
    const auto it = singles_.lower_bound(best);
    PlaceOf(it->second.number, kShards, place);
    chosen->size = it->first;
    chosen->mode = it->second.mode;
    chosen->single = singles_.extract(it);
    return true;
  }
  std::shared_ptr<KeptTree>& tree = trees_[fromTree];
  const std::size_t prefix = TreePrefix(tree->number, place);
  const bool named = tree->files.PathOf(file, place + prefix, sizeof place - prefix);
  tree->files.Take(file);
  chosen->size = tree->files.SizeOf(file);
  chosen->mode = tree->files.ModeOf(file);
  chosen->file = file;
  chosen->tree = tree;
  if (tree->files.left() == 0) trees_.erase(trees_.begin() + static_cast<std::ptrdiff_t>(fromTree));
  // A path too long to write is never met (the tree's paths fit the drive's limit); such a
  // spare stays taken and goes with its tree at the end.
  return named || Choose(size, chosen, place);
}

void SpareFiles::PutBack(Chosen chosen) {
  if (!chosen.single.empty()) {
    singles_.insert(std::move(chosen.single));
    return;
  }
  const bool emptied = chosen.tree->files.left() == 0;
  chosen.tree->files.PutBack(chosen.file);
  if (!emptied) return;
  try {
    trees_.push_back(std::move(chosen.tree));
  } catch (const std::bad_alloc&) {
    // Unrecorded, it goes with its tree at the end.
  }
}

std::optional<SpareFiles::Taken> SpareFiles::Take(int targetDir, const char* targetName,
                                                  long long size) {
  Chosen chosen;
  char place[kPlaceBytes];
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!Choose(size, &chosen, place)) return std::nullopt;
  }
  if (linkat(directory_.get(), place, targetDir, targetName, 0) != 0) {
    if (errno == EEXIST || errno == EXDEV) {
      std::lock_guard<std::mutex> lock(mutex_);
      PutBack(std::move(chosen));
    }
    return std::nullopt;
  }
  // Its one link again: the new name.
  unlinkat(directory_.get(), place, 0);
  UniqueFd fd(openat(targetDir, targetName, O_WRONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd.valid()) {
    unlinkat(targetDir, targetName, 0);  // a spare that cannot be written is of no use
    return std::nullopt;
  }
  return Taken{std::move(fd), chosen.size, chosen.mode};
}

bool SpareFiles::Release() {
  Singles singles;
  Trees trees;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    singles.swap(singles_);
    trees.swap(trees_);
  }
  std::size_t count = singles.size();
  for (const auto& tree : trees) count += tree->files.left();
  // Each unlink waits for its discards; many go side by side on threads of their own, each
  // taking every step-th spare of the records, which it only reads.
  const auto unlinkEvery = [&](std::size_t from, std::size_t step) {
    char place[kPlaceBytes];
    std::size_t i = 0;
    for (const auto& [size, single] : singles) {
      if (i++ % step != from) continue;
      PlaceOf(single.number, kShards, place);
      unlinkat(directory_.get(), place, 0);
    }
    for (const auto& tree : trees) {
      const std::size_t prefix = TreePrefix(tree->number, place);
      for (std::size_t f = 0; f < tree->files.files(); ++f) {
        if (!tree->files.IsLeft(f) || i++ % step != from) continue;
        if (tree->files.PathOf(f, place + prefix, sizeof place - prefix)) {
          unlinkat(directory_.get(), place, 0);
        }
      }
    }
  };
  const std::size_t threads = std::max<std::size_t>(1, std::min(threads_, count / 64));
  OnThreads(threads, [&](std::size_t part) { unlinkEvery(part, threads); });
  return count > 0;
}

}  // namespace vyr::linuxhost
