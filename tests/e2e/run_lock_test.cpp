// One run at a time, with real processes: a run held still while it holds the boot drive's
// lock makes a second vyr-mkarchive end with exit 1 having changed nothing (its trace says
// why), and vyr-lsarchive and vyr-restore name the program that holds it (exit 2); many runs
// started a few milliseconds apart over a large catalogue lose no record and leave exactly one of
// id 0.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/boot_drive_fixture.h"

namespace vyr::e2e {
namespace {

using testing::ReadFile;
using testing::WriteFile;

pid_t Start(const std::string& program, const std::vector<std::string>& environment) {
  return StartCommand({program}, environment, "/dev/null");
}

int Wait(pid_t pid) {
  return WaitForTool(pid, "/dev/null").exitCode;
}

// Whether /proc/locks shows an exclusive flock of process `pid` on the directory `path`.
bool HoldsExclusiveLock(pid_t pid, const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return false;
  std::ifstream locks("/proc/locks");
  for (std::string line; std::getline(locks, line);) {
    std::istringstream fields(line);
    std::string number, kind, advisory, mode, owner, where;
    fields >> number >> kind >> advisory >> mode >> owner >> where;
    if (kind != "FLOCK" || mode != "WRITE" || owner != std::to_string(pid)) continue;
    if (where.substr(where.rfind(':') + 1) == std::to_string(st.st_ino)) return true;
  }
  return false;
}

class RunLockTest : public BootDriveTest {
 protected:
  // A catalogue of `records` records of ids 1 to `records`.
  std::string PlantCatalogue(std::uint32_t records) {
    std::string catalogue;
    catalogue.reserve(std::size_t{records} * 614);
    for (std::uint32_t id = 1; id <= records; ++id) {
      catalogue += CatalogueRecord(id, "Archive " + std::to_string(id));
    }
    testing::MakeDirs(C("VYR/ARCHIVES"));
    WriteFile(C("VYR/ARCHIVES/ARCHIVES.$$$"), catalogue);
    return catalogue;
  }
  // The catalogue holds `others` unchanged and in order, then one record of id 0.
  void ExpectOthersAndOneOriginal(const std::string& others) {
    const std::string now = ReadFile(C("VYR/ARCHIVES/ARCHIVES.$$$")).value_or("");
    ASSERT_EQ(now.size(), others.size() + 614);
    EXPECT_TRUE(now.compare(0, others.size(), others) == 0) << "a record was lost or changed";
    EXPECT_EQ(Le32(now, others.size()), 0u);
    EXPECT_FALSE(testing::Exists(C("VYR/ARCHIVES/ARCHIVES.BAK")));
  }
};

TEST_F(RunLockTest, ARunInProgressKeepsASecondRunAndTheInspectorOut) {
  const std::string others = PlantCatalogue(20000);
  ASSERT_EQ(Run(Environment()), 0);
  for (int i = 0; i < 3000; ++i) WriteFile(C("Desktop/file" + std::to_string(i)), "x");

  // The first run is stopped while it holds the lock (tried again should it end first).
  pid_t first = -1;
  for (int attempt = 0; attempt < 20 && first < 0; ++attempt) {
    const pid_t pid = Start(VYR_MKARCHIVE_PATH, Environment());
    ASSERT_GT(pid, 0);
    bool held = false;
    for (int poll = 0; poll < 200000 && !held; ++poll) held = HoldsExclusiveLock(pid, c_.path());
    if (held && kill(pid, SIGSTOP) == 0) {
      first = pid;
    } else {
      Wait(pid);
    }
  }
  ASSERT_GT(first, 0) << "the run never held the lock while it was looked at";

  const auto before = Snapshot(c_.path());
  testing::TempDir traceDir;
  const std::string trace = traceDir / "trace";
  EXPECT_EQ(Run(Environment({"VYR_TRACE=" + trace})), 1);
  EXPECT_EQ(Snapshot(c_.path()), before) << "the second run changed the drive";
  const std::string traced = ReadFile(trace).value_or("");
  const std::string holder = "vyr-mkarchive (process " + std::to_string(first) + ")";
  EXPECT_NE(traced.find("run lock: drive C: (" + c_.path() + ") is in use by " + holder +
                        "; nothing is done"),
            std::string::npos)
      << traced;
  EXPECT_EQ(traced.find("HostOpen"), std::string::npos) << traced;

  const ToolRun inspector = RunCommand({VYR_LSARCHIVE_PATH}, Environment());
  EXPECT_EQ(inspector.exitCode, 2);
  EXPECT_NE(inspector.output.find(holder + " holds the store on drive C: (its run lock)"),
            std::string::npos)
      << inspector.output;
  const ToolRun restore = RunCommand({VYR_RESTORE_PATH}, Environment());
  EXPECT_EQ(restore.exitCode, 2);
  EXPECT_NE(restore.output.find(holder + " holds the store on drive C: (its run lock)"),
            std::string::npos)
      << restore.output;
  EXPECT_EQ(Snapshot(c_.path()), before);

  ASSERT_EQ(kill(first, SIGCONT), 0);
  EXPECT_EQ(Wait(first), 0);
  ExpectOthersAndOneOriginal(others);
  EXPECT_EQ(ReadFile(Archive("DESKTOP/file2999")), "x");
  EXPECT_EQ(RunCommand({VYR_LSARCHIVE_PATH}, Environment()).exitCode, 0);
}

TEST_F(RunLockTest, StaggeredRunsLoseNoRecord) {
  const std::string others = PlantCatalogue(50000);
  for (int round = 0; round < 2; ++round) {
    std::vector<pid_t> runs;
    for (int i = 0; i < 16; ++i) {
      runs.push_back(Start(VYR_MKARCHIVE_PATH, Environment()));
      ASSERT_GT(runs.back(), 0);
      std::this_thread::sleep_for(std::chrono::milliseconds(3 * (i % 5)));
    }
    int succeeded = 0;
    for (const pid_t pid : runs) {
      const int code = Wait(pid);
      EXPECT_TRUE(code == 0 || code == 1) << code;
      if (code == 0) ++succeeded;
    }
    EXPECT_GE(succeeded, 1);
    ExpectOthersAndOneOriginal(others);
    EXPECT_EQ(ReadFile(Archive("0")), ReadFile(C("VYR/VYR.INI")));
  }
}

}  // namespace
}  // namespace vyr::e2e
