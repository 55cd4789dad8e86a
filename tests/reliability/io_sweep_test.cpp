// Every host call of a full run, made to fail in turn; and every write, made to fall short.
#include <gtest/gtest.h>

#include <map>
#include <optional>

#include "tests/reliability/case_runner.h"
#include "tests/reliability/mending_run.h"
#include "tests/reliability/state_check.h"
#include "tests/reliability/sweep_log.h"

namespace vyr::reliability {
namespace {

// The statuses each operation is failed with: a generic failure for every call, and the
// statuses that callers branch on where they do.
std::vector<HostStatus> StatusesFor(Operation operation) {
  std::vector<HostStatus> statuses = {status::kIoError};
  if (operation == Operation::kHostOpen || operation == Operation::kHostCreateDir ||
      operation == Operation::kHostMove || operation == Operation::kHostDelete ||
      operation == Operation::kHostDeleteDir || operation == Operation::kHostCopy) {
    statuses.push_back(status::kAccessDenied);
  }
  if (operation == Operation::kHostCreateDir || operation == Operation::kHostCopy) {
    statuses.push_back(status::kNameTooLong);
  }
  if (operation == Operation::kHostWrite || operation == Operation::kHostSetEas)
    statuses.push_back(status::kDiskFull);
  return statuses;
}

// Where in the clean run's calls the catalogue was replaced and the recovery step began.
struct RunLandmarks {
  std::size_t catalogueMove = SIZE_MAX;
  std::size_t recoveryStart = SIZE_MAX;
};

RunLandmarks FindLandmarks(const RunRecord& clean) {
  RunLandmarks marks;
  for (std::size_t i = 0; i < clean.calls.size(); ++i) {
    const FaultHost::Call& call = clean.calls[i];
    if (call.operation == Operation::kHostMove &&
        call.path.find("ARCHIVES.BAK") != std::string::npos) {
      marks.catalogueMove = i;
    }
    // The recovery step loads its text first, then works on the file.
    if (marks.recoveryStart == SIZE_MAX && (call.operation == Operation::kUiLoadString ||
                                            call.path.find("ALTF1MID") != std::string::npos)) {
      marks.recoveryStart = i;
    }
  }
  return marks;
}

// Points that the failure tables name, with what a failure there must leave.
enum class NamedPoint { kNone, kConfigCopy, kCatalogueOpen, kCatalogueDelete };

NamedPoint NamePoint(const RunRecord& clean, std::size_t index) {
  const FaultHost::Call& call = clean.calls[index];
  const bool catalogue = call.path.find("ARCHIVES.$$$") != std::string::npos;
  if (call.operation == Operation::kHostOpen &&
      (catalogue || call.path.find("ARCHIVES.BAK") != std::string::npos)) {
    return NamedPoint::kCatalogueOpen;
  }
  if (call.operation == Operation::kHostDelete && catalogue) return NamedPoint::kCatalogueDelete;
  if (call.operation == Operation::kHostCopy && call.path == "C:\\CONFIG.SYS") {
    // The snapshot copies CONFIG.SYS first; the copy to CONFIG.X is the last one.
    for (std::size_t j = index + 1; j < clean.calls.size(); ++j) {
      if (clean.calls[j].operation == Operation::kHostCopy && clean.calls[j].path == call.path) {
        return NamedPoint::kNone;
      }
    }
    return NamedPoint::kConfigCopy;
  }
  return NamedPoint::kNone;
}

std::vector<std::string> CheckNamedPoint(const FixtureDrive& drive, NamedPoint point, int code) {
  if (point == NamedPoint::kNone) return {};
  std::vector<std::string> problems;
  if (code != 1) problems.push_back("exit code is not 1");
  const auto catalogue = testing::ReadFile(drive.OnC("VYR/ARCHIVES/ARCHIVES.$$$"));
  const auto line = testing::ReadFile(drive.OnC("VYR/BOOT/ALTF1MID.SCR"));
  const bool lineAsBefore = drive.hadRecoveryLine
                                ? line == std::optional<std::string>(drive.originalRecoveryLine)
                                : !line.has_value();
  switch (point) {
    case NamedPoint::kConfigCopy:
      // The earlier archive stands as it was; nothing of the new one (its index included) stays.
      for (const std::string& p : CheckEarlierArchiveStands(drive)) problems.push_back(p);
      if (testing::Exists(drive.OnC("VYR/ARCHIVES/0$"))) problems.push_back("0$ is left");
      break;
    case NamedPoint::kCatalogueOpen:
      if (catalogue != drive.originalCatalogue) problems.push_back("the catalogue changed");
      if (!lineAsBefore) problems.push_back("the recovery line changed");
      break;
    case NamedPoint::kCatalogueDelete:
      if (catalogue != drive.originalCatalogue) problems.push_back("the catalogue's bytes changed");
      if (!testing::Exists(drive.OnC("VYR/ARCHIVES/ARCHIVES.BAK"))) {
        problems.push_back("no ARCHIVES.BAK");
      }
      if (!lineAsBefore) problems.push_back("the recovery line changed");
      break;
    case NamedPoint::kNone:
      break;
  }
  for (std::string& p : problems) p = "at a named point: " + p;
  return problems;
}

// The drive's whole tree, for the points at which nothing may be touched.
std::vector<std::string> Tree(const FixtureDrive& drive) {
  return testing::ListTree(drive.Root());
}

// Judges one faulted run, then the clean run that follows it on the same drive (under the
// sanitizers, after every third case and whenever the catalogue is missing), which must put a
// catalogue the faulted run left as ARCHIVES.BAK in place and make the whole archive.
void Judge(SweepLog& log, const std::string& label, const FixtureDrive& drive,
           const CaseOutcome& outcome, std::size_t index, const RunLandmarks& marks,
           const std::vector<std::string>& untouchedTree, NamedPoint point = NamedPoint::kNone) {
  log.Case();
  if (outcome.toolCode < 0) {
    log.Bad(label, outcome.how);
    return;
  }
  std::vector<std::string> problems =
      CheckAfterRun(drive, {outcome.toolCode, index >= marks.recoveryStart});
  if (outcome.toolCode == 0 && testing::Exists(drive.OnC("VYR/BOOT/CONFIG.X"))) {
    log.PassedOver(MissingDesktopFiles(drive));
  }
  if (index > marks.catalogueMove && outcome.toolCode != 0) {
    problems.push_back("the record was stored, yet exit code 1");
  }
  for (const std::string& p : CheckNamedPoint(drive, point, outcome.toolCode)) {
    problems.push_back(p);
  }
  if (!untouchedTree.empty() && Tree(drive) != untouchedTree) {
    problems.push_back("the drive was touched although the run could not start");
  }
  if (log.cases() % kMendEvery == 0 || CatalogueMissing(drive)) {
    for (const std::string& p : MendingRunProblems(drive)) problems.push_back(p);
  }
  if (!problems.empty()) log.Bad(label, Join(problems));
}

class IoSweep : public ::testing::TestWithParam<Layout> {};

TEST_P(IoSweep, EveryFailingCallEndsInAnAllowedState) {
  const Layout layout = GetParam();
  RunRecord clean;
  std::vector<std::string> freshTree;
  {
    FixtureDrive drive(layout);
    freshTree = Tree(drive);
    clean = RecordCleanRun(drive);
    ASSERT_EQ(Join(CheckAfterRun(drive, {0, false})), "") << "the clean run";
    EXPECT_EQ(Join(CheckDesktopCopyIsTheDesktop(drive)), "") << "the clean run";
  }
  const RunLandmarks marks = FindLandmarks(clean);
  ASSERT_NE(marks.catalogueMove, SIZE_MAX) << "the clean run did not rename ARCHIVES.BAK";
  ASSERT_NE(marks.recoveryStart, SIZE_MAX) << "the clean run did not write the recovery line";

  SweepLog log(std::string("failing calls, ") + LayoutName(layout));
  std::map<Operation, std::uint64_t> seen;
  std::size_t startUpCases = 0;
  std::size_t namedCases = 0;
  for (std::size_t i = 0; i < clean.calls.size(); ++i) {
    const Operation operation = clean.calls[i].operation;
    if (operation == Operation::kShellAlloc) continue;  // the memory sweep covers it
    const std::uint64_t nth = ++seen[operation];
    // Before the message module is loaded nothing may be touched.
    const bool startUp =
        operation == Operation::kUiInitialize || operation == Operation::kHostLoadModule;
    for (HostStatus failure : StatusesFor(operation)) {
      FixtureDrive drive(layout);
      const CaseOutcome outcome =
          RunCase(drive, [&](FaultHost& host) { host.FailOperation(operation, failure, nth); });
      Judge(log,
            OperationName(operation) + (" #" + std::to_string(nth)) + " (" + clean.calls[i].path +
                ") failing with " + std::to_string(failure),
            drive, outcome, i, marks, startUp ? freshTree : std::vector<std::string>{},
            NamePoint(clean, i));
      if (NamePoint(clean, i) != NamedPoint::kNone) ++namedCases;
      if (startUp) {
        ++startUpCases;
        if (outcome.toolCode != 1) log.Bad(OperationName(operation), "exit code is not 1");
      }
    }
  }
  EXPECT_GE(namedCases, 4u) << "the catalogue's and CONFIG.X's points were not found";
  EXPECT_GE(startUpCases, 2u) << "the window-system start and the module load were not swept";
  std::printf("[sweep] failing calls, %s: %zu calls in the clean run\n", LayoutName(layout),
              clean.calls.size());
}

TEST_P(IoSweep, EveryShortWriteEndsInAnAllowedState) {
  const Layout layout = GetParam();
  RunRecord clean;
  {
    FixtureDrive drive(layout);
    clean = RecordCleanRun(drive);
  }
  const RunLandmarks marks = FindLandmarks(clean);
  std::vector<std::size_t> writeCalls;  // index in calls of each HostWrite
  for (std::size_t i = 0; i < clean.calls.size(); ++i) {
    if (clean.calls[i].operation == Operation::kHostWrite) writeCalls.push_back(i);
  }
  std::vector<std::uint64_t> lengths;
  for (const RunRecord::Event& event : clean.events) {
    if (event.kind == 'W') lengths.push_back(event.number);
  }
  ASSERT_EQ(lengths.size(), writeCalls.size()) << "writes seen below the fault host";
  ASSERT_FALSE(lengths.empty());

  SweepLog log(std::string("short writes, ") + LayoutName(layout));
  std::uint64_t before = 0;
  for (std::size_t k = 0; k < lengths.size(); before += lengths[k], ++k) {
    // The disk fills halfway through write k (at its first byte for a one-byte write).
    const std::uint64_t allowance = before + lengths[k] / 2;
    FixtureDrive drive(layout);
    const CaseOutcome outcome =
        RunCase(drive, [allowance](FaultHost& host) { host.ShortWritesAfter(allowance); });
    Judge(log,
          "write " + std::to_string(k + 1) + " of " + std::to_string(lengths[k]) +
              " bytes falling short",
          drive, outcome, writeCalls[k], marks, {});
  }
}

INSTANTIATE_TEST_SUITE_P(Layouts, IoSweep, AllLayouts(), LayoutTestName);

}  // namespace
}  // namespace vyr::reliability
