/*
 * Fills copied files on worker threads while the caller's thread goes on. HandOut records a job
 * and queues it, Work takes jobs from the front and fills them with the mutex released, and Settle
 * waits until none is left, undoes the failed ones and collects the statuses. The job list and the
 * name and directory indexes are used without the lock, so the public calls must all come from one
 * thread.
 */
#include "host/linux/later_copies.h"

#include <fcntl.h>
#include <unistd.h>

#include <system_error>

namespace vyr::linuxhost {

LaterCopies::~LaterCopies() {
  // Settling needs live workers, so it comes before the stop; afterwards the queue is empty and
  // each worker returns instead of waiting again.
  Settle();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Set under the mutex so that a worker between testing its condition and going to sleep cannot
    // miss the wake-up.
    stopping_ = true;
  }
  wake_.notify_all();
  for (std::thread& t : workers_) t.join();
}

bool LaterCopies::IsUnderway(const DirId& dir, const std::string& linuxName) const {
  return names_.count({dir, linuxName}) != 0;
}

bool LaterCopies::HasUnderwayIn(const DirId& dir) const {
  return dirs_.count(dir) != 0;
}

void LaterCopies::Start(unsigned threads) {
  for (std::size_t i = workers_.size(); i < threads; ++i) {
    try {
      workers_.emplace_back([this] { Work(); });
    } catch (const std::system_error&) {
      break;  // fewer threads, or none: the caller fills what no thread takes
    }
  }
}

HostStatus LaterCopies::Fill(Job& job) {
  FileCopier copier(job.rules);
  copier.StartWritebackOfCopies();
  const HostStatus s = copier.CopyFrom(job.in.get(), job.dir->fd.get(), job.entry.linuxName.c_str(),
                                       false, job.extra);
  // Closes the source as soon as its fill ends, rather than keeping the descriptor open until
  // Settle.
  job.in.Reset();
  return s;
}

void LaterCopies::Work() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
    if (queue_.empty()) return;
    Job* job = queue_.front();
    queue_.pop_front();
    // Other workers can take jobs during the fill. The pointer stays good because Settle destroys
    // jobs only once running_ is 0.
    lock.unlock();
    const HostStatus s = Fill(*job);
    lock.lock();
    job->status = s;
    job->done = true;
    // Lowered after the status is stored, under the same lock, so Settle may read the statuses
    // without locking once it has seen 0.
    --running_;
    done_.notify_all();
  }
}

void LaterCopies::HandOut(unsigned threads, const CopyRules& rules, UniqueFd in, OpenDirPtr dir,
                          const DirId& dirId, ListingPtr listing, DirEntry entry,
                          std::vector<Xattr> extra) {
  auto job = std::make_unique<Job>();
  job->rules = rules;
  job->dirId = dirId;
  job->entry = std::move(entry);
  job->extra = std::move(extra);
  Job* raw = job.get();
  underway_.push_back(std::move(job));
  try {
    names_.insert({dirId, raw->entry.linuxName});
    ++dirs_[dirId];
  } catch (...) {
    // Erasing a name that was not inserted does nothing, so one handler serves a failure at either
    // index.
    names_.erase({dirId, raw->entry.linuxName});
    underway_.pop_back();
    throw;
  }
  // From here on nothing throws: the job is counted where Settle finds it.
  raw->in = std::move(in);
  raw->dir = std::move(dir);
  raw->listing = std::move(listing);
  DirCache::FillBegins(raw->listing.get());

  if (workers_.empty()) Start(threads);
  if (workers_.empty()) {
    raw->status = Fill(*raw);
    raw->done = true;
    return;
  }
  {
    std::unique_lock<std::mutex> lock(mutex_);
    // running_ counts queued jobs as well as those being filled, so a caller that runs too far
    // ahead blocks here until one ends.
    done_.wait(lock, [this] { return running_ < kMaxFillsAhead; });
    queue_.push_back(raw);
    ++running_;
  }
  wake_.notify_one();
}

void LaterCopies::Settle() {
  if (underway_.empty()) return;
  {
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait(lock, [this] { return running_ == 0; });
  }
  // Jobs are visited in hand-out order, whatever order they finished in, and so the statuses keep
  // that order.
  for (std::unique_ptr<Job>& job : underway_) {
    if (job->status != status::kOk) {
      // What a failed fill made goes, as a failed copy on the caller's thread leaves nothing.
      unlinkat(job->dir->fd.get(), job->entry.linuxName.c_str(), 0);
      job->listing->Remove(job->entry.folded, job->entry.linuxName);
    }
    DirCache::FillEnds(job->listing.get());
    statuses_.push_back(job->status);
  }
  underway_.clear();
  names_.clear();
  dirs_.clear();
}

std::vector<HostStatus> LaterCopies::TakeStatuses() {
  return std::exchange(statuses_, {});
}

}  // namespace vyr::linuxhost
