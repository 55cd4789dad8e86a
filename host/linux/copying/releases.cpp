#include "host/linux/copying/releases.h"

#include <sys/resource.h>

#include <algorithm>
#include <new>
#include <utility>

namespace vyr::linuxhost {
namespace {

// At most this many descriptors, and at most a quarter of the process's limit, so that the
// opens of everything else keep room.
constexpr std::size_t kMaxHeld = 4096;

std::size_t HeldLimit() {
  static const std::size_t limit = [] {
    rlimit r{};
    if (getrlimit(RLIMIT_NOFILE, &r) != 0 || r.rlim_cur == RLIM_INFINITY) return kMaxHeld;
    return std::min<std::size_t>(kMaxHeld, static_cast<std::size_t>(r.rlim_cur / 4));
  }();
  return limit;
}

}  // namespace

Releases::~Releases() {
  group_.Wait();
}

bool Releases::Reserve() {
  std::size_t held = held_.load(std::memory_order_relaxed);
  const std::size_t limit = HeldLimit();
  do {
    if (held >= limit) return false;
  } while (!held_.compare_exchange_weak(held, held + 1, std::memory_order_relaxed));
  return true;
}

void Releases::Drop() {
  held_.fetch_sub(1, std::memory_order_relaxed);
}

void Releases::Hand(dev_t dev, UniqueFd fd) {
  try {
    MutexLock lock(mutex_);
    if (std::find(devices_.begin(), devices_.end(), dev) == devices_.end())
      devices_.push_back(dev);
    queue_.push_back(std::move(fd));
    // The tasks that run take it: one more only when more wait than they are. A task each
    // would cost the caller more in the pool's lock than the close itself takes.
    if (closers_ >= kReleaseThreads || closers_ >= queue_.size()) return;
    ++closers_;
    lock.Unlock();
    // No thread takes it: closed here, the wait the caller's.
    if (!group_.Submit({&Releases::Close, this, 0})) CloseQueued();
    return;
  } catch (const std::bad_alloc&) {
  }
  // No memory: closed here, the wait the caller's.
  fd.Reset();
  Drop();
}

std::vector<dev_t> Releases::Finish() {
  group_.Wait();
  MutexLock lock(mutex_);
  return std::exchange(devices_, {});
}

void Releases::Close(void* self, std::size_t) {
  static_cast<Releases*>(self)->CloseQueued();
}

void Releases::CloseQueued() {
  MutexLock lock(mutex_);
  while (!queue_.empty()) {
    UniqueFd fd = std::move(queue_.front());
    queue_.pop_front();
    lock.Unlock();
    fd.Reset();
    Drop();
    lock.Lock();
  }
  --closers_;
}

}  // namespace vyr::linuxhost
