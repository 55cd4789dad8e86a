#include "host/linux/tree_stats.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <new>
#include <utility>

#include "host/linux/errno_status.h"

namespace vyr::linuxhost {
namespace {

// Groups waiting per thread before the caller looks at the next one itself.
constexpr std::size_t kWaitingPerThread = 4;

}  // namespace

TreeStats::TreeStats(const SpareFiles& spares, SpareTree* files, dev_t dev, unsigned threads)
    : spares_(spares), files_(files), dev_(dev), wanted_(threads) {}

TreeStats::~TreeStats() {
  {
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait(lock, [this] { return running_ == 0; });
    stopping_ = true;
  }
  work_.notify_all();
  for (std::thread& t : threads_) t.join();
}

std::uint32_t TreeStats::AddDirectory(std::uint32_t parent, std::string_view name) {
  std::lock_guard<std::mutex> lock(mutex_);
  return files_->AddDirectory(parent, name);
}

void TreeStats::Look(Group group) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (status_ != status::kOk) return;
    // A thread more for each group that finds all of them busy, up to those asked for: a
    // small tree starts none.
    if (threads_.size() < wanted_ && waiting_.size() >= threads_.size()) {
      try {
        threads_.emplace_back([this] { Work(); });
      } catch (const std::exception&) {
        wanted_ = threads_.size();  // no more, or the caller alone
      }
    }
    if (!threads_.empty() && waiting_.size() < threads_.size() * kWaitingPerThread) {
      waiting_.push_back(std::move(group));
      ++running_;
      work_.notify_one();
      return;
    }
  }
  LookAt(group);
}

bool TreeStats::Failed() {
  std::lock_guard<std::mutex> lock(mutex_);
  return status_ != status::kOk;
}

HostStatus TreeStats::Finish() {
  std::unique_lock<std::mutex> lock(mutex_);
  done_.wait(lock, [this] { return running_ == 0; });
  return status_;
}

void TreeStats::Work() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    work_.wait(lock, [this] { return stopping_ || !waiting_.empty(); });
    if (waiting_.empty()) return;
    Group group = std::move(waiting_.front());
    waiting_.pop_front();
    lock.unlock();
    LookAt(group);
    group = Group();  // the directory closed outside the lock
    lock.lock();
    --running_;
    done_.notify_all();
  }
}

void TreeStats::Fail(HostStatus status) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (status_ == status::kOk) status_ = status;
}

void TreeStats::LookAt(const Group& group) {
  struct Kept {
    const std::string* name;
    long long size;
    mode_t mode;
  };
  std::vector<Kept> kept;
  try {
    kept.reserve(group.names.size());
  } catch (const std::bad_alloc&) {
    Fail(status::kNotEnoughMemory);
    return;
  }
  for (const std::string& name : group.names) {
    struct stat st;
    if (fstatat(group.dir->get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      Fail(StatusFromErrno(errno));
      return;
    }
    // Changed since the walk read its type, or another file system mounted over it.
    if (!S_ISREG(st.st_mode) || st.st_dev != dev_) {
      Fail(status::kAccessDenied);
      return;
    }
    if (spares_.Keepable(st)) kept.push_back({&name, st.st_size, st.st_mode & 07777});
  }
  std::lock_guard<std::mutex> lock(mutex_);
  try {
    for (const Kept& k : kept) files_->AddFile(group.number, *k.name, k.size, k.mode);
  } catch (const std::bad_alloc&) {
    if (status_ == status::kOk) status_ = status::kNotEnoughMemory;
  }
}

}  // namespace vyr::linuxhost
