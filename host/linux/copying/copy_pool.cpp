#include "host/linux/copying/copy_pool.h"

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

CopyPool::CopyPool(Executor& executor, unsigned threads, const CopyRules& rules, bool notePaths)
    : rules_(rules),
      copier_(rules),
      workers_(threads > 1 ? threads - 1 : 0),
      notePaths_(notePaths),
      group_(executor, workers_) {
  if (group_.Threaded()) capacity_ = kBatchesPerWorker * workers_;
}

CopyPool::~CopyPool() {
  Drain();
}

void CopyPool::Work(void* self, std::size_t) {
  static_cast<CopyPool*>(self)->Work();
}

void CopyPool::Work() {
  std::unique_ptr<FileCopier> copier;
  MutexLock lock(mutex_);
  if (!copiers_.empty()) {
    copier = std::move(copiers_.back());
    copiers_.pop_back();
  } else {
    try {
      copier = std::make_unique<FileCopier>(rules_);
      copier->StartWritebackOfCopies();
    } catch (const std::bad_alloc&) {
      --tasks_;  // what is queued waits for another task, or for Drain
      return;
    }
  }
  for (std::size_t next; (next = NextTakable()) < queue_.size();) {
    Job job = Take(next);
    lock.Unlock();
    RunCounted(*copier, job);
    job = Job{};
    lock.Lock();
  }
  try {
    copiers_.push_back(std::move(copier));
  } catch (const std::bad_alloc&) {
  }
  --tasks_;
}

std::size_t CopyPool::NextTakable() const {
  std::size_t i = 0;
  while (i < queue_.size() && queue_[i].dir->runningJobs >= kThreadsPerDirectory) ++i;
  return i;
}

CopyPool::Job CopyPool::Take(std::size_t next) {
  Job job = std::move(queue_[next]);
  queue_.erase(queue_.begin() + static_cast<std::ptrdiff_t>(next));
  ++job.dir->runningJobs;  // counted as it is taken, so no other thread overshoots the limit
  return job;
}

void CopyPool::AddWorker() {
  if (tasks_ >= workers_) return;
  ++tasks_;
  mutex_.Unlock();
  const bool submitted = group_.Submit({&CopyPool::Work, this, 0});
  mutex_.Lock();
  if (!submitted) --tasks_;  // what is queued waits for another task, or for Drain
}

void CopyPool::RunCounted(FileCopier& copier, Job& job) {
  CopyDir* dir = job.dir;
  // Held until the batch is counted out: its last copy could otherwise finish the directory.
  dir->pending.fetch_add(1, std::memory_order_relaxed);
  Run(copier, job);
  {
    MutexLock lock(mutex_);
    --dir->runningJobs;
    // A batch of this directory may be taken now, by one more task.
    if (!queue_.empty()) AddWorker();
  }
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
  if (capacity_ == 0 || gathering_.items.size() >= kFilesPerBatch) HandOut();
}

void CopyPool::HandOut() {
  if (gathering_.items.empty()) return;
  Job job = std::move(gathering_);
  gathering_ = Job{};
  if (capacity_ != 0) {
    MutexLock lock(mutex_);
    if (queue_.size() < capacity_) {
      queue_.push_back(std::move(job));
      AddWorker();
      return;
    }
    // Every worker is busy and the queue is full: the caller copies, counted like a worker.
    ++job.dir->runningJobs;
    lock.Unlock();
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
  MutexLock lock(mutex_);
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
  if (capacity_ == 0) return;
  for (;;) {
    group_.Wait();  // Work tasks not yet taken by the pool run here
    // What is left had no task to take it: copied here.
    MutexLock lock(mutex_);
    const std::size_t next = NextTakable();
    if (next == queue_.size()) return;
    Job job = Take(next);
    lock.Unlock();
    RunCounted(copier_, job);
  }
}

std::string CopyPool::FailurePath() {
  MutexLock lock(mutex_);
  return failPath_;
}

HostStatus CopyPool::Result() {
  MutexLock lock(mutex_);
  return failed_.load() ? failStatus_ : status::kOk;
}

}  // namespace vyr::linuxhost
