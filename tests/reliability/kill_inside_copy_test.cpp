// The programs killed inside their copies: strace sends SIGKILL on entry to each rename the
// program makes (the moment a copy made under a working name is complete and about to take its
// target's name), one run per rename. Whatever working entries a killed run leaves, the next
// run of the program removes them all, and ends as a run that was never killed would: no entry
// under a working name is left anywhere on the drives, and the drives hold what they should.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "inspector/tests/store_bytes.h"
#include "restore/tests/restore_fixture.h"
#include "tests/e2e/e2e_support.h"
#include "tests/reliability/ended_runs.h"
#include "tests/reliability/state_check.h"
#include "tests/reliability/sweep_log.h"
#include "tests/support/test_support.h"

namespace vyr::restore {
namespace {

namespace fs = std::filesystem;

using testing::kStrace;
// The rename calls the host makes; each is swept on its own (strace counts each call apart).
constexpr const char* kRenames[] = {"renameat", "renameat2"};

// The entries below `root` under the host's working names, as "DIR/\x01vyr-NAME".
std::vector<std::string> WorkingEntries(const std::string& root) {
  std::vector<std::string> found;
  for (const std::string& relative : vyr::testing::ListTree(root))
    if (const std::size_t at = relative.find("\x01vyr-"); at != std::string::npos)
      found.push_back(relative.substr(0, at) + "\\x01" + relative.substr(at + 1));
  return found;
}

// Whether a working entry other than the records of where they are made is among `found`.
bool HoldsACopy(const std::vector<std::string>& found) {
  for (const std::string& f : found)
    if (f.find("\\x01vyr-work") == std::string::npos) return true;
  return false;
}

// Live drives archived once, then changed: key files and desktop files edited, a directory
// removed, a file added. A second vyr-mkarchive copies them anew; vyr-restore puts the
// archived ones back.
class KilledDrives : public LiveDrives {
 public:
  explicit KilledDrives(const Layout& layout) {
    LayOut(layout);
    const testing::ProcessResult made = MkArchive();
    EXPECT_EQ(made.exitCode, 0) << made.err;
    archived_ = Live();
    Rewrite(L("STARTUP.CMD"), "@ECHO OFF\r\n");
    Rewrite(L("VYR/VYR.INI"), "[user]\r\ncolour=red\r\n");
    Rewrite(Desk(names().plan), "step two, longer");
    Rewrite(Desk(names().budget), "1,2,3\r\n");
    fs::remove_all(Desk(names().travel));
    File(Desk("NEW.TXT"), "new");
  }

  const std::map<std::string, std::string>& archived() const { return archived_; }

  // One run of `program` (single-threaded, so that strace counts the calls of one thread)
  // under strace, killed on entry to its `nth` call of `rename` (0: not killed); gives
  // strace's exit code (-1 when it ended by a signal, as it does when the program was killed),
  // and with `count` the number of such calls the program made.
  int Run(const std::string& program, const std::vector<std::string>& arguments,
          const std::string& rename, unsigned nth, unsigned* count = nullptr) {
    std::vector<std::string> command = {program};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return testing::RunKilledAtCall(command, Environment(), rename, nth, dir_ / "strace.log",
                                    count);
  }

