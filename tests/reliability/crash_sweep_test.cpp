// The process ended right before every changing host call of a full run, then a clean run on
// the same drive: the store comes back whole and the new original archive is recorded.
#include <gtest/gtest.h>

#include "tests/reliability/case_runner.h"
#include "tests/reliability/state_check.h"
#include "tests/reliability/sweep_log.h"

namespace vyr::reliability {
namespace {

class CrashSweep : public ::testing::TestWithParam<Layout> {};

TEST_P(CrashSweep, EveryCrashPointIsMendedByTheNextRun) {
  const Layout layout = GetParam();
  RunRecord clean;
  {
    FixtureDrive drive(layout);
    clean = RecordCleanRun(drive);
  }
  ASSERT_GT(clean.changeCalls, 0u);

  SweepLog log(std::string("crash points, ") + LayoutName(layout));
  for (std::uint64_t n = 1; n <= clean.changeCalls; ++n) {
    FixtureDrive drive(layout);
    const CaseOutcome crash = RunCase(drive, [n](FaultHost& host) { host.CrashBeforeChange(n); });
    log.Case();
    const std::string label = "crash before change " + std::to_string(n);
    if (!crash.crashed) {
      log.Bad(label, "the run did not reach the crash point: " + crash.how);
      continue;
    }
    // Right after the crash: whatever stands is whole (the run counts as failed).
    std::vector<std::string> problems = CheckAfterRun(drive, {1, true});
    const CaseOutcome next = RunCase(drive, nullptr);
    if (next.toolCode != 0) {
      problems.push_back("the next clean run: " + next.how);
    } else {
      for (const std::string& p : CheckAfterRun(drive, {0, false})) {
        problems.push_back("after the next clean run: " + p);
      }
      if (MissingDesktopFiles(drive) != 0) problems.push_back("the desktop copy lacks files");
      const auto list = testing::ReadFile(drive.OnC("VYR/ARCHIVES/VYR.KEY"));
      if (!list || list->size() != 133) problems.push_back("VYR.KEY is not 133 bytes");
      const auto control = testing::ReadFile(drive.OnC("VYR/BOOT/ARCHBASE.$$$"));
      if (!control || control->size() != 512) problems.push_back("ARCHBASE.$$$ is not 512 bytes");
    }
    if (!problems.empty()) log.Bad(label, Join(problems));
  }
}

INSTANTIATE_TEST_SUITE_P(Layouts, CrashSweep,
                         ::testing::Values(Layout::kPlain, Layout::kMappedDesktop), LayoutTestName);

}  // namespace
}  // namespace vyr::reliability
