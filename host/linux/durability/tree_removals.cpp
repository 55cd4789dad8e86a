#include "host/linux/durability/tree_removals.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <new>
#include <string_view>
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

TreeRemovals::TreeRemovals(int rootFd, Executor& executor, unsigned threads)
    : rootFd_(rootFd),
      threads_(threads != 0 ? threads : kRemovalThreads),
      group_(executor, threads_ > 1 ? threads_ : 0) {}

TreeRemovals::~TreeRemovals() {
  Finish();
}

std::string TreeRemovals::NewName() {
  static std::atomic<unsigned> removed{0};
  return std::string(kRemovedTreePrefix) + std::to_string(getpid()) + "." +
         std::to_string(++removed);
}

void TreeRemovals::Start(const std::string& name, UniqueFd top) {
  struct stat st;
  if (fstat(top.get(), &st) != 0) return;
  MutexLock lock(mutex_);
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
  if (!Wake()) Run();  // on the caller's thread, whole
}

bool TreeRemovals::Wake() {
  if (!group_.Threaded()) return false;
  if (tasks_ >= threads_) return true;  // those that run take it
  ++tasks_;
  mutex_.Unlock();
  const bool submitted = group_.Submit({&TreeRemovals::Work, this, 0});
  mutex_.Lock();
  if (!submitted) --tasks_;
  return tasks_ != 0;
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
  group_.Wait();
  MutexLock lock(mutex_);
  while (running_ != 0) {
    if (!items_.empty()) {
      Run();  // waiting for a thread of the pool: taken here
      continue;
    }
    idle_.Wait(mutex_);
  }
  const bool sync = std::exchange(unsynced_, false);
  const bool any = removedAny_;
  lock.Unlock();
  if (sync) syncfs(rootFd_);
  return any;
}

void TreeRemovals::Work(void* self, std::size_t) {
  auto& removals = *static_cast<TreeRemovals*>(self);
  MutexLock lock(removals.mutex_);
  removals.Run();
  --removals.tasks_;
}

void TreeRemovals::Run() {
  while (!items_.empty()) {
    Item item = std::move(items_.back());
    items_.pop_back();
    mutex_.Unlock();
    Do(item);
    item = Item{};
    mutex_.Lock();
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
  MutexLock lock(mutex_);
  if (!group_.Threaded()) return false;
  try {
    items_.push_back(std::move(item));  // moved only once it is queued
  } catch (const std::bad_alloc&) {
    return false;
  }
  ++dir->left;
  // With no task to take it, the thread that queued it does, in its own Run.
  Wake();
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
      MutexLock lock(mutex_);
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
    MutexLock lock(mutex_);
    ++dir->left;  // until `sub` goes
  }
  Item listing{sub, {}};
  if (Queue(listing)) return;
  // No thread takes it (or no memory to queue it): emptied here.
  {
    MutexLock lock(mutex_);
    ++sub->left;
  }
  ReadListing(sub);
  Done(std::move(sub));
}

void TreeRemovals::Done(std::shared_ptr<Dir> dir) {
  while (dir != nullptr) {
    {
      MutexLock lock(mutex_);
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
        MutexLock lock(mutex_);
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
      MutexLock lock(mutex_);
      unsynced_ = true;
      if (--running_ == 0) idle_.NotifyAll();
      return;
    }
    std::shared_ptr<Dir> up = std::move(dir->parent);
    dir = std::move(up);
  }
}

}  // namespace vyr::linuxhost
