// The order in which a run's changes reach stable storage, read from the system calls of the
// real program under strace: no name is removed or changed while data written or an entry
// created before is not yet synced, no data is written and no entry created while a removal
// before it is not, a written store file is closed only once it is synced, and nothing is
// left unsynced at the end. A tree removed in one step counts as removed when it is renamed out
// of sight; what is unlinked below it afterwards is no name a drive shows. A run that empties
// thousands of stray files from the archive directory syncs no more often than one that finds
// none.
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/boot_drive_fixture.h"

namespace vyr::e2e {
namespace {

using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

// strace's full path, empty when it is not installed.
std::string StracePath() {
  for (const char* path : {"/usr/bin/strace", "/bin/strace", "/usr/local/bin/strace"}) {
    if (access(path, X_OK) == 0) return path;
  }
  return "";
}

// Runs the tool under `strace -f` with `environment`; gives its exit code and the trace lines.
int RunTraced(const std::vector<std::string>& environment, std::vector<std::string>* lines) {
  TempDir capture;
  const std::string tracePath = capture / "strace";
  // The leak checker of a sanitizer build cannot work under ptrace; everything else still runs.
  std::vector<std::string> tracedEnvironment = environment;
  tracedEnvironment.push_back("ASAN_OPTIONS=detect_leaks=0");
  const ToolRun run = RunCommand(
      {StracePath(), "-f", "-qq", "-s", "300", "-o", tracePath, "--", VYR_MKARCHIVE_PATH},
      tracedEnvironment);
  EXPECT_EQ(run.output, "");
  std::ifstream in(tracePath);
  for (std::string line; std::getline(in, line);) lines->push_back(line);
  return run.exitCode;
}

// One system call of the trace: the thread that made it, its name, its arguments' text and
// whether it succeeded.
struct Call {
  std::string pid;
  std::string name;
  std::string args;
  std::string result;
  bool ok = false;
};

// Parses "PID  name(args)   = result" into `call`.
bool ParseWhole(const std::string& line, Call* call) {
  const std::size_t space = line.find(' ');
  const std::size_t start = line.find_first_not_of(' ', space);
  if (space == std::string::npos || start == std::string::npos) return false;
  const std::size_t open = line.find('(', start);
  if (open == std::string::npos) return false;
  call->pid = line.substr(0, space);
  call->name = line.substr(start, open - start);
  const std::size_t equals = line.rfind(" = ");
  if (equals == std::string::npos || equals < open) return false;
  const std::size_t close = line.find_last_not_of(' ', equals);
  if (close == std::string::npos || line[close] != ')' || close <= open) return false;
  call->args = line.substr(open + 1, close - open - 1);
  call->ok = line.compare(equals + 3, 2, "-1") != 0;
  call->result = line.substr(equals + 3, line.find(' ', equals + 3) - (equals + 3));
  return true;
}

// The calls of the trace in the order they ended. A call that another thread interrupted
// ("name(args <unfinished ...>", later "<... name resumed>rest) = result") is put together
// and counted where it ended.
std::vector<Call> Calls(const std::vector<std::string>& lines) {
  static const std::string kUnfinished = " <unfinished ...>";
  std::map<std::string, std::string> started;  // by thread: the line up to its interruption
  std::vector<Call> calls;
  for (const std::string& line : lines) {
    const std::string pid = line.substr(0, line.find(' '));
    std::string whole = line;
    if (line.ends_with(kUnfinished)) {
      started[pid] = line.substr(0, line.size() - kUnfinished.size());
      continue;
    }
    const std::size_t resumed = line.find(" resumed>");
    if (resumed != std::string::npos && started.count(pid) != 0) {
      whole = started[pid] + line.substr(resumed + 9);
      started.erase(pid);
    }
    Call c;
    if (ParseWhole(whole, &c) && c.ok) calls.push_back(c);
  }
  return calls;
}

std::string FirstArg(const std::string& args) {
  return args.substr(0, args.find(','));
}

// The Linux name an *at call names: its second argument, without the quotes.
std::string NameArg(const std::string& args) {
  const std::size_t a = args.find('"');
  const std::size_t b = args.find('"', a + 1);
  return a == std::string::npos || b == std::string::npos ? "" : args.substr(a + 1, b - a - 1);
}

struct Order {
  std::vector<std::string> faults;  // each a call that broke the order, with why
  int syncs = 0;
};

// Reads the calls in order and checks the rules of the file comment.
Order CheckOrder(const std::vector<std::string>& lines) {
  // Data written or an entry created; changes of an existing entry's attributes and times may
  // wait (the forced delete of a read-only file clears its protection just before).
  static const std::set<std::string> kWrites = {
      "write", "pwrite64", "copy_file_range", "ftruncate", "mkdirat", "mkdir", "linkat"};
  static const std::set<std::string> kNameChanges = {"unlinkat", "unlink", "renameat", "renameat2",
                                                     "rename"};
  static const std::set<std::string> kSyncs = {"syncfs", "sync"};
  Order order;
  const std::vector<Call> calls = Calls(lines);
  bool written = false;  // something written since the last sync
  bool removed = false;  // a name removed since the last sync
  std::set<std::string> writtenFds;
  std::set<std::string> removedTreeFds;
  std::map<std::string, std::string> openedDirs;  // the last descriptor of "dirfd/name"
  std::set<std::string> removalThreads;
  // Ends of pipes, which hold no file: a sanitizer build writes to pipes of its own to probe
  // memory, and those writes are no change to a disk.
  std::set<std::string> pipeFds;
  for (std::size_t i = 0; i < calls.size(); ++i) {
    const Call& c = calls[i];
    if (c.name == "pipe" || c.name == "pipe2") {
      const std::size_t a = c.args.find('[');
      const std::size_t comma = c.args.find(',', a);
      const std::size_t b = c.args.find(']', comma);
      if (a != std::string::npos && comma != std::string::npos && b != std::string::npos) {
        pipeFds.insert(c.args.substr(a + 1, comma - a - 1));
        pipeFds.insert(c.args.substr(c.args.find_first_not_of(' ', comma + 1),
                                     b - c.args.find_first_not_of(' ', comma + 1)));
      }
      continue;
    }
    if (c.name == "write" && pipeFds.count(FirstArg(c.args)) != 0) continue;
    if (c.name == "close" && pipeFds.erase(c.args) != 0) continue;
    // A removed tree, renamed to a name no drive shows: what goes below it afterwards (and
    // the tree's own name at last) is no name that the run's outcome depends on. Its rename
    // is a removal like any other. The threads that unlink it do nothing else: once one is
    // seen working in the tree, all its calls are left out. (A descriptor number is no sure
    // mark across threads: a close on one thread and the open on another that takes the same
    // number again may be traced in either order.)
    const bool inRemovedTree = removedTreeFds.count(FirstArg(c.args)) != 0;
    const bool namesRemovedTree = NameArg(c.args).starts_with("\\1vyr-removed.");
    if (inRemovedTree && c.name != "close") removalThreads.insert(c.pid);
    if (removalThreads.count(c.pid) != 0) {
      if (c.name == "openat") removedTreeFds.insert(c.result);
      if (c.name == "close") removedTreeFds.erase(c.args);
      if (kSyncs.count(c.name) == 0) continue;
    }
    if (c.name == "openat" && namesRemovedTree) {
      removedTreeFds.insert(c.result);
      continue;
    }
    if (c.name == "close") removedTreeFds.erase(c.args);
    if (c.name == "unlinkat" && namesRemovedTree) continue;
    // The tree's top, opened before its rename, is read and emptied through that descriptor.
    if (c.name == "openat" && c.args.find("O_DIRECTORY") != std::string::npos) {
      openedDirs[FirstArg(c.args) + "/" + NameArg(c.args)] = c.result;
    }
    if (c.name == "renameat2" && c.args.find("\\1vyr-removed.") != std::string::npos) {
      const auto top = openedDirs.find(FirstArg(c.args) + "/" + NameArg(c.args));
      if (top != openedDirs.end()) removedTreeFds.insert(top->second);
    }
    const bool creates = c.name == "openat" && c.args.find("O_CREAT") != std::string::npos;
    if (kSyncs.count(c.name) != 0) {
      ++order.syncs;
      written = removed = false;
      writtenFds.clear();
    } else if (kNameChanges.count(c.name) != 0) {
      // A tree copy replaces a file by removing it and creating the copy under its name at
      // once (its next call on that thread): that is the copy's own write, not a name the run
      // gives up.
      std::size_t next = i + 1;
      while (next < calls.size() && calls[next].pid != c.pid) ++next;
      const bool replaced = c.name == "unlinkat" && next < calls.size() &&
                            calls[next].name == "openat" &&
                            FirstArg(calls[next].args) == FirstArg(c.args) &&
                            NameArg(calls[next].args) == NameArg(c.args);
      if (replaced) continue;
      if (written)
        order.faults.push_back(c.name + "(" + c.args + ") before earlier writes were synced");
      removed = true;
    } else if (kWrites.count(c.name) != 0 || creates) {
      if (removed)
        order.faults.push_back(c.name + "(" + c.args + ") before an earlier removal was synced");
      written = true;
      if (c.name == "write") writtenFds.insert(FirstArg(c.args));
    } else if (c.name == "close" && writtenFds.count(c.args) != 0) {
      order.faults.push_back("close(" + c.args + ") of a written file before it was synced");
      writtenFds.erase(c.args);
    }
  }
  if (written || removed) order.faults.push_back("changes left unsynced at the end of the run");
  return order;
}

class DurabilityOrderTest : public BootDriveTest {};

TEST_F(DurabilityOrderTest, EveryChangeIsSyncedBeforeANameDependsOnIt) {
  if (StracePath().empty()) GTEST_SKIP() << "strace is not installed";
  std::vector<std::string> first;
  ASSERT_EQ(RunTraced(Environment(), &first), 0);
  const Order firstOrder = CheckOrder(first);
  EXPECT_EQ(firstOrder.faults, std::vector<std::string>{});
  EXPECT_GT(firstOrder.syncs, 0);

  // A second run deletes the first one's key copies and index, replaces the desktop copy and
  // rewrites the catalogue through its temporary file.
  std::vector<std::string> second;
  ASSERT_EQ(RunTraced(Environment(), &second), 0);
  const Order secondOrder = CheckOrder(second);
  EXPECT_EQ(secondOrder.faults, std::vector<std::string>{});
  EXPECT_LE(secondOrder.syncs, 16);

  // Stray files in the archive directory, half of them read-only, are deleted without a sync
  // each.
  for (int i = 0; i < 3000; ++i) {
    const std::string stray = Archive("STRAY" + std::to_string(i) + ".TMP");
    WriteFile(stray, "stray " + std::to_string(i));
    if (i % 2 == 0) chmod(stray.c_str(), 0444);
  }
  std::vector<std::string> third;
  ASSERT_EQ(RunTraced(Environment(), &third), 0);
  const Order thirdOrder = CheckOrder(third);
  EXPECT_EQ(thirdOrder.faults, std::vector<std::string>{});
  EXPECT_EQ(thirdOrder.syncs, secondOrder.syncs);
  EXPECT_FALSE(testing::Exists(Archive("STRAY0.TMP")));
  EXPECT_EQ(ReadFile(Archive("0")), ReadFile(C("VYR/VYR.INI")));
}

}  // namespace
}  // namespace vyr::e2e
