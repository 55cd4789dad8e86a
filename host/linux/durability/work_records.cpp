#include "host/linux/durability/work_records.h"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <new>
#include <string_view>
#include <vector>

#include "host/linux/durability/work_names.h"

namespace vyr::linuxhost {
namespace {

// Forks of this process so far, counted in each child: a child that goes on with its parent's
// host makes a record of its own without asking its process id on every entry.
std::atomic<unsigned> forks{0};

unsigned ForksSoFar() {
  static const int counted = pthread_atfork(nullptr, nullptr, [] { ++forks; });
  static_cast<void>(counted);
  return forks.load(std::memory_order_relaxed);
}

void Lock(int fd, int how) {
  while (flock(fd, how) != 0 && errno == EINTR) {
  }
}

// The record directory of the root, open and locked: made when `make`, taken anew when another
// host removed it between the open and the lock. Invalid when there is none (or it cannot be
// made or opened).
UniqueFd LockedRecordDirectory(int rootFd, bool make) {
  for (int attempt = 0; attempt < 8; ++attempt) {
    if (make) {
      if (mkdirat(rootFd, kWorkRecordDirectory, 0700) == 0) {
        fsync(rootFd);
      } else if (errno != EEXIST) {
        return UniqueFd();
      }
    }
    UniqueFd dir(
        openat(rootFd, kWorkRecordDirectory, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!dir.valid()) {
      if (errno == ENOENT && make) continue;
      return UniqueFd();
    }
    Lock(dir.get(), LOCK_EX);
    struct stat st;
    if (fstat(dir.get(), &st) == 0 && st.st_nlink > 0) return dir;
  }
  return UniqueFd();
}

// The names in the directory `fd`, but for `.` and `..`.
std::vector<std::string> Names(int fd) {
  std::vector<std::string> names;
  const int listing = fcntl(fd, F_DUPFD_CLOEXEC, 0);
  DIR* dir = listing >= 0 ? fdopendir(listing) : nullptr;
  if (dir == nullptr) {
    if (listing >= 0) close(listing);
    return names;
  }
  rewinddir(dir);
  while (const dirent* e = readdir(dir)) {
    const std::string_view n(e->d_name);
    if (n != "." && n != "..") names.emplace_back(n);
  }
  closedir(dir);
  return names;
}

// The process id a record's name `PID.N` gives; 0 for a name of another form.
pid_t RecordPid(std::string_view name) {
  const std::size_t dot = name.find('.');
  if (dot == 0 || dot == std::string_view::npos || dot > 9) return 0;
  pid_t pid = 0;
  for (std::size_t i = 0; i < dot; ++i) {
    if (name[i] < '0' || name[i] > '9') return 0;
    pid = pid * 10 + (name[i] - '0');
  }
  return pid;
}

// The whole content of the open file `fd`.
std::string Content(int fd) {
  std::string content;
  char buffer[4096];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return content;
    content.append(buffer, static_cast<std::size_t>(n));
  }
}

// The directory of `rootFd` that `path` (names joined by '/', empty for the root) leads to,
// opened name by name without following a link; invalid when it is gone.
UniqueFd OpenBelow(int rootFd, std::string_view path) {
  UniqueFd dir(fcntl(rootFd, F_DUPFD_CLOEXEC, 0));
  while (dir.valid() && !path.empty()) {
    const std::size_t slash = path.find('/');
    const std::string name(path.substr(0, slash));
    path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
    if (name.empty() || name == "." || name == "..") return UniqueFd();
    dir.Reset(openat(dir.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  }
  return dir;
}

// Removes the working entries of process `pid` from the directories the record `content`
// names; gives the number of entries removed.
std::size_t RemoveLeftEntries(int rootFd, std::string_view content, pid_t pid) {
  std::size_t removed = 0;
  for (std::size_t end; (end = content.find('\0')) != std::string_view::npos;
       content.remove_prefix(end + 1)) {
    const UniqueFd dir = OpenBelow(rootFd, content.substr(0, end));
    if (!dir.valid()) continue;
    for (const std::string& name : Names(dir.get()))
      if (IsWorkNameOf(name, pid)) removed += RemoveWorkEntry(dir.get(), name.c_str());
  }
  return removed;
}

}  // namespace

void WorkRecord::Sweep() noexcept {
  UniqueFd dir = LockedRecordDirectory(rootFd_, false);
  if (!dir.valid()) return;
  try {
    SweepLocked(dir.get());
  } catch (const std::bad_alloc&) {
  }
  // An empty record directory goes; a record made later makes it again.
  if (!record_.valid()) unlinkat(rootFd_, kWorkRecordDirectory, AT_REMOVEDIR);
}

void WorkRecord::SweepLocked(int dirFd) {
  for (const std::string& name : Names(dirFd)) {
    if (name == recordName_) continue;
    const pid_t pid = RecordPid(name);
    if (pid == 0) continue;
    UniqueFd record(openat(dirFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!record.valid()) continue;
    // A live host holds its record locked.
    if (flock(record.get(), LOCK_EX | LOCK_NB) != 0) continue;
    // The root is looked at too: where a host keeps the working directories of a whole drive.
    std::string content = Content(record.get());
    if (!content.starts_with('\0') &&
        content.find(std::string_view("\0\0", 2)) == std::string::npos)
      content.insert(0, 1, '\0');
    const std::size_t removed = RemoveLeftEntries(rootFd_, content, pid);
    if (unlinkat(dirFd, name.c_str(), 0) != 0) continue;
    if (notes_.on()) {
      notes_.Note("working entries: removed " + std::to_string(removed) +
                  " left by ended process " + std::to_string(pid) + " (record " +
                  NotePath(dirFd, name) + ")");
    }
  }
}

bool WorkRecord::MakeRecord() {
  static std::atomic<unsigned> made{0};
  UniqueFd dir = LockedRecordDirectory(rootFd_, true);
  std::string name = std::to_string(getpid()) + "." + std::to_string(++made);
  UniqueFd record;
  if (dir.valid()) {
    record.Reset(openat(dir.get(), name.c_str(),
                        O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600));
  }
  // Made under the directory's lock, so no other host takes it before it is locked itself.
  if (!record.valid() || flock(record.get(), LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    if (record.valid()) unlinkat(dir.get(), name.c_str(), 0);
    if (notes_.on()) {
      notes_.Note("working entries: no record can be kept in " +
                  NotePath(rootFd_, kWorkRecordDirectory) + " (" + std::strerror(error) +
                  "); what a kill leaves stays");
    }
    return false;
  }
  // The record's name is on stable storage before anything it is to name.
  fsync(dir.get());
  Lock(dir.get(), LOCK_UN);
  directory_ = std::move(dir);
  record_ = std::move(record);
  recordName_ = std::move(name);
  owner_ = getpid();
  forksAtRecord_ = ForksSoFar();
  entered_.clear();
  return true;
}

bool WorkRecord::End() {
  if (!record_.valid() || owner_ != getpid()) return false;
  Lock(directory_.get(), LOCK_EX);
  unlinkat(directory_.get(), recordName_.c_str(), 0);
  record_.Reset();
  unlinkat(rootFd_, kWorkRecordDirectory, AT_REMOVEDIR);
  directory_.Reset();
  return true;
}

void WorkRecord::Enter(const OpenDir& dir, bool sync) noexcept {
  if (failed_) return;
  try {
    EnterNew(dir, sync);
  } catch (const std::bad_alloc&) {
    failed_ = true;
    Sync();
  }
}

void WorkRecord::EnterNew(const OpenDir& dir, bool sync) {
  std::string path;
  for (const std::string& name : dir.dirNames) {
    if (!path.empty()) path += '/';
    path += name;
  }
  // A process forked from this one keeps a record of its own.
  const bool forked = ForksSoFar() != forksAtRecord_;
  if (!forked && entered_.count(path) != 0) return;
  if (!record_.valid() || forked) {
    // Closing the parent's descriptors here leaves its lock as it is.
    record_.Reset();
    directory_.Reset();
    if (!MakeRecord()) {
      failed_ = true;
      return;
    }
  }
  path += '\0';
  if (write(record_.get(), path.data(), path.size()) != static_cast<ssize_t>(path.size())) {
    if (notes_.on()) {
      notes_.Note("working entries: the record " + NotePath(directory_.get(), recordName_) +
                  " cannot be written (" + std::strerror(errno) + "); what a kill leaves stays");
    }
    return;
  }
  path.pop_back();
  entered_.insert(std::move(path));
  unsynced_ = true;
  if (sync) Sync();
}

void WorkRecord::Sync() {
  if (!unsynced_) return;
  unsynced_ = false;
  fdatasync(record_.get());
}

WorkRecord* WorkRecords::Of(const DirId& root, int rootFd, const HostNotes& notes) {
  for (auto& [id, record] : records_)
    if (id == root) return record.get();
  records_.emplace_back(root, std::make_unique<WorkRecord>(rootFd, notes));
  return records_.back().second.get();
}

bool WorkRecords::End() {
  bool ended = false;
  for (auto& [root, record] : records_)
    if (record->End()) ended = true;
  return ended;
}

}  // namespace vyr::linuxhost