 private:
  std::map<std::string, std::string> archived_;
};

struct Program {
  const char* name;
  std::string path;
  std::vector<std::string> arguments;
};

class KillInsideCopy : public ::testing::TestWithParam<Layout> {
 protected:
  void SetUp() override {
    if (access(kStrace, X_OK) != 0) GTEST_SKIP() << "skipped: needs " << kStrace;
  }
};

TEST_P(KillInsideCopy, TheNextRunRemovesWhatAKilledRunLeftAndEndsAsIfNeverKilled) {
  const Program programs[] = {
      {"vyr-mkarchive", VYR_MKARCHIVE_PATH, {}},
      {"vyr-restore", VYR_RESTORE_PATH, {"--remove-added", "-q"}},
  };
  for (const Program& program : programs) {
    std::size_t leftCopies = 0;
    std::size_t namedWorking = 0;
    std::size_t namedInStore = 0;
    reliability::SweepLog log(std::string(program.name) + " killed at a rename, " +
                              GetParam().name);
    for (const char* rename : kRenames) {
      unsigned renames = 0;
      {
        KilledDrives drives(GetParam());
        ASSERT_EQ(drives.Run(program.path, program.arguments, rename, 0, &renames), 0);
      }
      for (unsigned n = 1; n <= renames; ++n) {
        KilledDrives drives(GetParam());
        log.Case();
        const std::string label = std::string("killed at ") + rename + " " + std::to_string(n);
        const int killed = drives.Run(program.path, program.arguments, rename, n);
        // strace ends as its tracee did: by the signal.
        if (killed != -1) {
          log.Bad(label, "the run was not killed there: exit " + std::to_string(killed));
          continue;
        }
        if (HoldsACopy(WorkingEntries(drives.root()))) ++leftCopies;
        std::vector<std::string> problems;
        // --diff names what the killed run left as working entries, not as entries the
        // archive could not hold.
        std::istringstream lines(drives.Diff().out);
        for (std::string line; std::getline(lines, line);) {
          if (line.starts_with("working ")) ++namedWorking;
          if (line.starts_with("not held") && line.find("vyr-") != std::string::npos)
            problems.push_back("--diff says: " + line);
        }
        // --verify names those in the store's directories, none as a problem.
        std::istringstream report(
            testing::RunProcess(VYR_LSARCHIVE_PATH, {"--verify"}, drives.Environment()).out);
        for (std::string line; std::getline(report, line);) {
          if (line.starts_with("  working ")) ++namedInStore;
          if (line.find("problem") != std::string::npos && line.find("vyr-") != std::string::npos)
            problems.push_back("--verify says: " + line);
        }
        const testing::ProcessResult again =
            testing::RunProcess(program.path, program.arguments, drives.Environment());
        if (again.exitCode != 0)
          problems.push_back("the next run: exit " + std::to_string(again.exitCode) + " " +
                             again.err);
        for (const std::string& p : WorkingEntries(drives.root()))
          problems.push_back("after the next run, a working entry is left: " + p);
        // The next archive holds the live drives as they are; the next restore puts back the
        // archive that was made first.
        if (program.path == VYR_MKARCHIVE_PATH) {
          const testing::ProcessResult diff = drives.Diff();
          if (diff.exitCode != 0) problems.push_back("the new archive differs: " + diff.out);
          const testing::ProcessResult verify =
              testing::RunProcess(VYR_LSARCHIVE_PATH, {"--verify", "-q"}, drives.Environment());
          if (verify.exitCode != 0) problems.push_back("the new archive: " + verify.out);
        } else if (drives.Live() != drives.archived()) {
          for (const std::string& p :
               OldOrRestored(drives.Live(), drives.archived(), drives.archived()))
            problems.push_back("after the next restore: " + p);
        }
        if (!problems.empty()) log.Bad(label, reliability::Join(problems));
      }
    }
    // The sweep reached copies under way, and --diff saw some of them on the live desktop,
    // --verify some in the store.
    EXPECT_GT(leftCopies, 0u) << program.name;
    if (program.path == VYR_RESTORE_PATH) {
      EXPECT_GT(namedWorking, 0u);
    } else {
      EXPECT_GT(namedInStore, 0u);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Layouts, KillInsideCopy,
                         ::testing::Values(Layout{"Plain", Kind::kPlain},
                                           Layout{"LongToShort", Kind::kLongToShort}),
                         [](const ::testing::TestParamInfo<Layout>& param) {
                           return std::string(param.param.name);
                         });

}  // namespace
}  // namespace vyr::restore
