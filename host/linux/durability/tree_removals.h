// The entries of trees that HostDeleteTree took out of sight, unlinked on threads while the run
// goes on.
//
// HostDeleteTree removes a tree in one step: a rename into the drive's root under a name that
// no drive shows (kRemovedTreePrefix, the process id and a number), made durable at once. What
// lies below is then unlinked here. On a file system mounted with `discard` every file that
// goes waits for the discard of its blocks, so many go side by side, and the caller's copies go
// on meanwhile. Nothing is reused: a process that holds one of these files open keeps reading
// its bytes, and its blocks are freed when its last descriptor closes.
//
// The top of each tree is locked (flock) until its removal is done. A tree left under such a
// name by a host that ended first (a kill, a power cut) is unlocked: the next host on that
// drive finds it at its start, when the drive is writable, and removes it the same way.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "host/linux/threads/executor.h"
#include "host/linux/threads/mutex.h"
#include "host/linux/unique_fd.h"

namespace vyr::linuxhost {

// The names that removed trees take in a drive root.
inline constexpr char kRemovedTreePrefix[] = "\x01vyr-removed.";

class TreeRemovals {
 public:
  // Removals in the root `rootFd` (kept open by the caller for the life of this object) on at
  // most `threads` threads of `executor` (0: kRemovalThreads; 1: the caller's alone, each
  // removal whole within Start).
  TreeRemovals(int rootFd, Executor& executor, unsigned threads);
  // Waits for every removal (Finish).
  ~TreeRemovals();
  TreeRemovals(const TreeRemovals&) = delete;
  TreeRemovals& operator=(const TreeRemovals&) = delete;

  // A new name for a tree to be removed: no other host of any process takes it.
  static std::string NewName();

  // Removes the directory `name` of the root with everything below it; `top` is that
  // directory, open and locked (flock, exclusive) by the caller. Returns at once (with one
  // thread, once the tree is gone). Called by one thread at a time.
  void Start(const std::string& name, UniqueFd top);
  // Starts the removal of each tree under such a name in the root that no host holds.
  void StartLeftBehind();

  // Waits until every removal started is done (carrying out on the caller's thread what no
  // thread has taken yet), then syncs the root's file system when one was done since the
  // last sync, so that their space is free. True when this object ever removed a tree: a
  // write that found the file system full may then succeed. Any thread may call it.
  bool Finish() EXCLUDES(mutex_);

 private:
  struct Dir;
  // One piece of work: the listing of `dir` to read (no names), or names in it to unlink.
  struct Item {
    std::shared_ptr<Dir> dir;
    std::vector<std::string> names;
  };

  // A task of the pool: takes items until none is left.
  static void Work(void* self, std::size_t);
  // Takes items until none is left (letting mutex_ go while it carries each out).
  void Run() REQUIRES(mutex_);
  // Has a task of the pool take the items queued, unless enough run (letting mutex_ go
  // meanwhile); false when none runs and none could be submitted (the caller then takes
  // them).
  bool Wake() REQUIRES(mutex_);
  // Carries out `item`, outside mutex_.
  void Do(Item& item) EXCLUDES(mutex_);
  void ReadListing(const std::shared_ptr<Dir>& dir) EXCLUDES(mutex_);
  void UnlinkNames(const std::shared_ptr<Dir>& dir, const std::vector<std::string>& names)
      EXCLUDES(mutex_);
  // Empties and removes the subdirectory `name` of `dir`, on a thread when one takes it.
  void Enter(const std::shared_ptr<Dir>& dir, std::string_view name) EXCLUDES(mutex_);
  // Queues an item of `dir` (counted in it), moving it. False, with `item` as it was, when
  // it could not be queued.
  bool Queue(Item& item) EXCLUDES(mutex_);
  // One item of `dir` is done: when it was the last, the directory goes, and so on upward.
  void Done(std::shared_ptr<Dir> dir) EXCLUDES(mutex_);

  const int rootFd_;
  const unsigned threads_;
  // Guards what follows, and each Dir's `left` (which the analysis cannot name: a Dir has no
  // way to this object).
  Mutex mutex_;
  CondVar idle_;  // every removal is done, or an item waits that no task takes
  std::vector<Item> items_ GUARDED_BY(mutex_);  // taken last first: the walk stays deep, its
                                                // open directories few
  std::size_t running_ GUARDED_BY(mutex_) = 0;  // removals started and not done
  unsigned tasks_ GUARDED_BY(mutex_) = 0;       // Work tasks submitted and not ended
  bool removedAny_ GUARDED_BY(mutex_) = false;
  bool unsynced_ GUARDED_BY(mutex_) = false;  // a removal was done since the last sync
  TaskGroup group_;
};

}  // namespace vyr::linuxhost
