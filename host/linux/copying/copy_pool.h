// The copy threads of one tree copy and the directories it is filling. The walk (the caller's
// thread) creates directories in search order and hands out file copies; tasks on the host's
// pool (executor.h) run them, or the caller's thread when none is free (one thread: all of
// them there, one after another, as a serial walk does). Nothing here is seen outside the copy: the
// workers touch only the descriptors and names they are given, never the host's listings.
//
// Copies are handed out in batches: consecutive files of one directory, up to
// kFilesPerBatch, which one thread copies in their order. A directory of a few hundred files
// is thus filled by one thread while the others fill other directories; creating entries in
// one directory from several threads at once makes them wait for each other on the
// directory's lock. For the same reason at most kThreadsPerDirectory threads copy batches of
// one directory at a time: a thread takes the first queued batch whose directory has room, so
// the batches of a large directory leave the others to later directories.
//
// Entries are numbered in search order. The first failure in that order is the copy's status;
// once a failure is known no more work is handed out, and queued copies of later entries are
// dropped (those of earlier entries still run, so that the first failing entry is the one a
// serial walk would have met).
//
// A directory that the copy made gets its permission bits and last-write time when the walk
// has left it and every copy inside it (files and directories) is done; one that holds a
// failure keeps them as they stand.
#pragma once

#include <sys/stat.h>

#include <atomic>
#include <cstddef>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/linux/threads/executor.h"
#include "host/linux/copying/file_copier.h"
#include "host/linux/threads/mutex.h"
#include "host/linux/unique_fd.h"
#include "host/types.h"

namespace vyr::linuxhost {

// A directory of the copy: its source and target descriptors, open until it is done.
struct CopyDir {
  UniqueFd source;
  UniqueFd target;
  // Its counterpart in the earlier tree of HostSetLinkBase, when it has one: the files copied
  // into it are linked from there where they are unchanged.
  UniqueFd earlier;
  CopyDir* parent = nullptr;
  std::size_t seq = 0;              // its place in search order
  std::optional<mode_t> finalMode;  // set on a directory that the copy made
  bool modeGiven = false;           // it has that mode since its creation
  struct timespec finalTime = {};
  std::atomic<int> pending{1};      // the walk, its unfinished copies and subdirectories
  std::atomic<bool> failed{false};  // something inside failed: it keeps its mode and time
  // Batches of it being copied now, under the pool's mutex (which the analysis cannot name
  // from here).
  unsigned runningJobs = 0;
};

class CopyPool {
 public:
  // `threads` that copy files, the caller's included (the others tasks of `executor`); fewer
  // when the pool has fewer free. With `notePaths`, the Linux path of the first failing entry
  // is kept for the trace.
  CopyPool(Executor& executor, unsigned threads, const CopyRules& rules, bool notePaths);
  // Waits for every copy handed out.
  ~CopyPool();
  CopyPool(const CopyPool&) = delete;
  CopyPool& operator=(const CopyPool&) = delete;

  // A directory the walk enters (`parent` null for the top). Throws std::bad_alloc.
  CopyDir* Enter(CopyDir* parent, UniqueFd source, UniqueFd target, std::size_t seq);
  // The walk has left `dir`; `abandoned` when it stops inside (the directory is then left
  // as it stands).
  void Leave(CopyDir* dir, bool abandoned);
  // Hands out the copy of the file `sourceName` of `dir` to `targetName` there: it joins the
  // batch being gathered, which goes out when it is full, when the walk turns to another
  // directory, and at Drain. Throws std::bad_alloc (nothing is handed out then).
  void Submit(CopyDir* dir, std::string sourceName, std::string targetName, bool replacing,
              std::size_t seq);
  // A failure that the walk met at entry `seq`, `name` inside `dir` (the directory itself
  // when `name` is empty).
  void Fail(CopyDir* dir, std::size_t seq, HostStatus status, std::string_view name);
  // Waits until every copy handed out is done, copying on the caller's thread those that no
  // thread has taken.
  void Drain() EXCLUDES(mutex_);
  bool Failed() const { return failed_.load(std::memory_order_acquire); }
  // After Drain: the status of the first failing entry in search order, or 0.
  HostStatus Result() EXCLUDES(mutex_);
  // After Drain: the Linux path of that entry, when paths are noted.
  std::string FailurePath() EXCLUDES(mutex_);

