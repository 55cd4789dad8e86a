// Every shell allocation of a full run, made to fail in turn, each followed by a clean run
// (every third under the sanitizers).
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/reliability/case_runner.h"
#include "tests/reliability/mending_run.h"
#include "tests/reliability/state_check.h"
#include "tests/reliability/sweep_log.h"

namespace vyr::reliability {
namespace {

// Numbers (from 1) of the allocations of a clean run, with what the run had done by then.
struct AllocationMap {
  std::vector<std::uint32_t> sizes;  // index n-1 for allocation n
  std::vector<bool> afterCatalogue;  // the catalogue had been replaced before it
  std::size_t snapshotFirst = 0;     // first allocation of the snapshot's entries (from 1)
};

AllocationMap MapAllocations(const RunRecord& clean) {
  AllocationMap map;
  bool replaced = false;
  for (const RunRecord::Event& event : clean.events) {
    if (event.kind == 'M' && event.path.find("ARCHIVES.BAK") != std::string::npos) replaced = true;
    if (event.kind != 'A') continue;
    map.sizes.push_back(static_cast<std::uint32_t>(event.number));
    map.afterCatalogue.push_back(replaced);
  }
  // The snapshot takes one 525-byte entry per key path, all before it touches anything.
  const std::size_t keys = FixtureKeyPaths().size();
  for (std::size_t i = 0; i + keys <= map.sizes.size() && map.snapshotFirst == 0; ++i) {
    if (std::all_of(map.sizes.begin() + static_cast<long>(i),
                    map.sizes.begin() + static_cast<long>(i + keys),
                    [](std::uint32_t s) { return s == 525; })) {
      map.snapshotFirst = i + 1;
    }
  }
  return map;
}

// A shortage while the snapshot takes its entries: nothing of the archive is made.
std::vector<std::string> CheckSnapshotUntouched(const FixtureDrive& drive, int code) {
  std::vector<std::string> problems;
  if (code != 1) problems.push_back("exit code " + std::to_string(code) + ", not 1");
  for (const std::string& p : CheckEarlierArchiveStands(drive)) problems.push_back(p);
  if (testing::ReadFile(drive.OnC("VYR/ARCHIVES/ARCHIVES.$$$")) != drive.originalCatalogue) {
    problems.push_back("the catalogue changed");
  }
  return problems;
}

class MemorySweep : public ::testing::TestWithParam<Layout> {};

TEST_P(MemorySweep, EveryAllocationFailureEndsInAnAllowedState) {
  const Layout layout = GetParam();
  RunRecord clean;
  {
    FixtureDrive drive(layout);
    clean = RecordCleanRun(drive);
    ASSERT_EQ(Join(CheckAfterRun(drive, {0, false})), "") << "the clean run";
    EXPECT_EQ(Join(CheckDesktopCopyIsTheDesktop(drive)), "") << "the clean run";
  }
  ASSERT_GT(clean.allocCalls, 0u);
  const AllocationMap map = MapAllocations(clean);
  ASSERT_EQ(map.sizes.size(), clean.allocCalls) << "allocations seen below the fault host";
  EXPECT_NE(map.snapshotFirst, 0u) << "no run of 525-byte snapshot entries in the clean run";

  SweepLog log(std::string("memory, ") + LayoutName(layout));
  const std::size_t keys = FixtureKeyPaths().size();
  for (std::uint64_t n = 1; n <= clean.allocCalls; ++n) {
    FixtureDrive drive(layout);
    const CaseOutcome outcome = RunCase(drive, [n](FaultHost& host) { host.FailAllocAt(n); });
    log.Case();
    const std::string label = "allocation " + std::to_string(n) + " of " +
                              std::to_string(map.sizes[n - 1]) + " bytes failing";
    if (outcome.toolCode < 0) {
      log.Bad(label, outcome.how);
      continue;
    }
    std::vector<std::string> problems =
        CheckAfterRun(drive, {outcome.toolCode, map.afterCatalogue[n - 1]});
    if (outcome.toolCode == 0 && testing::Exists(drive.OnC("VYR/BOOT/CONFIG.X"))) {
      log.PassedOver(MissingDesktopFiles(drive));
    }
    if (map.afterCatalogue[n - 1] && outcome.toolCode != 0) {
      problems.push_back("the record was stored, yet exit code 1");
    }
    if (map.snapshotFirst != 0 && n >= map.snapshotFirst && n < map.snapshotFirst + keys) {
      for (const std::string& p : CheckSnapshotUntouched(drive, outcome.toolCode)) {
        problems.push_back("snapshot shortage: " + p);
      }
    }
    if (log.cases() % kMendEvery == 0) {
      for (const std::string& p : MendingRunProblems(drive)) problems.push_back(p);
    }
    if (!problems.empty()) log.Bad(label, Join(problems));
  }
  EXPECT_EQ(log.cases(), clean.allocCalls);
}

INSTANTIATE_TEST_SUITE_P(Layouts, MemorySweep, AllLayouts(), LayoutTestName);

}  // namespace
}  // namespace vyr::reliability
