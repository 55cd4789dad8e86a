// The process ended right before every changing host call of a full run, then a clean run on
// the same drive: the store comes back whole, the new original archive is recorded and its
// desktop copy is exactly the desktop.
#include <gtest/gtest.h>

#include "tests/reliability/case_runner.h"
#include "tests/reliability/mending_run.h"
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
    // Right after the crash: whatever stands is whole (the run counts as failed). The next
    // clean run makes the whole archive of the desktop.
    std::vector<std::string> problems = CheckAfterRun(drive, {1, true, true});
    for (const std::string& p : MendingRunProblems(drive)) problems.push_back(p);
    if (!problems.empty()) log.Bad(label, Join(problems));
  }
}

INSTANTIATE_TEST_SUITE_P(Layouts, CrashSweep, AllLayouts(), LayoutTestName);

}  // namespace
}  // namespace vyr::reliability
