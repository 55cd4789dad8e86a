#include "host/linux/releases.h"

#include <sys/resource.h>

#include <algorithm>
#include <system_error>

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
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ending_ = true;
  }
  wake_.notify_all();
  for (std::thread& t : threads_) t.join();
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
    std::unique_lock<std::mutex> lock(mutex_);
    if (std::find(devices_.begin(), devices_.end(), dev) == devices_.end())
      devices_.push_back(dev);
    if (threads_.size() < kThreads) {
      try {
        threads_.emplace_back(&Releases::Work, this);
      } catch (const std::system_error&) {
        if (threads_.empty()) throw;  // none runs: the caller closes it
      }
    }
    queue_.push_back(std::move(fd));
    lock.unlock();
    wake_.notify_one();
    return;
  } catch (...) {
  }
  // No thread or no memory: closed here, the wait the caller's.
  fd.Reset();
  Drop();
}

std::vector<dev_t> Releases::Finish() {
  std::unique_lock<std::mutex> lock(mutex_);
  done_.wait(lock, [this] { return queue_.empty() && closing_ == 0; });
  return std::exchange(devices_, {});
}

void Releases::Work() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return ending_ || !queue_.empty(); });
    if (queue_.empty()) return;  // ending, nothing left
    UniqueFd fd = std::move(queue_.front());
    queue_.pop_front();
    ++closing_;
    lock.unlock();
    fd.Reset();
    Drop();
    lock.lock();
    if (--closing_ == 0 && queue_.empty()) done_.notify_all();
  }
}

}  // namespace vyr::linuxhost
