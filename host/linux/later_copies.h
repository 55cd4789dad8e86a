// Files that a mapped copy's walk hands out to be filled on copy threads (HostCopyLater). The
// walk decides each name and the host reserves it in the target's listing at once, so every
// later call finds the entry; the threads create and fill the files meanwhile. An operation
// that would look at a file still being filled (its entry, its directory's search, a flush)
// settles first: it waits for every fill and removes the entries whose fill failed, so that
// what it sees is what a copy made on the caller's thread would have left.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "host/linux/dir_cache.h"
#include "host/linux/file_copier.h"
#include "host/linux/link_base.h"
#include "host/linux/open_dirs.h"
#include "host/linux/unique_fd.h"
#include "host/types.h"

namespace vyr::linuxhost {

class LaterCopies {
 public:
  LaterCopies() = default;
  // Settles what is still under way.
  ~LaterCopies();
  LaterCopies(const LaterCopies&) = delete;
  LaterCopies& operator=(const LaterCopies&) = delete;

  // Whether the copy threads have started.
  bool Started() const { return !workers_.empty(); }
  // Whether some file handed out is not settled yet.
  bool Busy() const { return !underway_.empty(); }
  // Whether the entry `linuxName` of directory `dir` is one of them.
  bool IsUnderway(const DirId& dir, const std::string& linuxName) const;
  // Whether directory `dir` holds one of them.
  bool HasUnderwayIn(const DirId& dir) const;

  // Hands out the fill of `entry` (reserved in `listing` by the caller) in directory `dir`,
  // of identity `dirId`, from the open source `in`, with `extra` set over the source's
  // attributes. `threads` copy threads fill the files (the pool starts with the first).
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
  // Waits for every fill handed out, removes each file whose fill failed and its entry, and
  // keeps the statuses for TakeStatuses.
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
    bool done = false;
  };

  void Start(unsigned threads);
  void Work();
  static HostStatus Fill(Job& job);
  // Settles one job that is done: a failed fill's file and entry go.
  void Finish(Job& job);
  // Settles the jobs at the front that are done.
  void Reap();
  // Queues the batch being gathered (or fills it here when no thread runs).
  void Queue();

  std::mutex mutex_;
  std::condition_variable wake_;         // a job queued, or the end
  std::condition_variable done_;         // a job done
  std::deque<std::vector<Job*>> queue_;  // batches not yet taken by a thread
  bool stopping_ = false;
  std::size_t running_ = 0;  // handed out and not done (under mutex_)
  std::vector<std::thread> workers_;

  // The caller's thread alone touches these.
  std::deque<std::unique_ptr<Job>> underway_;  // in hand-out order, until settled
  std::set<std::pair<DirId, std::string>> names_;
  std::map<DirId, unsigned> dirs_;
  std::vector<HostStatus> statuses_;
  std::vector<Job*> gathering_;  // the batch being gathered, not yet queued
};

// Fills at most this many files ahead of the walk: each holds its source open.
inline constexpr std::size_t kMaxFillsAhead = 512;
// Files handed out together to one thread, which fills them in a row: one wake-up and one
// report for the lot, where a file each would cost more than a small file's copy.
inline constexpr std::size_t kFillsPerBatch = 32;

}  // namespace vyr::linuxhost
