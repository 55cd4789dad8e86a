// The host's pool: a group's limit, a wait that needs no thread of the pool, tasks that a
// task submits, and a pool without threads.
#include "host/linux/threads/executor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <thread>

namespace vyr::linuxhost {
namespace {

// A gate that tasks wait at until it opens.
class Gate {
 public:
  // The gate stays open, so a Pass that comes later does not wait. Notifying under the lock keeps
  // a woken waiter from returning, and from ending the gate's life, before notify_all is done.
  void Open() {
    std::lock_guard<std::mutex> lock(mutex_);
    open_ = true;
    cv_.notify_all();
  }
  void Pass() {
    std::unique_lock<std::mutex> lock(mutex_);
    // The condition covers both a gate opened before the wait began and a wake-up without a cause.
    cv_.wait(lock, [this] { return open_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool open_ = false;
};

TEST(ExecutorTest, AWaitRunsOnTheCallersThreadTheTasksThatNoThreadOfThePoolTakes) {
  Executor executor(1);
  Gate started;
  Gate release;
  struct Blocker {
    Gate* started;
    Gate* release;
  } blocker{&started, &release};
  TaskGroup busy(executor, 1);
  // A lambda without captures converts to a plain function pointer, so a task reaches its data
  // through the untyped pointer submitted with it.
  ASSERT_TRUE(busy.Submit({[](void* b, std::size_t) {
                             static_cast<Blocker*>(b)->started->Open();
                             static_cast<Blocker*>(b)->release->Pass();
                           },
                           &blocker, 0}));
  started.Pass();  // the pool's only thread is taken until `release` opens

  std::thread::id ranOn;
  TaskGroup other(executor, 4);
  ASSERT_TRUE(other.Submit({[](void* id, std::size_t) {
                              *static_cast<std::thread::id*>(id) = std::this_thread::get_id();
                            },
                            &ranOn, 0}));
  // The pool's thread is held until `release` opens below, so this wait has to run the queued task
  // itself; otherwise the test would hang here.
  other.Wait();
  EXPECT_EQ(ranOn, std::this_thread::get_id());

  release.Open();
  busy.Wait();
}

TEST(ExecutorTest, AGroupRunsNoMoreOfItsTasksOnThePoolAtOnceThanItsLimit) {
  constexpr std::size_t kTasks = 64;
  struct Count {
    std::atomic<unsigned> running{0};
    std::atomic<unsigned> most{0};
    std::atomic<std::size_t> done{0};
    Gate allDone;
  } count;
  // The executor and the group are declared after `count`, so they are destroyed before the
  // counters their tasks use.
  Executor executor(8);
  TaskGroup group(executor, 2);
  for (std::size_t i = 0; i < kTasks; ++i) {
    ASSERT_TRUE(group.Submit({[](void* c, std::size_t) {
                                auto& n = *static_cast<Count*>(c);
                                const unsigned now = ++n.running;
                                // Raises `most` to `now` unless another task has already put it
                                // higher; a failed exchange reloads `m`, and the comparison is
                                // made again.
                                for (unsigned m = n.most;
                                     now > m && !n.most.compare_exchange_weak(m, now);) {
                                }
                                std::this_thread::yield();
                                --n.running;
                                // The increment is atomic, so exactly one task sees 64 and opens
                                // the gate.
                                if (++n.done == kTasks) n.allDone.Open();
                              },
                              &count, i}));
  }
  count.allDone.Pass();  // all of them on the pool's threads: the caller took none
  group.Wait();
  EXPECT_LE(count.most.load(), 2u);
  EXPECT_EQ(count.done.load(), kTasks);
}

TEST(ExecutorTest, AWaitCoversTheTasksThatTasksOfItsGroupSubmit) {
  constexpr std::size_t kChain = 200;
  struct Chain {
    TaskGroup* group;
    std::atomic<std::size_t> ran{0};
    static void Link(void* c, std::size_t left) {
      auto& chain = *static_cast<Chain*>(c);
      ++chain.ran;
      // The next link is submitted while this one still runs, so the group is not empty between
      // two links. If Submit declines, the link is run directly, which keeps the count at 200
      // either way.
      if (left > 1 && !chain.group->Submit({&Chain::Link, c, left - 1})) Link(c, left - 1);
    }
  };
  Executor executor(4);
  TaskGroup group(executor, 2);
  Chain chain{&group};
  ASSERT_TRUE(group.Submit({&Chain::Link, &chain, kChain}));
  group.Wait();
  EXPECT_EQ(chain.ran.load(), kChain);
}

TEST(ExecutorTest, WithoutThreadsOrWithoutAShareNothingIsQueued) {
  Executor none(0);
  Executor some(2);
  struct Case {
    Executor* executor;
    unsigned limit;
  };
  for (const Case& c : {Case{&none, 4}, Case{&some, 0}}) {
    TaskGroup group(*c.executor, c.limit);
    EXPECT_FALSE(group.Threaded());
    // A false result means that the task was not taken and will not run, so it is left to the
    // caller to do the work.
    EXPECT_FALSE(group.Submit({[](void*, std::size_t) { ADD_FAILURE() << "ran"; }, nullptr, 0}));
  }
  EXPECT_EQ(PoolThreads(1), 0u);
}

}  // namespace
}  // namespace vyr::linuxhost
