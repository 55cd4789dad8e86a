#include "host/linux/copy_pool.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <new>
#include <thread>

#include "host/linux/errno_status.h"
#include "host/linux/host_notes.h"

namespace vyr::linuxhost {
namespace {

// A worker needs little stack (system calls and a few strings): a small one keeps the address
// space of a copy small under a memory limit.
constexpr std::size_t kWorkerStack = std::size_t{512} << 10;
// Queued batches per worker: enough that none waits for the walk, and that the walk can go on
// to later directories while a large one is still being filled.
constexpr std::size_t kBatchesPerWorker = 8;

}  // namespace

unsigned DefaultCopyThreads(int targetDir) {
  const unsigned cores = std::thread::hardware_concurrency();
  struct statfs fs;
  const bool btrfs = fstatfs(targetDir, &fs) == 0 && fs.f_type == BTRFS_SUPER_MAGIC;
  return std::clamp(cores, 1u, btrfs ? kBtrfsCopyThreads : kDefaultCopyThreads);
}

CopyPool::CopyPool(unsigned threads, const CopyRules& rules, bool notePaths)
    : rules_(rules), copier_(rules), notePaths_(notePaths) {
  if (threads <= 1) return;
  capacity_ = kBatchesPerWorker * (threads - 1);
  workers_.reserve(threads - 1);
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return;
  pthread_attr_setstacksize(&attr, kWorkerStack);
  for (unsigned i = 1; i < threads; ++i) {
    pthread_t worker;
    // Threads that cannot be started leave the work to those that did, or to the caller.
    if (pthread_create(&worker, &attr, &CopyPool::WorkerMain, this) != 0) break;
    workers_.push_back(worker);
  }
  pthread_attr_destroy(&attr);
}

CopyPool::~CopyPool() {
  Drain();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (pthread_t worker : workers_) pthread_join(worker, nullptr);
}

void* CopyPool::WorkerMain(void* self) {
  static_cast<CopyPool*>(self)->Work();
  return nullptr;
}

void CopyPool::Work() {
  FileCopier copier(rules_);
  copier.StartWritebackOfCopies();
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    std::size_t next = 0;
    wake_.wait(lock, [&] { return (next = NextTakable()) < queue_.size() || stopping_; });
    if (next == queue_.size()) return;
    Job job = std::move(queue_[next]);
    queue_.erase(queue_.begin() + static_cast<std::ptrdiff_t>(next));
    ++job.dir->runningJobs;  // counted as it is taken, so no other thread overshoots the limit
    lock.unlock();
    RunCounted(copier, job);
    job = Job{};
    lock.lock();
    --running_;
    if (running_ == 0) idle_.notify_all();
  }
}

std::size_t CopyPool::NextTakable() const {
  std::size_t i = 0;
  while (i < queue_.size() && queue_[i].dir->runningJobs >= kThreadsPerDirectory) ++i;
  return i;
}

void CopyPool::RunCounted(FileCopier& copier, Job& job) {
  CopyDir* dir = job.dir;
  // Held until the batch is counted out: its last copy could otherwise finish the directory.
  dir->pending.fetch_add(1, std::memory_order_relaxed);
  Run(copier, job);
  bool queued;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    --dir->runningJobs;
    queued = !queue_.empty();
  }
  if (queued) wake_.notify_one();  // a batch of this directory may be taken now
  Release(dir);
}

void CopyPool::Run(FileCopier& copier, Job& job) {
  for (Item& item : job.items) {
    // A copy of an entry after a known failure is not made.
    if (item.seq < failSeq_.load(std::memory_order_acquire)) {
      HostStatus s;
      const EarlierFile earlier{job.dir->earlier.get(), item.targetName.c_str()};
      try {
        s = copier.Copy(job.dir->source.get(), item.sourceName.c_str(), job.dir->target.get(),
                        item.targetName.c_str(), item.replacing,
                        job.dir->earlier.valid() ? &earlier : nullptr);
      } catch (const std::bad_alloc&) {
        s = status::kNotEnoughMemory;
      }
      if (s != status::kOk) Record(job.dir, item.seq, s, job.dir, item.sourceName);
    }
    Release(job.dir);
  }
}

