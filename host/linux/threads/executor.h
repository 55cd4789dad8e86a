// The threads of the Linux host: one pool and one queue, which every kind of work that runs
// beside the caller uses (the fills of mapped copies, the copies of tree copies and of
// HostCopyFiles, the closes of released files, the unlinks of removed trees, the status reads
// of a search). Every thread of the host is started here.
//
// Work is handed in as tasks of a TaskGroup, which stands for one kind of work under way. A
// group has a limit: at most that many of its tasks run on the pool's threads at once, so
// that a kind whose threads wait in the kernel (releases and removals wait for discards) does
// not take the threads that copies need; the pool is the sum of those shares (PoolThreads).
// Threads are started when a task finds none idle, up to the pool's size, and stay until the
// executor ends. A thread takes the first queued task whose group has room.
//
// Nothing waits for a task on a pool thread while that task might need the thread: a caller
// waits for its group with TaskGroup::Wait, which runs the group's queued tasks on the
// caller's thread and waits only for those already running, and no task waits for another
// but that way (a copy that finds its disk full waits for the tree removals like this).
#pragma once

#include <pthread.h>

#include <cstddef>
#include <deque>
#include <vector>

#include "host/linux/threads/mutex.h"
#include "host/linux/threads/thread_safety.h"

namespace vyr::linuxhost {

// One piece of work: run(context, arg). No allocation of its own, so that queueing a task
// costs only its place in the queue. It must not throw.
struct Task {
  void (*run)(void* context, std::size_t arg) = nullptr;
  void* context = nullptr;
  std::size_t arg = 0;
};

class TaskGroup;

class Executor {
 public:
  // A pool of at most `threads` threads; none: every group's work stays with its caller.
  explicit Executor(unsigned threads);
  // Ends the threads; every group has waited for its tasks.
  ~Executor();
  Executor(const Executor&) = delete;
  Executor& operator=(const Executor&) = delete;

  // Whether tasks may go to threads at all.
  bool Threaded() const { return maxThreads_ != 0; }

 private:
  friend class TaskGroup;
  struct Queued {
    Task task;
    TaskGroup* group;
  };

  static void* ThreadMain(void* self);
  void Work() EXCLUDES(mutex_);
  bool Submit(TaskGroup& group, Task task) EXCLUDES(mutex_);
  void Wait(TaskGroup& group) EXCLUDES(mutex_);
  // Runs `q`, just taken from the queue, counted among its group's running tasks (letting
  // mutex_ go meanwhile).
  void Run(const Queued& q) REQUIRES(mutex_);

  // Starts one more thread, when the pool has room; whether one runs now.
  bool StartThread() REQUIRES(mutex_);
  // The first queued task that a pool thread may take now, or queue_.end().
  std::deque<Queued>::iterator NextTakable() REQUIRES(mutex_);

  const unsigned maxThreads_;
  Mutex mutex_;
  CondVar wake_;     // a task queued for an idle thread, or the end
  CondVar settled_;  // a task of a group that a caller waits for queued or done
  std::deque<Queued> queue_ GUARDED_BY(mutex_);
  std::vector<pthread_t> threads_ GUARDED_BY(mutex_);
  unsigned idle_ GUARDED_BY(mutex_) = 0;       // threads waiting for a task
  unsigned signalled_ GUARDED_BY(mutex_) = 0;  // of those, woken for a task and not yet up
  bool ending_ GUARDED_BY(mutex_) = false;
};

// The tasks of one kind of work under way, at most `limit` of them on pool threads at once.
// The caller that owns it submits and waits; a task may submit more to its own group.
class TaskGroup {
 public:
  TaskGroup(Executor& executor, unsigned limit) : executor_(executor), limit_(limit) {}
  // Waits for what is left.
  ~TaskGroup() { Wait(); }
  TaskGroup(const TaskGroup&) = delete;
  TaskGroup& operator=(const TaskGroup&) = delete;

  // Queues `task` for the pool. False, with nothing queued, when no thread can run it (the
  // pool has none, none could be started, or there is no memory to queue it): the caller
  // then does the work itself.
  bool Submit(Task task) { return executor_.Submit(*this, task); }
  // Runs the group's queued tasks on the caller's thread and waits for those running on
  // others, until none is left (those submitted meanwhile included).
  void Wait() { executor_.Wait(*this); }
  // Whether tasks may go to threads at all.
  bool Threaded() const { return executor_.Threaded() && limit_ != 0; }

 private:
  friend class Executor;
  // For the analysis: `group`'s counters are guarded by its executor's mutex, which the
  // executor calling holds.
  static void Holds([[maybe_unused]] const TaskGroup& group)
      ASSERT_CAPABILITY(group.executor_.mutex_) {}

  Executor& executor_;
  const unsigned limit_;
  unsigned running_ GUARDED_BY(executor_.mutex_) = 0;         // taken from the queue, not done
  std::size_t outstanding_ GUARDED_BY(executor_.mutex_) = 0;  // queued or running
  unsigned waiters_ GUARDED_BY(executor_.mutex_) = 0;         // callers in Wait
};

// The pool's threads for VYR_COPY_THREADS (`copyThreads`, 0 when it is not set): none for 1,
// where everything runs on the caller's thread; else the sum of the shares of the kinds of
// work that may run at once: the copies' (that number, or kDefaultCopyThreads), the status
// reads of a search, the tree removals and the releases (each below).
unsigned PoolThreads(unsigned copyThreads);

// Threads that read the statuses of a large directory's entries for a search, the caller's
// included: reading an entry costs about ten microseconds in the kernel.
inline constexpr unsigned kProbeThreads = 8;
// Threads that unlink the entries of removed trees side by side. Each waits in the kernel for
// its discards most of the time.
inline constexpr unsigned kRemovalThreads = 16;
// Threads that close released files. The device takes discards side by side up to a depth:
// on this project's machine a restore of 20,000 changed files took 6.1 to 6.7 s with 8
// threads, 5.1 to 5.3 s with 16, 4.1 to 4.8 s with 32, about the same with 64. They wait in
// the kernel almost all the time.
inline constexpr unsigned kReleaseThreads = 32;

}  // namespace vyr::linuxhost
