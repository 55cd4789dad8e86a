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

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "host/linux/unique_fd.h"

namespace vyr::linuxhost {

// The names that removed trees take in a drive root.
inline constexpr char kRemovedTreePrefix[] = "\x01vyr-removed.";

class TreeRemovals {
 public:
  // Removals in the root `rootFd` (kept open by the caller for the life of this object) on at
  // most `threads` threads (0: kThreads; 1: the caller's alone, each removal whole within
  // Start).
  TreeRemovals(int rootFd, unsigned threads);
  // Waits for every removal (Finish) and ends the threads.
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

  // Waits until every removal started is done, then syncs the root's file system when one
  // was done since the last sync, so that their space is free. True when this object ever
  // removed a tree: a write that found the file system full may then succeed. Any thread may
  // call it.
  bool Finish();

  // Threads that unlink side by side, unless fewer are asked for. Each waits in the kernel
  // for its discards most of the time.
  static constexpr unsigned kThreads = 16;

 private:
  struct Dir;
  // One piece of work: the listing of `dir` to read (no names), or names in it to unlink.
  struct Item {
    std::shared_ptr<Dir> dir;
    std::vector<std::string> names;
  };

  void Work();
  // Takes items until none is left (`untilIdle`) or, on a thread, until the end.
  void Run(std::unique_lock<std::mutex>& lock, bool untilIdle);
  // Carries out `item`, outside mutex_.
  void Do(Item& item);
  void ReadListing(const std::shared_ptr<Dir>& dir);
  void UnlinkNames(const std::shared_ptr<Dir>& dir, const std::vector<std::string>& names);
  // Empties and removes the subdirectory `name` of `dir`, on a thread when one takes it.
  void Enter(const std::shared_ptr<Dir>& dir, std::string_view name);
  // Queues an item of `dir` (counted in it), moving it. False, with `item` as it was, when
  // it could not be queued.
  bool Queue(Item& item);
  // One item of `dir` is done: when it was the last, the directory goes, and so on upward.
  void Done(std::shared_ptr<Dir> dir);

  const int rootFd_;
  const unsigned threads_;
  std::mutex mutex_;  // guards what follows, and each Dir's `left`
  std::condition_variable wake_;  // an item waits, or the end
  std::condition_variable idle_;  // every removal is done
  std::vector<Item> items_;       // taken last first: the walk stays deep, its open directories few
  std::size_t running_ = 0;       // removals started and not done
  bool ending_ = false;
  bool removedAny_ = false;
  bool unsynced_ = false;  // a removal was done since the last sync
  std::vector<std::thread> workers_;
};

}  // namespace vyr::linuxhost
