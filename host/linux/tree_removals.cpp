#include "host/linux/tree_removals.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <new>
#include <string_view>
#include <system_error>
#include <utility>

namespace vyr::linuxhost {
namespace {

// Names of one directory unlinked as one item, so that a large directory is shared out.
constexpr std::size_t kGroupNames = 256;
// Items waiting past which a thread that reads a listing unlinks its names itself, so that
// the names waiting stay few.
constexpr std::size_t kMaxWaiting = 64;
// Listings of one directory at most: one more when entries came into it while it was emptied.
constexpr int kPasses = 3;
// Earlier versions of the host kept a directory of their own under this name in a drive's
// root; one that a killed run left goes as a removed tree does.
constexpr std::string_view kEarlierWorkPrefix = "\x01vyr-spare.";

constexpr int kDirFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// Lets the owner write into the open directory `fd`, for a read-only directory of the tree
// whose entries are to go; whether it changed.
bool OpenUp(int fd) {
  struct stat st;
  return fstat(fd, &st) == 0 && (st.st_mode & S_IRWXU) != S_IRWXU &&
         fchmod(fd, (st.st_mode & 07777) | S_IRWXU) == 0;
}

// The names of the open directory `fd` from its position on, its subdirectories apart. Out of
// line, so that its buffer is not on the stack of a removal that goes deeper on one thread.
[[gnu::noinline]] void ReadNames(int fd, std::vector<std::string>* files,
                                 std::vector<std::string>* subdirs) {
  alignas(struct dirent64) char buffer[32768];
  ssize_t got;
  while ((got = getdents64(fd, buffer, sizeof buffer)) > 0) {
    for (ssize_t at = 0; at < got;) {
      const auto* d = reinterpret_cast<const struct dirent64*>(buffer + at);
      at += d->d_reclen;
      const std::string_view name(d->d_name);
      if (name == "." || name == "..") continue;
      (d->d_type == DT_DIR ? subdirs : files)->emplace_back(name);
    }
  }
}

}  // namespace

struct TreeRemovals::Dir {
  std::shared_ptr<Dir> parent;  // none: the top of a tree
  std::string name;             // in the parent, or in the root
  UniqueFd fd;                  // open from its first listing until it goes
  dev_t dev = 0;                // the file system of the tree: no other is entered
  // Its items queued and not done, and its subdirectories not yet removed (under mutex_).
  std::size_t left = 0;
  int passes = 0;               // listings read
};

TreeRemovals::TreeRemovals(int rootFd, unsigned threads)
    : rootFd_(rootFd), threads_(threads != 0 ? threads : kThreads) {}

TreeRemovals::~TreeRemovals() {
  Finish();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ending_ = true;
  }
  wake_.notify_all();
  for (std::thread& t : workers_) t.join();
}

std::string TreeRemovals::NewName() {
  static std::atomic<unsigned> removed{0};
  return std::string(kRemovedTreePrefix) + std::to_string(getpid()) + "." +
         std::to_string(++removed);
}

void TreeRemovals::Start(const std::string& name, UniqueFd top) {
  struct stat st;
  if (fstat(top.get(), &st) != 0) return;
  std::unique_lock<std::mutex> lock(mutex_);
  try {
    auto dir = std::make_shared<Dir>();
    dir->name = name;
    dir->dev = st.st_dev;
    dir->fd = std::move(top);
    dir->left = 1;
    items_.push_back({std::move(dir), {}});
  } catch (const std::bad_alloc&) {
    return;  // left under its name, for the next host
  }
  ++running_;
  removedAny_ = true;
  if (threads_ > 1 && workers_.empty()) {
    try {
      for (unsigned i = 0; i < threads_; ++i) workers_.emplace_back(&TreeRemovals::Work, this);
    } catch (const std::system_error&) {
    }
  }
  if (workers_.empty()) {
    Run(lock, true);  // on the caller's thread, whole
    return;
  }
  lock.unlock();
  wake_.notify_one();
}

