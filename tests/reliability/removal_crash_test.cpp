// The process ended right before each change that removes the earlier archive of a second run,
// once the new one has taken its place (each delete, protection cleared and HostDeleteDir in the
// working directory 0$, where the host cannot remove the tree in one step; or, as the host does
// it, the tree's removal in one step and every change after it, while its entries are still
// being unlinked on threads), then a clean run on the same drive: the store comes back whole
// and the archive holds the desktop as it is, nothing of the earlier copy, and no entry of the
// killed run is left.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>
#include <string>
#include <vector>

#include "tests/reliability/case_runner.h"
#include "tests/reliability/state_check.h"
#include "tests/reliability/sweep_log.h"

namespace vyr::reliability {
namespace {

// The plain fixture's earlier desktop copy, deeper: a folder the desktop no longer has, three
// levels deep, read-only and hidden, with a read-only file; and an older file below a folder
// the desktop still has.
void DeepenEarlierCopy(FixtureDrive& drive) {
  const std::string copy = drive.OnC("VYR/ARCHIVES/0X/DESKTOP");
  testing::MakeDirs(copy + "/Gone Folder/Inner/Deepest");
  testing::MakeDirs(copy + "/Travel Photos/Sub");
  testing::WriteFile(copy + "/Gone Folder/Inner/Deepest/gone.txt", "gone from the desktop");
  testing::WriteFile(copy + "/Gone Folder/ro.txt", "read-only");
  testing::SetXattr(copy + "/Gone Folder/ro.txt", "user.DOSATTRIB", "0x21");
  chmod((copy + "/Gone Folder/ro.txt").c_str(), 0444);
  testing::WriteFile(copy + "/Travel Photos/Sub/older.txt", "an older file");
  testing::SetXattr(copy + "/Gone Folder", "user.DOSATTRIB", "0x11");
  testing::SetXattr(copy + "/Gone Folder/Inner", "user.DOSATTRIB", "0x12");
  drive.earlierDesktopCopy = testing::EntriesBelow(copy);
  drive.earlierArchive = testing::EntriesBelow(drive.OnC("VYR/ARCHIVES/0X"));
}

// Every entry below `root` with the bytes of each file.
std::map<std::string, std::string> Entries(const std::string& root) {
  std::map<std::string, std::string> entries;
  for (const std::string& relative : testing::ListTree(root)) {
    entries[relative] = relative.ends_with('/')
                            ? ""
                            : testing::ReadFile(root + "/" + relative).value_or("<unreadable>");
  }
  return entries;
}

// Ends a run of `setup`'s host on a fresh fixture right before each change of `points`, then
// lets the next clean run (the same host) mend it, and judges both by what they leave: the store
// whole again, the archive's desktop copy the desktop, and no working entry of the host left in
// the drive's root.
void SweepCrashes(const std::vector<std::uint64_t>& points, const FaultSetup& setup,
                  SweepLog* log) {
  for (const std::uint64_t n : points) {
    FixtureDrive drive(Layout::kPlain);
    DeepenEarlierCopy(drive);
    const CaseOutcome crash = RunCase(drive, [&setup, n](FaultHost& host) {
      if (setup) setup(host);
      host.CrashBeforeChange(n);
    });
    log->Case();
    const std::string label = "crash before change " + std::to_string(n);
    if (!crash.crashed) {
      log->Bad(label, "the run did not reach the crash point: " + crash.how);
      continue;
    }
    std::vector<std::string> problems = CheckAfterRun(drive, {1, true, true});
    const CaseOutcome next = RunCase(drive, setup);
    if (next.toolCode != 0) {
      problems.push_back("the next clean run: " + next.how);
    } else {
      for (const std::string& p : CheckAfterRun(drive, {0, false})) {
        problems.push_back("after the next clean run: " + p);
      }
      if (Entries(drive.OnC("VYR/ARCHIVES/0X/DESKTOP")) != Entries(drive.DesktopDir())) {
        problems.push_back("the desktop copy is not the desktop");
      }
      for (const std::string& entry : testing::ListTree(drive.OnC(""))) {
        if (entry.starts_with("\x01vyr-")) problems.push_back("left behind: " + entry);
      }
    }
    if (!problems.empty()) log->Bad(label, Join(problems));
  }
}

// As for a tree the host cannot remove in one step (one holding an entry no drive shows): the
// removal goes entry by entry.
TEST(RemovalCrash, EveryCrashWhileTheEarlierDesktopCopyGoesEntryByEntryIsMendedByTheNextRun) {
  const FaultSetup entryByEntry = [](FaultHost& host) {
    host.FailOperation(Operation::kHostDeleteTree, status::kAccessDenied);
  };
  RunRecord clean;
  std::uint64_t earlierDirectories = 1;  // DESKTOP itself, and each folder below it
  {
    FixtureDrive drive(Layout::kPlain);
    DeepenEarlierCopy(drive);
    for (const std::string& entry : testing::ListTree(drive.DesktopCopyDir())) {
      if (entry.ends_with('/')) ++earlierDirectories;
    }
    ASSERT_EQ(RunCase(drive, entryByEntry, &clean).toolCode, 0);
  }
  // Changes are counted from 1 as CrashBeforeChange counts them; once the swap is done, the
  // removal's name the earlier archive in the working directory.
  std::vector<std::uint64_t> points;
  std::uint64_t change = 0;
  std::uint64_t directoriesRemoved = 0;
  bool swapped = false;
  for (const FaultHost::Call& call : clean.calls) {
    if (!call.changesDisk) continue;
    ++change;
    if (call.operation == Operation::kHostExchange) swapped = true;
    if (!swapped || call.path.find("ARCHIVES\\0$") == std::string::npos) continue;
    points.push_back(change);
    if (call.operation == Operation::kHostDeleteDir) ++directoriesRemoved;
  }
  ASSERT_TRUE(swapped);
  // DESKTOP, Gone Folder, Inner, Deepest, Travel Photos, Sub, the fixture's own folders, and
  // the working directory itself.
  EXPECT_EQ(directoriesRemoved, earlierDirectories + 1);

  SweepLog log("crash points removing the earlier desktop copy");
  SweepCrashes(points, entryByEntry, &log);
  EXPECT_GE(log.cases(), directoriesRemoved);
}

// As vyr-mkarchive runs: the earlier copy goes in one step, out of sight under a name of the
// drive's root, and its entries are unlinked on threads while the new copy is made. A crash
// leaves what is not yet unlinked there; the next run removes it.
TEST(RemovalCrash, EveryCrashOnceTheEarlierCopyWentInOneStepIsMendedByTheNextRun) {
  RunRecord clean;
  {
    FixtureDrive drive(Layout::kPlain);
    DeepenEarlierCopy(drive);
    clean = RecordCleanRun(drive);
  }
  // From the removal to the end of the run: every change may meet the tree half unlinked.
  std::vector<std::uint64_t> points;
  std::uint64_t change = 0;
  bool removed = false;
  for (const FaultHost::Call& call : clean.calls) {
    if (!call.changesDisk) continue;
    ++change;
    if (call.operation == Operation::kHostDeleteTree) removed = true;
    if (removed) points.push_back(change);
    EXPECT_NE(call.operation, Operation::kHostDeleteDir) << "removed entry by entry";
  }
  ASSERT_TRUE(removed);

  SweepLog log("crash points once the earlier desktop copy went in one step");
  SweepCrashes(points, nullptr, &log);
  EXPECT_EQ(log.cases(), points.size());
}

}  // namespace
}  // namespace vyr::reliability
