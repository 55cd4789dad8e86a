// The threads of one tree copy and the directories it is filling. The walk (the caller's
// thread) creates directories in search order and hands out file copies; the pool runs them
// on its worker threads, or on the caller's thread when none is free (one thread: all of them
// there, one after another, as a serial walk does). Nothing here is seen outside the copy: the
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

#include <pthread.h>
#include <sys/stat.h>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/linux/file_copier.h"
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
  unsigned runningJobs = 0;         // batches of it being copied now (under the pool's mutex)
};

class CopyPool {
 public:
  // `threads` that copy files, the caller's included; fewer when the system starts fewer.
  // With `notePaths`, the Linux path of the first failing entry is kept for the trace.
  CopyPool(unsigned threads, const CopyRules& rules, bool notePaths);
  // Waits for every copy handed out, then ends the workers.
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
  // Waits until every copy handed out is done.
  void Drain();
  bool Failed() const { return failed_.load(std::memory_order_acquire); }
  // After Drain: the status of the first failing entry in search order, or 0.
  HostStatus Result();
  // After Drain: the Linux path of that entry, when paths are noted.
  std::string FailurePath();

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

  static void* WorkerMain(void* self);
  void Work();
  // Index in queue_ of the first job a thread may take now, or queue_.size() (under mutex_).
  std::size_t NextTakable() const;
  // Runs `job`, already counted (under mutex_) among the batches of its directory under way,
  // and counts it out.
  void RunCounted(FileCopier& copier, Job& job);
  void Run(FileCopier& copier, Job& job);
  // Queues the batch being gathered for the workers, or copies it on the caller's thread
  // when the queue is full.
  void HandOut();
  // `where` is the directory holding the failing entry `name` (or, with `name` empty, the
  // failing directory itself); `dir` is where the failure lies for the directories above it.
  void Record(CopyDir* dir, std::size_t seq, HostStatus status, const CopyDir* where,
              std::string_view name);
  // Drops one hold on `dir`; the last one finishes it and goes on to its parent.
  void Release(CopyDir* dir);

  CopyRules rules_;
  FileCopier copier_;
  std::vector<pthread_t> workers_;

  std::mutex mutex_;
  std::condition_variable wake_;  // a job queued or counted out, or the end
  std::condition_variable idle_;  // a job done
  std::deque<Job> queue_;         // queued jobs, in the order they were handed out
  std::size_t capacity_ = 0;      // at most that many queued
  Job gathering_;                 // the walk's batch, not yet handed out
  std::size_t running_ = 0;       // handed out and not yet done, queued ones included
  bool stopping_ = false;

  std::atomic<bool> failed_{false};
  std::atomic<std::size_t> failSeq_{~std::size_t{0}};
  HostStatus failStatus_ = status::kOk;  // under mutex_
  bool notePaths_ = false;
  std::string failPath_;  // under mutex_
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
