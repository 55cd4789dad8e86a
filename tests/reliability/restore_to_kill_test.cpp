// vyr-restore --to DIR ended at every point of its work, on drives whose original archive the
// real vyr-mkarchive recorded: in a forked child through a FaultHost around its writing host
// that ends it right before each change, and as the real program killed by SIGKILL on entry to
// each of its calls that change a disk. Whatever instant it ends at, every file below DIR is
// whole (its bytes, attribute word, extended attributes and last-write time as archived) or
// absent, and nothing else changed: the live drives and the store stay byte for byte as they
// were. The next --to into the same DIR (with --force or without) then finishes the job and
// leaves no working entry of the host anywhere.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "host/fault_host.h"
#include "inspector/tests/store_bytes.h"
#include "restore/tests/restore_fixture.h"
#include "restore/tests/to_directory_tree.h"
#include "restore/to_directory.h"
#include "tests/e2e/e2e_support.h"
#include "tests/reliability/ended_runs.h"
#include "tests/reliability/state_check.h"
#include "tests/reliability/sweep_log.h"
#include "tests/support/test_support.h"

namespace vyr::restore {
namespace {

namespace fs = std::filesystem;

using testing::kStrace;

// The entries below `root` under the host's working names, as "DIR/\x01vyr-NAME".
std::vector<std::string> WorkingEntries(const std::string& root) {
  std::vector<std::string> found;
  for (const std::string& relative : vyr::testing::ListTree(root))
    if (const std::size_t at = relative.find('\x01'); at != std::string::npos)
      found.push_back(relative.substr(0, at) + "\\x01" + relative.substr(at + 1));
  return found;
}

// The paths whose entries differ between two snapshots, one line each.
std::vector<std::string> Changed(const std::map<std::string, std::string>& now,
                                 const std::map<std::string, std::string>& was) {
  std::vector<std::string> out;
  for (const auto& [path, text] : now)
    if (const auto it = was.find(path); it == was.end() || it->second != text)
      out.push_back(path + (it == was.end() ? ": added" : ": changed"));
  for (const auto& [path, text] : was)
    if (now.count(path) == 0) out.push_back(path + ": removed");
  return out;
}

// Live drives archived once; each case restores into a DIR of its own beside them (outside the
// directory the drives lie in, so that Everything() covers the drives and the store alone).
class ArchivedDrives : public LiveDrives {
 public:
  explicit ArchivedDrives(const Layout& layout) {
    LayOut(layout);
    // A hidden file beside the read-only ones and the attributes the layout gives.
    inspector::testing::SetAttributeWord(Desk(names().image), 0x22);
    const testing::ProcessResult made = MkArchive();
    EXPECT_EQ(made.exitCode, 0) << made.err;
    drives_ = Everything();
    whole_ = WholeRestoreBelow(*this);
  }

  // A DIR of its own for case `n` (not made yet: the run makes it).
  std::string Dir(std::uint64_t n) const { return targets_.path() + "/" + std::to_string(n); }
  const std::map<std::string, std::string>& whole() const { return whole_; }

  // Runs `--to dir` through a FaultHost around its writing host that ends the process before
  // change `crashAt` (0: never), in a forked child; gives how the child ended, and the number
  // of changes the run made in *changes when it was not ended.
  std::string RunInChild(const std::string& dir, std::uint64_t crashAt, std::uint64_t* changes) {
    return testing::RunInChild(
        [&](std::uint64_t* made) {
          const std::vector<std::string> environment = Environment();
          std::vector<const char*> envp;
          for (const std::string& e : environment) envp.push_back(e.c_str());
          envp.push_back(nullptr);
          Options options;
          options.to = dir;
          std::optional<FaultHost> fault;
          std::FILE* null = std::fopen("/dev/null", "w");
          const int code = RestoreToDirectory(options, envp.data(), null, null, false,
                                              [&](Host& host) -> Host& {
                                                fault.emplace(host);
                                                fault->CrashBeforeChange(crashAt);
                                                return *fault;
                                              });
          *made = fault ? fault->changeCalls() : 0;
          return code;
        },
        changes);
  }

  // `vyr-restore --to dir` (single-threaded, so that strace counts the calls of one thread)
  // under strace, killed on entry to its `nth` call of `call` (0: not killed); gives strace's
  // exit code (-1 when it ended by a signal, as it does when the program was killed), and with
  // `count` the number of such calls the program made.
  int RunKilled(const std::string& dir, const std::string& call, unsigned nth,
                unsigned* count = nullptr) {
    return testing::RunKilledAtCall({VYR_RESTORE_PATH, "-q", "--to", dir}, Environment(), call,
                                    nth, targets_.path() + "/strace.log", count);
  }

  // What is wrong below `dir` and on the drives after a run that was ended: a file below DIR
  // neither whole nor absent, a directory the archive does not hold, a change to the drives.
  std::vector<std::string> AfterTheEnd(const std::string& dir) const {
    std::vector<std::string> problems = OldOrRestored(TreeBelow(dir), {}, whole_);
    for (const std::string& p : Changed(Everything(), drives_)) problems.push_back("drives: " + p);
    return problems;
  }

