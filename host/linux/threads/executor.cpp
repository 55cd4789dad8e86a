#include "host/linux/threads/executor.h"

#include <new>

#include "host/linux/copying/copy_pool.h"

namespace vyr::linuxhost {
namespace {

// A task needs little stack (system calls and a few strings): a small one keeps the address
// space of the host small under a memory limit.
constexpr std::size_t kThreadStack = std::size_t{512} << 10;

}  // namespace

unsigned PoolThreads(unsigned copyThreads) {
  if (copyThreads == 1) return 0;
  const unsigned copies = copyThreads != 0 ? copyThreads : kDefaultCopyThreads;
  return copies + kProbeThreads + kRemovalThreads + kReleaseThreads;
}

Executor::Executor(unsigned threads) : maxThreads_(threads) {}

Executor::~Executor() {
  std::vector<pthread_t> threads;
  {
    MutexLock lock(mutex_);
    ending_ = true;
    threads.swap(threads_);
  }
  wake_.NotifyAll();
  for (pthread_t t : threads) pthread_join(t, nullptr);
}

void* Executor::ThreadMain(void* self) {
  static_cast<Executor*>(self)->Work();
  return nullptr;
}

bool Executor::StartThread() {
  if (threads_.size() >= maxThreads_ || ending_) return false;
  try {
    threads_.reserve(threads_.size() + 1);
  } catch (const std::bad_alloc&) {
    return false;
  }
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return false;
  pthread_attr_setstacksize(&attr, kThreadStack);
  pthread_t thread;
  // A thread that cannot be started leaves the work to those that run, or to the caller.
  const bool started = pthread_create(&thread, &attr, &Executor::ThreadMain, this) == 0;
  pthread_attr_destroy(&attr);
  if (started) threads_.push_back(thread);
  return started;
}

std::deque<Executor::Queued>::iterator Executor::NextTakable() {
  auto it = queue_.begin();
  for (; it != queue_.end(); ++it) {
    TaskGroup::Holds(*it->group);
    if (it->group->running_ < it->group->limit_) break;
  }
  return it;
}

void Executor::Run(const Queued& q) {
  TaskGroup& group = *q.group;
  TaskGroup::Holds(group);
  ++group.running_;
  mutex_.Unlock();
  q.task.run(q.task.context, q.task.arg);
  mutex_.Lock();
  --group.running_;
  if (--group.outstanding_ == 0 && group.waiters_ != 0) settled_.NotifyAll();
  // A task of this group that waited for its limit may be taken now, by a thread that sleeps.
  if (!queue_.empty() && idle_ > signalled_) {
    ++signalled_;
    wake_.NotifyOne();
  }
}

void Executor::Work() {
  MutexLock lock(mutex_);
  for (;;) {
    const auto next = NextTakable();
    if (next != queue_.end()) {
      const Queued q = *next;
      queue_.erase(next);
      Run(q);
      continue;
    }
    if (ending_) return;
    ++idle_;
    while (signalled_ == 0 && !ending_) wake_.Wait(mutex_);
    if (signalled_ != 0) --signalled_;
    --idle_;
  }
}

bool Executor::Submit(TaskGroup& group, Task task) {
  if (!group.Threaded()) return false;
  MutexLock lock(mutex_);
  TaskGroup::Holds(group);
  try {
    queue_.push_back({task, &group});
  } catch (const std::bad_alloc&) {
    return false;
  }
  ++group.outstanding_;
  if (group.waiters_ != 0) settled_.NotifyAll();    // a caller that waits may take it
  if (group.running_ >= group.limit_) return true;  // one of its running tasks takes it next
  if (idle_ > signalled_) {
    ++signalled_;
    wake_.NotifyOne();
  } else if (!StartThread() && threads_.empty()) {
    // No thread runs, nor will: the caller does the work.
    queue_.pop_back();
    --group.outstanding_;
    return false;
  }
  return true;
}

void Executor::Wait(TaskGroup& group) {
  MutexLock lock(mutex_);
  TaskGroup::Holds(group);
  ++group.waiters_;
  for (;;) {
    auto it = queue_.begin();
    while (it != queue_.end() && it->group != &group) ++it;
    if (it != queue_.end()) {
      // Not taken by a pool thread yet: run here, so that the wait needs no thread of the pool.
      const Queued q = *it;
      queue_.erase(it);
      Run(q);
      continue;
    }
    if (group.outstanding_ == 0) break;
    settled_.Wait(mutex_);
  }
  --group.waiters_;
}

}  // namespace vyr::linuxhost
