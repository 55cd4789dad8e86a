// The restore ended right before each of its changes to a disk: the process runs vyr-restore
// (RunRestore) in a forked child through a FaultHost that ends it there, on drives whose
// original archive the real vyr-mkarchive recorded and whose files were then changed,
// removed and added to. Whatever instant it ends at, every live file is as it was or as
// restored, never anything else; and a second restore, run as the program, completes and
// leaves the drives as they were when the archive was made, with no working entry of the
// host left anywhere on them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>

#include "host/fault_host.h"
#include "host/host_setup.h"
#include "inspector/tests/store_bytes.h"
#include "restore/run.h"
#include "restore/tests/restore_fixture.h"
#include "tests/e2e/e2e_support.h"
#include "tests/reliability/ended_runs.h"
#include "tests/reliability/state_check.h"
#include "tests/reliability/sweep_log.h"

namespace vyr::restore {
namespace {

namespace fs = std::filesystem;

// Drives after a run of vyr-mkarchive and changes of every kind: key files edited and removed,
// desktop files edited, removed and given other attributes, a directory gone, entries added.
class ChangedDrives : public LiveDrives {
 public:
  explicit ChangedDrives(const Layout& layout) {
    LayOut(layout);
    const testing::ProcessResult made = MkArchive();
    EXPECT_EQ(made.exitCode, 0) << made.err;
    restored_ = Live();
    Rewrite(L("STARTUP.CMD"), "@ECHO OFF\r\n");
    Rewrite(L("VYR/VYR.INI"), "[user]\r\ncolour=red\r\n");
    fs::remove(L("AUTOEXEC.BAT"));
    Rewrite(Desk(names().plan), "step two, longer");
    inspector::testing::SetAttributeWord(Desk(names().budget), 0x23);
    vyr::testing::SetXattr(Desk(names().notes), "user.COMMENT", "changed");
    fs::remove_all(Desk(names().travel));
    File(Desk("NEW.TXT"), "new");
    File(Desk("EXTRA/INNER/DEEP.TXT"), "deep");
    changed_ = Live();
  }

  const std::map<std::string, std::string>& restored() const { return restored_; }
  const std::map<std::string, std::string>& changed() const { return changed_; }

  // Runs the restore (--remove-added) through a FaultHost that ends the process before change
  // `crashAt` (0: never), in a forked child; gives how the child ended, and the number of
  // changes the run made in *changes when it was not ended.
  std::string RunInChild(std::uint64_t crashAt, std::uint64_t* changes) {
    return testing::RunInChild(
        [&](std::uint64_t* made) {
          std::vector<std::string> environment = Environment();
          std::vector<const char*> envp;
          for (const std::string& e : environment) envp.push_back(e.c_str());
          envp.push_back(nullptr);
          // The run ends as the program does, its host gone, when it was not ended before.
          std::unique_ptr<linuxhost::LinuxHost> host = vyr::testing::MakeHost(environment);
          FaultHost fault(*host);
          fault.CrashBeforeChange(crashAt);
          Options options;
          options.removeAdded = true;
          std::FILE* null = std::fopen("/dev/null", "w");
          const int code =
              RunRestore(fault, ReadHostSetup(envp.data()), options, null, null, false);
          *made = fault.changeCalls();
          return code;
        },
        changes);
  }

 private:
  void Rewrite(const std::string& path, const std::string& bytes) {
    const std::uint32_t word = e2e::AttributeWord(path);
    inspector::testing::SetAttributeWord(path, word & ~0x01u);
    vyr::testing::WriteFile(path, bytes);
    inspector::testing::SetAttributeWord(path, word);
  }

  std::map<std::string, std::string> restored_;
  std::map<std::string, std::string> changed_;
};

// The entries below `root` that the host made under its working names (a copy under way, a
// record of where one was made): none may outlast the next run.
std::vector<std::string> WorkingEntries(const std::string& root) {
  std::vector<std::string> found;
  for (const std::string& relative : vyr::testing::ListTree(root))
    if (const std::size_t at = relative.find("\x01vyr-"); at != std::string::npos)
      found.push_back(relative.substr(0, at) + "\\x01" + relative.substr(at + 1));
  return found;
}

class RestoreCrash : public ::testing::TestWithParam<Layout> {};

TEST_P(RestoreCrash, EveryLiveFileIsOldOrRestoredAndASecondRestoreCompletes) {
  std::uint64_t changes = 0;
  {
    ChangedDrives drives(GetParam());
    ASSERT_EQ(drives.RunInChild(0, &changes), "exit 0");
    e2e::ExpectSame(drives.Live(), drives.restored());
  }
  ASSERT_GT(changes, 5u);

  reliability::SweepLog log(std::string("restore crash points, ") + GetParam().name);
  for (std::uint64_t n = 1; n <= changes; ++n) {
    ChangedDrives drives(GetParam());
    log.Case();
    const std::string label = "crash before change " + std::to_string(n);
    const std::string how = drives.RunInChild(n, nullptr);
    if (how != "crashed") {
      log.Bad(label, "the run did not reach the crash point: " + how);
      continue;
    }
    std::vector<std::string> problems =
        OldOrRestored(drives.Live(), drives.changed(), drives.restored());
    const testing::ProcessResult again = drives.Restore({"--remove-added", "-q"});
    if (again.exitCode != 0) problems.push_back("the second restore: " + again.err);
    const std::map<std::string, std::string> after = drives.Live();
    if (after != drives.restored())
      for (const std::string& p : OldOrRestored(after, drives.restored(), drives.restored()))
        problems.push_back("after the second restore: " + p);
    for (const std::string& p : WorkingEntries(drives.root()))
      problems.push_back("after the second restore, a working entry is left: " + p);
    if (!problems.empty()) log.Bad(label, reliability::Join(problems));
  }
}

INSTANTIATE_TEST_SUITE_P(Layouts, RestoreCrash,
                         ::testing::Values(Layout{"Plain", Kind::kPlain},
                                           Layout{"LongToShort", Kind::kLongToShort},
                                           Layout{"ShortToLong", Kind::kShortToLong}),
                         [](const ::testing::TestParamInfo<Layout>& param) {
                           return std::string(param.param.name);
                         });

}  // namespace
}  // namespace vyr::restore