void TreeRemovals::StartLeftBehind() {
  UniqueFd root(openat(rootFd_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!root.valid()) return;
  std::vector<std::string> names;
  try {
    alignas(struct dirent64) char buffer[4096];
    ssize_t got;
    while ((got = getdents64(root.get(), buffer, sizeof buffer)) > 0) {
      for (ssize_t at = 0; at < got;) {
        const auto* d = reinterpret_cast<const struct dirent64*>(buffer + at);
        at += d->d_reclen;
        const std::string_view name(d->d_name);
        if (name.starts_with(kRemovedTreePrefix) || name.starts_with(kEarlierWorkPrefix)) {
          names.emplace_back(name);
        }
      }
    }
  } catch (const std::bad_alloc&) {
  }
  for (const std::string& name : names) {
    UniqueFd dir(openat(rootFd_, name.c_str(), kDirFlags));
    // A tree whose lock is held is being removed by a host that still runs; one that went
    // while it was opened here is no longer under that name.
    struct stat opened;
    struct stat named;
    if (!dir.valid() || flock(dir.get(), LOCK_EX | LOCK_NB) != 0 || fstat(dir.get(), &opened) != 0 ||
        fstatat(rootFd_, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
        opened.st_ino != named.st_ino || opened.st_dev != named.st_dev) {
      continue;
    }
    Start(name, std::move(dir));
  }
}

bool TreeRemovals::Finish() {
  std::unique_lock<std::mutex> lock(mutex_);
  idle_.wait(lock, [this] { return running_ == 0; });
  const bool sync = std::exchange(unsynced_, false);
  const bool any = removedAny_;
  lock.unlock();
  if (sync) syncfs(rootFd_);
  return any;
}

void TreeRemovals::Work() {
  std::unique_lock<std::mutex> lock(mutex_);
  Run(lock, false);
}

void TreeRemovals::Run(std::unique_lock<std::mutex>& lock, bool untilIdle) {
  for (;;) {
    if (!untilIdle) wake_.wait(lock, [this] { return ending_ || !items_.empty(); });
    if (items_.empty()) return;
    Item item = std::move(items_.back());
    items_.pop_back();
    lock.unlock();
    Do(item);
    item = Item{};
    lock.lock();
  }
}

void TreeRemovals::Do(Item& item) {
  // A shortage leaves what it met where it is: the tree then stays under its name, for the
  // next host.
  try {
    if (item.names.empty()) {
      ReadListing(item.dir);
    } else {
      UnlinkNames(item.dir, item.names);
    }
  } catch (const std::bad_alloc&) {
  }
  Done(std::move(item.dir));
}

bool TreeRemovals::Queue(Item& item) {
  const std::shared_ptr<Dir> dir = item.dir;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (workers_.empty()) return false;
    try {
      items_.push_back(std::move(item));  // moved only once it is queued
    } catch (const std::bad_alloc&) {
      return false;
    }
    ++dir->left;
  }
  wake_.notify_one();
  return true;
}

void TreeRemovals::ReadListing(const std::shared_ptr<Dir>& dir) {
  if (!dir->fd.valid()) {
    // A directory below the top: entered without following a link, and only on the tree's
    // own file system.
    const int parent = dir->parent->fd.get();
    UniqueFd fd(openat(parent, dir->name.c_str(), kDirFlags));
    if (!fd.valid()) {
      if (errno == ENOTDIR || errno == ELOOP) unlinkat(parent, dir->name.c_str(), 0);
      return;
    }
    struct stat st;
    if (fstat(fd.get(), &st) != 0 || st.st_dev != dir->dev) return;
    dir->fd = std::move(fd);
  }
  // From its first entry: the top was read before, and so is a directory read again.
  if (lseek(dir->fd.get(), 0, SEEK_SET) != 0) return;
  ++dir->passes;
  // The whole listing is read before anything in the directory goes: a directory that changes
  // between two reads of its listing has its position in the listing found anew, which in a
  // large directory costs as much as reading it whole.
  std::vector<std::string> files;
  std::vector<std::string> subdirs;
  ReadNames(dir->fd.get(), &files, &subdirs);
  std::vector<std::string> names;
  for (std::string& name : files) {
    names.push_back(std::move(name));
    if (names.size() < kGroupNames) continue;
    std::size_t waiting;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      waiting = items_.size();
    }
    Item group{dir, std::move(names)};
    if (waiting >= kMaxWaiting || !Queue(group)) UnlinkNames(dir, group.names);
    names.clear();
  }
  UnlinkNames(dir, names);
  files = {};  // not held while the subdirectories go, perhaps on this thread
  for (const std::string& name : subdirs) Enter(dir, name);
}

void TreeRemovals::UnlinkNames(const std::shared_ptr<Dir>& dir,
                               const std::vector<std::string>& names) {
  const int fd = dir->fd.get();
  bool openedUp = false;
  for (const std::string& name : names) {
    if (unlinkat(fd, name.c_str(), 0) == 0) continue;
    if ((errno == EACCES || errno == EPERM) && !openedUp) {
      openedUp = true;
      if (OpenUp(fd) && unlinkat(fd, name.c_str(), 0) == 0) continue;
    }
    if (errno != EISDIR) continue;  // left: the directory then stays
    Enter(dir, name);  // a directory whose kind the listing did not tell
  }
}

void TreeRemovals::Enter(const std::shared_ptr<Dir>& dir, std::string_view name) {
  auto sub = std::make_shared<Dir>();
  sub->parent = dir;
  sub->name = name;
  sub->dev = dir->dev;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ++dir->left;  // until `sub` goes
  }
  Item listing{sub, {}};
  if (Queue(listing)) return;
  // No thread takes it (or no memory to queue it): emptied here.
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ++sub->left;
  }
  ReadListing(sub);
  Done(std::move(sub));
}

void TreeRemovals::Done(std::shared_ptr<Dir> dir) {
  while (dir != nullptr) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (--dir->left != 0) return;
    }
    // Everything below it is gone, but for entries that came meanwhile: those are read anew.
    const int parent = dir->parent != nullptr ? dir->parent->fd.get() : rootFd_;
    int removed = unlinkat(parent, dir->name.c_str(), AT_REMOVEDIR);
    if (removed != 0 && (errno == EACCES || errno == EPERM) && dir->parent != nullptr &&
        OpenUp(parent)) {
      removed = unlinkat(parent, dir->name.c_str(), AT_REMOVEDIR);
    }
    if (removed != 0 && errno == ENOTEMPTY && dir->fd.valid() && dir->passes < kPasses) {
      {
        std::lock_guard<std::mutex> lock(mutex_);
        dir->left = 1;
      }
      try {
        ReadListing(dir);
      } catch (const std::bad_alloc&) {
      }
      continue;
    }
    dir->fd.Reset();  // the top's lock goes with it
    if (dir->parent == nullptr) {
      std::lock_guard<std::mutex> lock(mutex_);
      unsynced_ = true;
      if (--running_ == 0) idle_.notify_all();
      return;
    }
    std::shared_ptr<Dir> up = std::move(dir->parent);
    dir = std::move(up);
  }
}

}  // namespace vyr::linuxhost
