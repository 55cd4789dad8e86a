// Files whose last name a rename replaced, closed on threads of the host's pool (executor.h).
// Such a file's blocks are freed when its last descriptor closes; on a file system mounted
// with `discard` the freeing waits for a discard of each of its extents, which the device
// carries out one at a time. A rename that holds a descriptor of the file it replaces leaves
// that wait to those threads, which close the descriptors while the caller goes on (reads,
// plans, more renames). What they free counts as removed only once they are done
// (Durability::BeforeWrite waits for them), so that no later write can take those blocks
// before their freeing is on disk.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <deque>
#include <vector>

#include "host/linux/threads/executor.h"
#include "host/linux/threads/mutex.h"
#include "host/linux/unique_fd.h"

namespace vyr::linuxhost {

class Releases {
 public:
  // The descriptors are closed on `executor`'s threads, kReleaseThreads at most at once.
  explicit Releases(Executor& executor) : group_(executor, kReleaseThreads) {}
  Releases(const Releases&) = delete;
  Releases& operator=(const Releases&) = delete;
  // Closes what is left.
  ~Releases();

  // Whether one more descriptor may be held for Hand; if so, the caller holds it (and gives it
  // to Hand, or to Drop when it could not open it). Any thread may ask. The descriptors held
  // stay a small share of the process's limit.
  bool Reserve();
  // A descriptor reserved but not opened.
  void Drop();
  // Closes `fd` (of a file on the file system `dev`) on a thread of the pool; when none can
  // take it, the caller closes it at once. Called by one thread at a time.
  void Hand(dev_t dev, UniqueFd fd) EXCLUDES(mutex_);
  // Waits until every descriptor handed over is closed (closing those no thread has taken
  // yet); gives the file systems they lay on (each once) since the last call.
  std::vector<dev_t> Finish() EXCLUDES(mutex_);

 private:
  // A task: closes queued descriptors until none is left.
  static void Close(void* self, std::size_t);
  void CloseQueued() EXCLUDES(mutex_);

  std::atomic<std::size_t> held_{0};  // reserved and not yet closed
  Mutex mutex_;
  std::deque<UniqueFd> queue_ GUARDED_BY(mutex_);
  unsigned closers_ GUARDED_BY(mutex_) = 0;  // Close tasks submitted and not ended
  std::vector<dev_t> devices_ GUARDED_BY(mutex_);
  TaskGroup group_;
};

}  // namespace vyr::linuxhost
