// Files that a mapped copy's walk hands out to be filled on copy threads (HostCopyLater). The
// walk decides each name and the host reserves it in the target's listing at once, so every
// later call finds the entry; the threads create and fill the files meanwhile. An operation
// that would look at a file still being filled (its entry, its directory's search, a flush)
// settles first: it waits for every fill and removes the entries whose fill failed, so that
// what it sees is what a copy made on the caller's thread would have left.
#pragma once

#include <cstddef>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "host/linux/paths/dir_cache.h"
#include "host/linux/threads/executor.h"
#include "host/linux/copying/file_copier.h"
#include "host/linux/copying/link_base.h"
#include "host/linux/threads/mutex.h"
#include "host/linux/paths/open_dirs.h"
#include "host/linux/unique_fd.h"
#include "host/types.h"

namespace vyr::linuxhost {

class LaterCopies {
 public:
  // The files are filled on `executor`'s threads.
  explicit LaterCopies(Executor& executor) : executor_(executor) {}
  // Settles what is still under way.
  ~LaterCopies();
  LaterCopies(const LaterCopies&) = delete;
  LaterCopies& operator=(const LaterCopies&) = delete;

  // Whether files were handed out to the copy threads (their number is then chosen).
  bool Started() const { return group_.has_value(); }
  // Whether some file handed out is not settled yet.
  bool Busy() const { return !underway_.empty(); }
  // Whether the entry `linuxName` of directory `dir` is one of them.
  bool IsUnderway(const DirId& dir, const std::string& linuxName) const;
  // Whether directory `dir` holds one of them.
  bool HasUnderwayIn(const DirId& dir) const;

  // Hands out the fill of `entry` (reserved in `listing` by the caller) in directory `dir`,
  // of identity `dirId`, from the open source `in`, with `extra` set over the source's
  // attributes. At most `threads` threads fill the files at once (as the first hand-out
  // says).
  // `known`: what the host read of the source before (FileCopier::CopyFrom). `earlier`: the
  // directory's counterpart in the earlier tree of HostSetLinkBase, if any, whose file of the
  // same name is linked instead where it is unchanged.
  // Throws std::bad_alloc, with nothing handed out.
  void HandOut(unsigned threads, const CopyRules& rules, UniqueFd in, OpenDirPtr dir,
               const DirId& dirId, ListingPtr listing, DirEntry entry, std::vector<Xattr> extra,
               std::optional<KnownSource> known, EarlierDirPtr earlier = nullptr);
  // A file copied at once in the place of one handed out: its end is told with the others'.
  // Throws std::bad_alloc.
  void CopiedAtOnce();
  // Waits for every fill handed out (filling on the caller's thread those no thread has
  // taken yet), removes each file whose fill failed and its entry, and keeps the statuses
  // for TakeStatuses.
  void Settle();
  // After Settle: the status of each file handed out since the last call, in hand-out order.
  std::vector<HostStatus> TakeStatuses();

 private:
  struct Job {
    CopyRules rules;
    UniqueFd in;
    OpenDirPtr dir;
    DirId dirId;
    ListingPtr listing;
    DirEntry entry;
    std::vector<Xattr> extra;
    std::optional<KnownSource> known;
    EarlierDirPtr earlier;
    HostStatus status = status::kOk;
    bool done = false;  // under mutex_; until then the thread that fills it alone touches it
  };

  // A task of the pool: fills one queued batch.
  static void FillTask(void* self, std::size_t);
  static HostStatus Fill(Job& job);
  // Fills the first queued batch, if any, on the calling thread.
  void FillOne() EXCLUDES(mutex_);
  // Settles one job that is done: a failed fill's file and entry go.
  void Finish(Job& job);
  // Settles the jobs at the front that are done.
  void Reap() EXCLUDES(mutex_);
  // Queues the batch being gathered for the pool (or fills it here when no thread takes it).
  void Queue() EXCLUDES(mutex_);

  Executor& executor_;
  Mutex mutex_;
  CondVar done_;                                             // a batch done
  std::deque<std::vector<Job*>> queue_ GUARDED_BY(mutex_);  // batches not yet taken
  std::size_t running_ GUARDED_BY(mutex_) = 0;              // handed out and not done

  // The caller's thread alone touches these.
  std::deque<std::unique_ptr<Job>> underway_;  // in hand-out order, until settled
  std::set<std::pair<DirId, std::string>> names_;
  std::map<DirId, unsigned> dirs_;
  std::vector<HostStatus> statuses_;
  std::vector<Job*> gathering_;  // the batch being gathered, not yet queued
  // The fills on the pool's threads, from the first hand-out on.
  std::optional<TaskGroup> group_;
};

// Fills at most this many files ahead of the walk: each holds its source open.
inline constexpr std::size_t kMaxFillsAhead = 512;
// Files handed out together to one thread, which fills them in a row: one wake-up and one
// report for the lot, where a file each would cost more than a small file's copy.
inline constexpr std::size_t kFillsPerBatch = 32;

}  // namespace vyr::linuxhost
