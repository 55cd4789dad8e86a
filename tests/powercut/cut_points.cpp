/*
 * Turns a traced list of system calls into places to stop a later run, and works through such
 * places on several threads. ChangeKind sorts calls by name, and CutPoints walks the trace in
 * order, pairing a changing call with a nearby call strace can hold. CutAtEvery takes pointers, so
 * a caller can pass a selection of the points.
 */
#include "tests/powercut/cut_points.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <map>
#include <thread>

namespace vyr::powercut {
namespace {

// Calls that strace 6.1 does not know by name, by their x86-64 numbers.
constexpr const char* kSetXattrAt = "syscall_0x1cf";
constexpr const char* kRemoveXattrAt = "syscall_0x1d2";
constexpr const char* kFchmodAt2 = "syscall_0x1c4";

// Searching from position 0 tests the prefix alone.
bool Named(const std::string& name) {
  return name.rfind("syscall_", 0) != 0;
}

}  // namespace

std::string ChangeKind(const TracedCall& call) {
  static const std::map<std::string, std::string> kinds = {
      {"write", "write"},
      {"pwrite64", "write"},
      {"writev", "write"},
      {"pwritev", "write"},
      {"pwritev2", "write"},
      {"copy_file_range", "write"},
      {"sendfile", "write"},
      {"fallocate", "write"},
      {"ftruncate", "write"},
      {"truncate", "write"},
      {"fsync", "sync"},
      {"fdatasync", "sync"},
      {"syncfs", "sync"},
      {"sync", "sync"},
      {"sync_file_range", "sync"},
      {"rename", "rename"},
      {"renameat", "rename"},
      {"renameat2", "rename"},
      {"unlink", "delete"},
      {"unlinkat", "delete"},
      {"rmdir", "delete"},
      {"mkdir", "create"},
      {"mkdirat", "create"},
      {"creat", "create"},
      {"link", "create"},
      {"linkat", "create"},
      {"symlink", "create"},
      {"symlinkat", "create"},
      {"mknod", "create"},
      {"mknodat", "create"},
      {"fsetxattr", "attributes"},
      {"setxattr", "attributes"},
      {"lsetxattr", "attributes"},
      {"fremovexattr", "attributes"},
      {"removexattr", "attributes"},
      {"lremovexattr", "attributes"},
      {kSetXattrAt, "attributes"},
      {kRemoveXattrAt, "attributes"},
      {"chmod", "attributes"},
      {"fchmod", "attributes"},
      {"fchmodat", "attributes"},
      {kFchmodAt2, "attributes"},
      {"utimensat", "attributes"},
      {"utimes", "attributes"},
      {"futimesat", "attributes"},
      {"utime", "attributes"},
      {"chown", "attributes"},
      {"fchown", "attributes"},
      {"lchown", "attributes"},
      {"fchownat", "attributes"},
  };
  if (const auto it = kinds.find(call.name); it != kinds.end()) return it->second;
  if (call.name == "open" || call.name == "openat" || call.name == "openat2") {
    // Judged by the flags as text, so an O_CREAT open counts even when the file already existed.
    const bool changes = call.arguments.find("O_CREAT") != std::string::npos ||
                         call.arguments.find("O_TRUNC") != std::string::npos;
    return changes ? "create" : "";
  }
  return "";
}

std::vector<CutPoint> CutPoints(const std::vector<TracedCall>& calls, std::size_t* unreachable) {
  std::vector<CutPoint> points;
  std::map<std::string, unsigned> seen;             // calls of each name so far
  std::vector<unsigned> occurrences(calls.size());  // of each call among those of its name
  // Counts calls that change nothing as well: write, openat, write gives 1, 1, 2.
  for (std::size_t i = 0; i < calls.size(); ++i) occurrences[i] = ++seen[calls[i].name];
  *unreachable = 0;
  std::size_t gapStart = 0;  // the first call after the previous changing one
  for (std::size_t i = 0; i < calls.size(); ++i) {
    const std::string kind = ChangeKind(calls[i]);
    if (kind.empty()) continue;
    std::size_t hold = i + 1;
    // Looks at call i first, then backwards as far as gapStart; i + 1 stands for nothing found.
    // With a write at 0, a read at 1 and syscall_0x1cf at 2, gapStart is 1 and so is the hold;
    // without the read there is none.
    for (std::size_t j = i + 1; j-- > gapStart;) {
      if (Named(calls[j].name)) {
        hold = j;
        break;
      }
    }
    // Moves on even when this point is unreachable, since a hold before this change would leave it
    // out of a later point's disk.
    gapStart = i + 1;
    if (hold > i) {
      ++*unreachable;
      continue;
    }
    points.push_back({i, calls[i], kind, calls[hold], occurrences[hold]});
  }
  return points;
}

std::vector<PointResult> CutAtEvery(
    const std::vector<const CutPoint*>& points,
    const std::function<PointResult(const CutPoint&, std::size_t)>& cut) {
  std::vector<PointResult> results(points.size());
  std::atomic<std::size_t> next{0};
  auto worker = [&]() {
    // The atomic counter gives an index to one worker, which writes that element alone, so results
    // need no lock.
    for (std::size_t i; (i = next++) < points.size();) {
      // An exception leaving a thread's function would end the whole process.
      try {
        results[i] = cut(*points[i], i);
      } catch (const std::exception& e) {
        results[i].error = e.what();
      }
    }
  };
  // A third of the processors: 12 give 4, 24 are held to 5, and an unknown count, reported as 0,
  // gives 2.
  const unsigned workers = std::clamp(std::thread::hardware_concurrency() / 3, 2u, 5u);
  std::vector<std::thread> threads;
  for (unsigned t = 0; t < workers; ++t) threads.emplace_back(worker);
  for (std::thread& t : threads) t.join();
  return results;
}

}  // namespace vyr::powercut