  // Runs the next --to into `dir` (with --force when `force`); gives what is wrong after it:
  // its exit code and complaints, DIR not as a whole run leaves it, a working entry left below
  // DIR or on the drives, a change to the drives.
  std::vector<std::string> NextRun(const std::string& dir, bool force) {
    std::vector<std::string> problems;
    std::vector<std::string> args = {"--to", dir, "-q"};
    if (force) args.push_back("--force");
    const testing::ProcessResult again = Restore(args);
    // Without --force what the ended run put there whole is named and left (exit code 1).
    std::istringstream lines(again.err);
    for (std::string line; std::getline(lines, line);)
      if (force || line.find(": not restored: it is there already, as the archive holds it") ==
                       std::string::npos)
        problems.push_back("the next run says: " + line);
    if (again.exitCode != 0 && (force || again.exitCode != 1))
      problems.push_back("the next run: exit " + std::to_string(again.exitCode));
    for (const std::string& p : Changed(TreeBelow(dir), whole_))
      problems.push_back("after the next run, below DIR: " + p);
    for (const std::string& p : WorkingEntries(dir))
      problems.push_back("after the next run, a working entry is left below DIR: " + p);
    for (const std::string& p : WorkingEntries(root()))
      problems.push_back("after the next run, a working entry is on the drives: " + p);
    for (const std::string& p : Changed(Everything(), drives_)) problems.push_back("drives: " + p);
    return problems;
  }

 private:
  vyr::testing::TempDir targets_;
  std::map<std::string, std::string> drives_;
  std::map<std::string, std::string> whole_;
};

class RestoreToKill : public ::testing::TestWithParam<Layout> {};

TEST_P(RestoreToKill, EndedBeforeAnyChangeEveryFileBelowDirIsWholeOrAbsentAndTheNextRunFinishes) {
  ArchivedDrives drives(GetParam());
  std::uint64_t changes = 0;
  ASSERT_EQ(drives.RunInChild(drives.Dir(0), 0, &changes), "exit 0");
  e2e::ExpectSame(TreeBelow(drives.Dir(0)), drives.whole());
  ASSERT_GT(changes, 5u);

  reliability::SweepLog log(std::string("--to crash points, ") + GetParam().name);
  std::size_t leftWorking = 0;
  for (std::uint64_t n = 1; n <= changes; ++n) {
    log.Case();
    const std::string dir = drives.Dir(n);
    const std::string label = "crash before change " + std::to_string(n);
    const std::string how = drives.RunInChild(dir, n, nullptr);
    if (how != "crashed") {
      log.Bad(label, "the run did not reach the crash point: " + how);
      continue;
    }
    if (!WorkingEntries(dir).empty()) ++leftWorking;
    std::vector<std::string> problems = drives.AfterTheEnd(dir);
    // Every other case finishes with --force.
    for (const std::string& p : drives.NextRun(dir, n % 2 == 0)) problems.push_back(p);
    if (!problems.empty()) log.Bad(label, reliability::Join(problems));
  }
  // The sweep reached copies under way below DIR.
  EXPECT_GT(leftWorking, 0u);
}

// The calls at which the real program is killed: each kind of call by which it changes a disk
// (making DIR, a directory or a copy under its working name, cloning or writing its bytes,
// setting its attributes and time, giving it its name, removing a working entry, making it
// durable).
constexpr const char* kKillAt[] = {"mkdir",           "mkdirat",   "openat",    "ioctl",
                                   "copy_file_range", "write",     "fsetxattr", "fchmod",
                                   "utimensat",       "renameat",  "renameat2", "unlinkat",
                                   "fsync",           "fdatasync", "syncfs"};

TEST_P(RestoreToKill, KilledAtAnyChangeEveryFileBelowDirIsWholeOrAbsentAndTheNextRunFinishes) {
  if (access(kStrace, X_OK) != 0) GTEST_SKIP() << "skipped: needs " << kStrace;
  ArchivedDrives drives(GetParam());
  std::uint64_t n = 0;
  std::size_t leftWorking = 0;
  for (const char* call : kKillAt) {
    reliability::SweepLog log(std::string("--to killed at ") + call + ", " + GetParam().name);
    unsigned calls = 0;
    ASSERT_EQ(drives.RunKilled(drives.Dir(++n), call, 0, &calls), 0) << call;
    for (unsigned nth = 1; nth <= calls; ++nth) {
      log.Case();
      const std::string dir = drives.Dir(++n);
      const std::string label = std::string("killed at ") + call + " " + std::to_string(nth);
      // strace ends as its tracee did: by the signal.
      if (const int killed = drives.RunKilled(dir, call, nth); killed != -1) {
        log.Bad(label, "the run was not killed there: exit " + std::to_string(killed));
        continue;
      }
      if (!WorkingEntries(dir).empty()) ++leftWorking;
      std::vector<std::string> problems = drives.AfterTheEnd(dir);
      for (const std::string& p : drives.NextRun(dir, nth % 2 == 0)) problems.push_back(p);
      if (!problems.empty()) log.Bad(label, reliability::Join(problems));
    }
  }
  EXPECT_GT(leftWorking, 0u);
}

INSTANTIATE_TEST_SUITE_P(Layouts, RestoreToKill,
                         ::testing::Values(Layout{"Plain", Kind::kPlain},
                                           Layout{"LongToShort", Kind::kLongToShort},
                                           Layout{"ShortToLong", Kind::kShortToLong}),
                         [](const ::testing::TestParamInfo<Layout>& param) {
                           return std::string(param.param.name);
                         });

}  // namespace
}  // namespace vyr::restore