  // The walk's own copier (attributes of directories), for the caller's thread.
  FileCopier& copier() { return copier_; }

 private:
  struct Item {
    std::string sourceName;
    std::string targetName;
    bool replacing = false;
    std::size_t seq = 0;
  };
  // Copies of consecutive files of one directory, made in their order by one thread.
  struct Job {
    CopyDir* dir = nullptr;
    std::vector<Item> items;
  };

  // A task of the pool: copies queued batches until none may be taken.
  static void Work(void* self, std::size_t);
  void Work() EXCLUDES(mutex_);
  // Index in queue_ of the first job a thread may take now, or queue_.size().
  std::size_t NextTakable() const REQUIRES(mutex_);
  // Takes the job at `next` of queue_, counting it among the batches of its directory under
  // way.
  Job Take(std::size_t next) REQUIRES(mutex_);
  // Submits one more Work task when fewer than workers_ run.
  void AddWorker() REQUIRES(mutex_);
  // Runs `job`, already counted among the batches of its directory under way, and counts it
  // out.
  void RunCounted(FileCopier& copier, Job& job) EXCLUDES(mutex_);
  void Run(FileCopier& copier, Job& job);
  // Queues the batch being gathered for the workers, or copies it on the caller's thread
  // when the queue is full.
  void HandOut() EXCLUDES(mutex_);
  // `where` is the directory holding the failing entry `name` (or, with `name` empty, the
  // failing directory itself); `dir` is where the failure lies for the directories above it.
  void Record(CopyDir* dir, std::size_t seq, HostStatus status, const CopyDir* where,
              std::string_view name) EXCLUDES(mutex_);
  // Drops one hold on `dir`; the last one finishes it and goes on to its parent.
  void Release(CopyDir* dir);

  CopyRules rules_;
  FileCopier copier_;     // the caller's
  const unsigned workers_;  // Work tasks at most at once
  std::size_t capacity_ = 0;  // at most that many queued (none: every batch copied at once)

  Mutex mutex_;
  std::deque<Job> queue_ GUARDED_BY(mutex_);  // queued jobs, in the order they were handed out
  unsigned tasks_ GUARDED_BY(mutex_) = 0;     // Work tasks submitted and not ended
  // The copiers of Work tasks that ended, each keeping its buffer for the next.
  std::vector<std::unique_ptr<FileCopier>> copiers_ GUARDED_BY(mutex_);
  Job gathering_;  // the walk's batch, not yet handed out

  std::atomic<bool> failed_{false};
  std::atomic<std::size_t> failSeq_{~std::size_t{0}};
  HostStatus failStatus_ GUARDED_BY(mutex_) = status::kOk;
  bool notePaths_ = false;
  std::string failPath_ GUARDED_BY(mutex_);
  TaskGroup group_;  // the Work tasks
};

// Files of one directory that one thread copies in a row.
inline constexpr std::size_t kFilesPerBatch = 256;
// Threads that take batches of one directory at a time (the walk, copying a batch itself when
// the queue is full, may make it one more): with more, they mostly wait on the directory's
// lock (figures in docs/benchmarks.md).
inline constexpr unsigned kThreadsPerDirectory = 4;

// The number of threads a tree copy into the directory `targetDir` uses when VYR_COPY_THREADS
// does not say: the machine's cores, at most kDefaultCopyThreads; on btrfs at most
// kBtrfsCopyThreads, since every entry created in one subvolume changes the same tree there:
// the threads take turns on the locks of its newest leaf, and past four they spend more time
// waiting for each other than they gain (see docs/benchmarks.md).
inline constexpr unsigned kDefaultCopyThreads = 8;
inline constexpr unsigned kBtrfsCopyThreads = 4;
unsigned DefaultCopyThreads(int targetDir);

}  // namespace vyr::linuxhost
