// Files whose last name a rename replaced, closed on threads of their own. Such a file's
// blocks are freed when its last descriptor closes; on a file system mounted with `discard`
// the freeing waits for a discard of each of its extents, which the device carries out one at
// a time. A rename that holds a descriptor of the file it replaces leaves that wait to these
// threads, which close the descriptors while the caller goes on (reads, plans, more renames).
// What they free counts as removed only once they are done (Durability::BeforeWrite waits for
// them), so that no later write can take those blocks before their freeing is on disk.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "host/linux/unique_fd.h"

namespace vyr::linuxhost {

class Releases {
 public:
  Releases() = default;
  Releases(const Releases&) = delete;
  Releases& operator=(const Releases&) = delete;
  // Closes what is left and ends the threads.
  ~Releases();

  // Whether one more descriptor may be held for Hand; if so, the caller holds it (and gives it
  // to Hand, or to Drop when it could not open it). Any thread may ask. The descriptors held
  // stay a small share of the process's limit.
  bool Reserve();
  // A descriptor reserved but not opened.
  void Drop();
  // Closes `fd` (of a file on the file system `dev`) on a release thread; a thread that
  // cannot be started leaves it to the caller, at once. Called by one thread at a time.
  void Hand(dev_t dev, UniqueFd fd);
  // Waits until every descriptor handed over is closed; gives the file systems they lay on
  // (each once) since the last call.
  std::vector<dev_t> Finish();

 private:
  // The device takes discards side by side up to a depth: on this project's machine a
  // restore of 20,000 changed files took 6.1 to 6.7 s with 8 threads, 5.1 to 5.3 s with 16,
  // 4.1 to 4.8 s with 32, about the same with 64. They wait in the kernel almost all the time.
  static constexpr unsigned kThreads = 32;

  void Work();

  std::atomic<std::size_t> held_{0};  // reserved and not yet closed
  std::mutex mutex_;
  std::condition_variable wake_;  // a descriptor to close, or the end
  std::condition_variable done_;  // the queue ran empty
  std::deque<UniqueFd> queue_;
  std::size_t closing_ = 0;  // taken from the queue, not yet closed
  bool ending_ = false;
  std::vector<dev_t> devices_;
  std::vector<std::thread> threads_;
};

}  // namespace vyr::linuxhost