CopyDir* CopyPool::Enter(CopyDir* parent, UniqueFd source, UniqueFd target, std::size_t seq) {
  HandOut();  // the files gathered so far need not wait for this directory
  auto* dir = new CopyDir;
  dir->source = std::move(source);
  dir->target = std::move(target);
  dir->parent = parent;
  dir->seq = seq;
  if (parent != nullptr) parent->pending.fetch_add(1, std::memory_order_relaxed);
  return dir;
}

void CopyPool::Leave(CopyDir* dir, bool abandoned) {
  if (gathering_.dir == dir) HandOut();
  if (abandoned) dir->failed.store(true, std::memory_order_relaxed);
  Release(dir);
}

void CopyPool::Submit(CopyDir* dir, std::string sourceName, std::string targetName, bool replacing,
                      std::size_t seq) {
  if (gathering_.dir != dir) HandOut();
  gathering_.dir = dir;
  gathering_.items.push_back({std::move(sourceName), std::move(targetName), replacing, seq});
  dir->pending.fetch_add(1, std::memory_order_relaxed);
  // One thread: each file is copied at once, as a serial walk does.
  if (workers_.empty() || gathering_.items.size() >= kFilesPerBatch) HandOut();
}

void CopyPool::HandOut() {
  if (gathering_.items.empty()) return;
  Job job = std::move(gathering_);
  gathering_ = Job{};
  if (!workers_.empty()) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (queue_.size() < capacity_) {
      queue_.push_back(std::move(job));
      ++running_;
      lock.unlock();
      wake_.notify_one();
      return;
    }
    // Every worker is busy and the queue is full: the caller copies, counted like a worker.
    ++job.dir->runningJobs;
    lock.unlock();
    RunCounted(copier_, job);
    return;
  }
  Run(copier_, job);  // no workers: each batch is copied at once, as a serial walk does
}

void CopyPool::Fail(CopyDir* dir, std::size_t seq, HostStatus status, std::string_view name) {
  Record(dir, seq, status, dir, name);
}

void CopyPool::Record(CopyDir* dir, std::size_t seq, HostStatus status, const CopyDir* where,
                      std::string_view name) {
  // Every directory holding the failure keeps its mode and time, as a serial walk that
  // stopped there would leave it. Each is still held (by the failing entry, or by the
  // subdirectory on the way), so none is finished meanwhile.
  for (CopyDir* d = dir; d != nullptr; d = d->parent) d->failed.store(true);
  std::lock_guard<std::mutex> lock(mutex_);
  if (seq < failSeq_.load(std::memory_order_relaxed)) {
    failSeq_.store(seq, std::memory_order_release);
    failStatus_ = status;
    failPath_.clear();
    if (notePaths_ && where != nullptr) {
      try {
        failPath_ = NotePath(where->source.get(), name);
      } catch (const std::bad_alloc&) {
        // The trace goes without the path; the copy's status is what counts.
      }
    }
  }
  failed_.store(true, std::memory_order_release);
}

void CopyPool::Release(CopyDir* dir) {
  while (dir != nullptr && dir->pending.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    CopyDir* parent = dir->parent;
    if (dir->finalMode && !dir->failed.load()) {
      HostStatus s = status::kOk;
      const struct timespec times[2] = {{0, UTIME_OMIT}, dir->finalTime};
      if ((!dir->modeGiven && fchmod(dir->target.get(), *dir->finalMode) != 0) ||
          futimens(dir->target.get(), times) != 0) {
        s = StatusFromErrno(errno);
      }
      if (s != status::kOk) Record(parent, dir->seq, s, dir, {});
    }
    delete dir;
    dir = parent;
  }
}

void CopyPool::Drain() {
  HandOut();
  if (workers_.empty()) return;
  std::unique_lock<std::mutex> lock(mutex_);
  idle_.wait(lock, [this] { return running_ == 0; });
}

std::string CopyPool::FailurePath() {
  std::lock_guard<std::mutex> lock(mutex_);
  return failPath_;
}

HostStatus CopyPool::Result() {
  std::lock_guard<std::mutex> lock(mutex_);
  return failed_.load() ? failStatus_ : status::kOk;
}

}  // namespace vyr::linuxhost
