// The run sequence: start-up failures, the order of release, memory given back on every path
// of a run, and a run that stops when the earlier desktop copy cannot go.
#include "driver/run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "host/fault_host.h"
#include "tests/support/test_support.h"

namespace vyr {
namespace {

using testing::MakeDirs;
using testing::MakeHost;
using testing::TempDir;
using testing::WriteFile;

std::vector<std::string> Operations(const FaultHost& host) {
  std::vector<std::string> names;
  for (const FaultHost::Call& call : host.calls()) names.push_back(OperationName(call.operation));
  return names;
}

struct Drive {
  Drive() {
    WriteFile(c / "CONFIG.SYS", "MEMORY=AUTO\r\n");
    MakeDirs(c / "VYR");
    WriteFile(c / "VYR/VYR.INI", "[Desktop]\r\n");
    MakeDirs(c / "Desktop/Folder");
    WriteFile(c / "Desktop/Folder/note.txt", "note");
  }
  std::unique_ptr<Host> MakeDriveHost() const {
    return MakeHost({"VYR_DRIVE_C=" + c.path(), "VYR_DESKTOP=C:\\Desktop"});
  }
  TempDir c;
};

TEST(RunTest, AWindowSystemThatDoesNotStartEndsTheRunAtOnce) {
  Drive drive;
  auto real = drive.MakeDriveHost();
  FaultHost host(*real);
  host.FailOperation(Operation::kUiInitialize, 1);
  EXPECT_EQ(RunMkArchive(host), 1);
  EXPECT_EQ(Operations(host), std::vector<std::string>{"UiInitialize"});
}

TEST(RunTest, AMessageModuleThatCannotBeLoadedTerminatesTheWindowSystemAndTouchesNothing) {
  Drive drive;
  auto real = drive.MakeDriveHost();
  FaultHost host(*real);
  host.FailOperation(Operation::kHostLoadModule, 2);
  EXPECT_EQ(RunMkArchive(host), 1);
  EXPECT_EQ(Operations(host),
            (std::vector<std::string>{"UiInitialize", "HostLoadModule", "UiTerminate"}));
  EXPECT_EQ(host.changeCalls(), 0u);
}

TEST(RunTest, ASuccessfulRunReleasesTheModuleBeforeTheWindowSystemAndEveryBlock) {
  Drive drive;
  auto real = drive.MakeDriveHost();
  FaultHost host(*real);
  ASSERT_EQ(RunMkArchive(host), 0);
  const std::vector<std::string> operations = Operations(host);
  ASSERT_GE(operations.size(), 4u);
  EXPECT_EQ(operations[0], "UiInitialize");
  EXPECT_EQ(operations[1], "HostLoadModule");
  EXPECT_EQ(operations[operations.size() - 2], "HostFreeModule");
  EXPECT_EQ(operations.back(), "UiTerminate");
  // The key-file list's strings included.
  EXPECT_EQ(host.outstandingBlocks(), 0);
}

// Whichever block cannot be had, the run gives back every block it took.
TEST(RunTest, EveryBlockIsGivenBackWhereverMemoryRunsShort) {
  std::uint64_t allocations = 0;
  {
    Drive drive;
    auto real = drive.MakeDriveHost();
    FaultHost host(*real);
    ASSERT_EQ(RunMkArchive(host), 0);
    allocations = host.allocCalls();
  }
  ASSERT_GT(allocations, 0u);
  for (std::uint64_t n = 1; n <= allocations; ++n) {
    Drive drive;
    auto real = drive.MakeDriveHost();
    FaultHost host(*real);
    host.FailAllocAt(n);
    RunMkArchive(host);
    EXPECT_EQ(host.outstandingBlocks(), 0) << "allocation " << n << " failed";
  }
}

// A second run that cannot remove the earlier archive once the new one stands still succeeds:
// the new archive is whole in 0X, the earlier one waits in the working directory, and the next
// run removes it.
TEST(RunTest, AnEarlierArchiveThatCannotBeRemovedIsLeftToTheNextRun) {
  Drive drive;
  {
    auto first = drive.MakeDriveHost();
    ASSERT_EQ(RunMkArchive(*first), 0);
  }
  std::filesystem::remove(drive.c / "Desktop/Folder/note.txt");
  const std::vector<std::string> newArchive = {"0", "1", "DESKTOP/", "DESKTOP/Folder/", "KEYS.$$$"};
  {
    auto real = drive.MakeDriveHost();
    FaultHost host(*real);
    // A tree that the host cannot remove in one step goes entry by entry.
    host.FailOperation(Operation::kHostDeleteTree, status::kAccessDenied);
    host.FailOperation(Operation::kHostDelete, status::kIoError, 0, "DESKTOP\\Folder\\note.txt");
    EXPECT_EQ(RunMkArchive(host), 0);
    EXPECT_EQ(testing::ListTree(drive.c / "VYR/ARCHIVES/0X"), newArchive);
    EXPECT_EQ(testing::ListTree(drive.c / "VYR/ARCHIVES/0$"),
              (std::vector<std::string>{"DESKTOP/", "DESKTOP/Folder/", "DESKTOP/Folder/note.txt"}));
    EXPECT_EQ(host.outstandingBlocks(), 0);
  }
  auto next = drive.MakeDriveHost();
  EXPECT_EQ(RunMkArchive(*next), 0);
  EXPECT_EQ(testing::ListTree(drive.c / "VYR/ARCHIVES/0X"), newArchive);
  EXPECT_FALSE(std::filesystem::exists(drive.c / "VYR/ARCHIVES/0$"));
}

}  // namespace
}  // namespace vyr
