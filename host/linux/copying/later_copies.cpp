/*
 * Fills files on pool threads while the caller's thread goes on handing out more. HandOut records
 * a job and gathers it into a batch, Queue passes full batches to the pool, FillOne copies them
 * and marks them done, and Reap settles finished jobs from the front, which keeps the statuses in
 * hand-out order. The mutex guards the queue, the running count and the done flags; the rest of
 * the bookkeeping belongs to the caller's thread. Settle has to run before TakeStatuses for the
 * list to cover every file.
 */
#include "host/linux/copying/later_copies.h"

#include <fcntl.h>
#include <unistd.h>

#include <new>

namespace vyr::linuxhost {

// Queued tasks hold `this` and plain pointers to jobs owned here, so they must end before the
// members go.
LaterCopies::~LaterCopies() {
  Settle();
}

bool LaterCopies::IsUnderway(const DirId& dir, const std::string& linuxName) const {
  return names_.count({dir, linuxName}) != 0;
}

bool LaterCopies::HasUnderwayIn(const DirId& dir) const {
  return dirs_.count(dir) != 0;
}

HostStatus LaterCopies::Fill(Job& job) {
  FileCopier copier(job.rules);
  copier.StartWritebackOfCopies();
  const EarlierFile earlier{job.earlier ? job.earlier->get() : -1, job.entry.linuxName.c_str()};
  const HostStatus s = copier.CopyFrom(
      job.in.get(), job.dir->fd.get(), job.entry.linuxName.c_str(), false, job.extra, std::nullopt,
      job.known ? &*job.known : nullptr, job.earlier ? &earlier : nullptr);
  // Closed right after the fill, since the job itself may wait long behind slower ones before it
  // is settled.
  job.in.Reset();
  return s;
}

void LaterCopies::FillTask(void* self, std::size_t) {
  static_cast<LaterCopies*>(self)->FillOne();
}

void LaterCopies::FillOne() {
  MutexLock lock(mutex_);
  if (queue_.empty()) return;  // the caller took it
  std::vector<Job*> batch = std::move(queue_.front());
  queue_.pop_front();
  lock.Unlock();
  // Copied without the lock, so that other threads can take batches meanwhile.
  for (Job* job : batch) job->status = Fill(*job);
  lock.Lock();
  // Once the flag is set the caller may destroy the job, so nothing here touches it after the lock
  // is released.
  for (Job* job : batch) job->done = true;
  running_ -= batch.size();
  done_.NotifyAll();
}

void LaterCopies::Queue() {
  if (gathering_.empty()) return;
  {
    MutexLock lock(mutex_);
    // At 480 running, a batch of 32 still goes in and makes 512; the next one waits until a batch
    // is done.
    while (running_ >= kMaxFillsAhead) {
      if (queue_.empty()) {
        done_.Wait(mutex_);
        continue;
      }
      // Filled here rather than waited for: the pool's threads may all be taken.
      lock.Unlock();
      FillOne();
      lock.Lock();
    }
    try {
      queue_.push_back(std::move(gathering_));
      running_ += queue_.back().size();
      gathering_ = {};
    } catch (const std::bad_alloc&) {
      // No room to queue it: the batch is filled here.
    }
  }
  // An empty `gathering_` means that the batch was queued; a failed push leaves its jobs in place
  // for the loop below.
  if (gathering_.empty()) {
    // Without a task for it, one queued batch is filled here, not necessarily the one just added.
    if (!group_->Submit({&LaterCopies::FillTask, this, 0})) FillOne();
    return;
  }
  for (Job* job : gathering_) job->status = Fill(*job);
  MutexLock lock(mutex_);
  for (Job* job : gathering_) job->done = true;
  gathering_.clear();
}

void LaterCopies::HandOut(unsigned threads, const CopyRules& rules, UniqueFd in, OpenDirPtr dir,
                          const DirId& dirId, ListingPtr listing, DirEntry entry,
                          std::vector<Xattr> extra, std::optional<KnownSource> known,
                          EarlierDirPtr earlier) {
  auto job = std::make_unique<Job>();
  job->rules = rules;
  job->dirId = dirId;
  job->entry = std::move(entry);
  job->extra = std::move(extra);
  job->known = std::move(known);
  job->earlier = std::move(earlier);
  Job* raw = job.get();
  // Reserved before anything is recorded, so that the push_back further down needs no memory.
  // Queue moves the storage away with each batch.
  gathering_.reserve(kFillsPerBatch);
  underway_.push_back(std::move(job));
  try {
    names_.insert({dirId, raw->entry.linuxName});
    ++dirs_[dirId];
  } catch (...) {
    names_.erase({dirId, raw->entry.linuxName});
    underway_.pop_back();
    throw;
  }
  // From here on nothing throws: the job is counted where Settle finds it.
  raw->in = std::move(in);
  raw->dir = std::move(dir);
  raw->listing = std::move(listing);
  DirCache::FillBegins(raw->listing.get());

  if (!group_) group_.emplace(executor_, threads);
  gathering_.push_back(raw);
  if (gathering_.size() < kFillsPerBatch) return;
  Queue();
  // What is done at the front is settled now, so that the files handed out hold no memory
  // after their fill.
  Reap();
}

void LaterCopies::CopiedAtOnce() {
  auto job = std::make_unique<Job>();
  job->done = true;
  underway_.push_back(std::move(job));
  Reap();
}

void LaterCopies::Finish(Job& job) {
  if (job.listing == nullptr) {  // copied at once
    statuses_.push_back(job.status);
    return;
  }
  // The descriptor and names in the job are needed up to here, which is why it is destroyed only
  // after Finish.
  if (job.status != status::kOk) {
    // What a failed fill made goes, as a failed copy on the caller's thread leaves nothing.
    unlinkat(job.dir->fd.get(), job.entry.linuxName.c_str(), 0);
    job.listing->Remove(job.entry.folded, job.entry.linuxName);
  }
  DirCache::FillEnds(job.listing.get());
  names_.erase({job.dirId, job.entry.linuxName});
  // HasUnderwayIn tests only for presence, so a directory's count has to be erased at 0.
  if (auto it = dirs_.find(job.dirId); it != dirs_.end() && --it->second == 0) dirs_.erase(it);
  statuses_.push_back(job.status);
}

void LaterCopies::Reap() {
  // Stops at the first unfinished job: with done, done, pending, done, two are settled and the
  // fourth waits for the third.
  std::size_t done = 0;
  {
    MutexLock lock(mutex_);
    while (done < underway_.size() && underway_[done]->done) ++done;
  }
  for (std::size_t i = 0; i < done; ++i) {
    Finish(*underway_.front());
    underway_.pop_front();
  }
}

void LaterCopies::Settle() {
  if (underway_.empty()) return;
  // A partly gathered batch is known to no thread yet; waiting first would leave its jobs
  // unfilled.
  Queue();
  if (group_) group_->Wait();
  Reap();
}

std::vector<HostStatus> LaterCopies::TakeStatuses() {
  return std::exchange(statuses_, {});
}

}  // namespace vyr::linuxhost
