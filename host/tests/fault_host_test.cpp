// The fault-injecting host over the real Linux host: allocation failures, chosen statuses,
// short writes, a crash before a chosen change, and the record of calls.
#include "host/fault_host.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace vyr {
namespace {

using testing::Exists;
using testing::MakeDirs;
using testing::MakeHost;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

// Each test gets a temporary directory as drive C:, a real Linux host over it and a fault host
// wrapping that host, so what a test does through `fault_` can be checked on the disk under
// `root_`. The two INI variables are there for the HostScanEnv test to find.
class FaultHostTest : public ::testing::Test {
 protected:
  FaultHostTest()
      : host_(MakeHost(
            {"VYR_DRIVE_C=" + root_.path(), "USER_INI=C:\\U.INI", "SYSTEM_INI=C:\\S.INI"})),
        fault_(*host_) {}

  // Creates C:\<name> with `bytes` through the fault host; gives the write's status and count.
  HostStatus Write(const char* name, const std::string& bytes, std::uint32_t* written) {
    FileHandle handle = 0;
    std::uint32_t action = 0;
    const std::string path = std::string("C:\\") + name;
    HostStatus s = fault_.HostOpen(path.c_str(), kCreateIfNew | kReplaceIfExists,
                                   kAccessReadWrite | kDenyReadWrite, &handle, &action);
    // A failed open leaves `*written` as the caller set it, since no write was tried.
    if (s != 0) return s;
    s = fault_.HostWrite(handle, bytes.data(), static_cast<std::uint32_t>(bytes.size()), written);
    // The close's own status is dropped, so that the caller sees the write's status, such as disk
    // full after a short write.
    fault_.HostClose(handle);
    return s;
  }

  // The order of these three members matters: `host_` is built from the path of `root_`, and
  // `fault_` holds on to `*host_`. Members are constructed in this order and destroyed in reverse.
  TempDir root_;
  std::unique_ptr<linuxhost::LinuxHost> host_;
  FaultHost fault_;
};

TEST_F(FaultHostTest, NthAllocationFailsAloneOrWithAllThatFollow) {
  struct Case {
    // Calls are numbered from 1, so 0 names none of them and nothing fails.
    std::uint64_t at;
    bool andAfter;
    std::vector<bool> nulls;  // for calls 1 to 5
  };
  const Case cases[] = {
      {0, false, {false, false, false, false, false}},
      {2, false, {false, true, false, false, false}},
      {3, true, {false, false, true, true, true}},
      {1, false, {true, false, false, false, false}},
  };
  for (const Case& c : cases) {
    // A new fault host for each case starts the allocation count afresh. With {3, true}, calls 1
    // and 2 give blocks and calls 3 to 5 give null.
    FaultHost fault(*host_);
    fault.FailAllocAt(c.at, c.andAfter);
    std::vector<bool> nulls;
    for (int i = 0; i < 5; ++i) {
      void* block = fault.ShellAlloc(16, 0);
      nulls.push_back(block == nullptr);
      fault.ShellFree(block);
    }
    EXPECT_EQ(nulls, c.nulls) << c.at;
    // Allocations made to fail are counted like the others, so the total is 5 in each case.
    EXPECT_EQ(fault.allocCalls(), 5u);
  }
}

TEST_F(FaultHostTest, ChosenOperationGivesChosenStatusWithoutRunning) {
  // Every HostCreateDir on a path holding "B" fails; of HostScanEnv, only the second.
  fault_.FailOperation(Operation::kHostCreateDir, 19, 0, "B");
  fault_.FailOperation(Operation::kHostScanEnv, 203, 2);
  EXPECT_EQ(fault_.HostCreateDir("C:\\A"), 0u);
  EXPECT_EQ(fault_.HostCreateDir("C:\\B"), 19u);
  // The rule's text may stand anywhere in the path: "C:\AB" contains "B" and fails too, while
  // "C:\A" above goes through to the real host.
  EXPECT_EQ(fault_.HostCreateDir("C:\\AB"), 19u);
  EXPECT_TRUE(Exists(root_ / "A"));
  EXPECT_FALSE(Exists(root_ / "B"));  // did not run
  EXPECT_FALSE(Exists(root_ / "AB"));

  const char* value = nullptr;
  EXPECT_EQ(fault_.HostScanEnv("USER_INI", &value), 0u);
  // Cleared first, so that the null check after the failing call shows that the call gave no
  // value.
  value = nullptr;
  EXPECT_EQ(fault_.HostScanEnv("SYSTEM_INI", &value), 203u);
  EXPECT_EQ(value, nullptr);
  // This is the third call, and the rule was for the second alone, so the real host answers again.
  EXPECT_EQ(fault_.HostScanEnv("SYSTEM_INI", &value), 0u);
  EXPECT_STREQ(value, "C:\\S.INI");

  // Of two rules for one call the first applies; each counts the calls it concerns.
  FaultHost fault(*host_);
  // The first rule has no path and is due on its second call; the second rule is due on every call
  // whose path holds "X". Call 1 only advances the first rule's count, so the second rule gives 5.
  // On call 2 both are due and the earlier one wins with 3. On call 3 the first rule is spent and
  // the path has no "X", so the real host finds the C:\A made above.
  fault.FailOperation(Operation::kHostQueryPathInfo, 3, 2);
  fault.FailOperation(Operation::kHostQueryPathInfo, 5, 0, "X");
  FileStatus st;
  EXPECT_EQ(fault.HostQueryPathInfo("C:\\X", &st), 5u);  // rule 1 saw call 1
  EXPECT_EQ(fault.HostQueryPathInfo("C:\\X", &st), 3u);  // rule 1's second
  EXPECT_EQ(fault.HostQueryPathInfo("C:\\A", &st), 0u);

  fault.ClearFaults();
  EXPECT_EQ(fault.HostQueryPathInfo("C:\\X", &st), status::kFileNotFound);  // the real answer
  // Clearing the faults keeps the call counts: three calls before it and one after make 4, the
  // failed ones included.
  EXPECT_EQ(fault.operationCalls(Operation::kHostQueryPathInfo), 4u);
}

TEST_F(FaultHostTest, CopyMoveAndLinkBaseRulesMatchEitherPath) {
  MakeDirs(root_ / "SRC");
  fault_.FailOperation(Operation::kHostCopy, 112, 0, "TARGET");
  fault_.FailOperation(Operation::kHostMove, 32, 0, "NEWNAME");
  // The rule's text occurs only in the second path here, as it does in the move and the link base
  // below, so a match on the first path alone would miss it.
  EXPECT_EQ(fault_.HostCopy("C:\\SRC", "C:\\TARGET", 0), 112u);
  EXPECT_EQ(fault_.HostMove("C:\\SRC", "C:\\NEWNAME"), 32u);
  EXPECT_TRUE(Exists(root_ / "SRC"));
  EXPECT_EQ(fault_.calls().back().path, "C:\\SRC");  // the record keeps the first path
  // Setting the trees to link from changes no disk: failed, and not counted as a change.
  fault_.FailOperation(Operation::kHostSetLinkBase, 8, 0, "OLD");
  const std::uint64_t changes = fault_.changeCalls();
  EXPECT_EQ(fault_.HostSetLinkBase("C:\\NEW", "C:\\OLD"), 8u);
  // Null paths are accepted: they match no rule that names a path, and the record holds an empty
  // string for them.
  EXPECT_EQ(fault_.HostSetLinkBase(nullptr, nullptr), 0u);
  EXPECT_EQ(fault_.calls().back().path, "");
  EXPECT_EQ(fault_.changeCalls(), changes);
}

// A batch of copies goes on one file at a time, each counted as a change of its own, so that
// a rule fails one of them and the others are made.
TEST_F(FaultHostTest, CopyFilesGoesOnOneFileAtATime) {
  WriteFile(root_ / "A", "a");
  WriteFile(root_ / "B", "b");
  fault_.FailOperation(Operation::kHostCopyFiles, 112, 0, "B2");
  FileCopyRequest requests[2] = {{"C:\\A", "C:\\A2"}, {"C:\\B", "C:\\B2"}};
  // The call returns the status of the copy that failed, while each request carries its own
  // outcome.
  EXPECT_EQ(fault_.HostCopyFiles(requests, 2, 0), 112u);
  EXPECT_EQ(requests[0].status, 0u);
  EXPECT_EQ(requests[1].status, 112u);
  EXPECT_EQ(ReadFile(root_ / "A2"), "a");
  EXPECT_FALSE(Exists(root_ / "B2"));
  // One call with two files counts as two operations and two changes; the copy that the rule
  // failed is among them.
  EXPECT_EQ(fault_.operationCalls(Operation::kHostCopyFiles), 2u);
  EXPECT_EQ(fault_.changeCalls(), 2u);
}

TEST_F(FaultHostTest, WindowSystemAndModuleFailures) {
  fault_.FailOperation(Operation::kUiInitialize, 1);
  fault_.FailOperation(Operation::kHostLoadModule, 2, 0, "QUENTAL");
  // This call returns an anchor rather than a status, so the failure shows as a zero anchor and
  // the chosen status 1 does not appear in the result.
  EXPECT_EQ(fault_.UiInitialize(0), 0u);
  char failure[261] = "";
  ModuleHandle module = 0;
  EXPECT_EQ(fault_.HostLoadModule(failure, sizeof failure, "QUENTAL", &module), 2u);
  // A failed load also fills the caller's buffer with the name of the module.
  EXPECT_STREQ(failure, "QUENTAL");

  fault_.ClearFaults();
  const UiAnchor anchor = fault_.UiInitialize(0);
  // The string load below needs a real anchor and module, so the test stops here if either is not
  // to be had.
  ASSERT_NE(anchor, 0u);
  ASSERT_EQ(fault_.HostLoadModule(failure, sizeof failure, "QUENTAL", &module), 0u);
  fault_.FailOperation(Operation::kUiLoadString, 1813);
  char text[81] = "";
  // The function returns a length, so failure shows as zero or less, not as the chosen 1813.
  EXPECT_LE(fault_.UiLoadString(anchor, module, 1809, sizeof text, text), 0);
}

TEST_F(FaultHostTest, WritesAreCutShortAfterTheAllowance) {
  // The allowance of 5 bytes is shared by all files. ONE uses 3, TWO gets 2 of its 4 bytes, and
  // THREE gets none. A short write gives disk full and still reports the bytes that were written.
  fault_.ShortWritesAfter(5);
  std::uint32_t written = 0;
  EXPECT_EQ(Write("ONE", "abc", &written), 0u);
  EXPECT_EQ(written, 3u);
  EXPECT_EQ(Write("TWO", "defg", &written), status::kDiskFull);
  EXPECT_EQ(written, 2u);
  EXPECT_EQ(Write("THREE", "h", &written), status::kDiskFull);
  EXPECT_EQ(written, 0u);
  EXPECT_EQ(ReadFile(root_ / "ONE"), "abc");
  EXPECT_EQ(ReadFile(root_ / "TWO"), "de");
  // Opening is not limited by the allowance, so THREE exists and is empty.
  EXPECT_EQ(ReadFile(root_ / "THREE"), "");

  // This lifts the write allowance as well as the rules for operations.
  fault_.ClearFaults();
  EXPECT_EQ(Write("FOUR", "ijkl", &written), 0u);
  EXPECT_EQ(written, 4u);
}

TEST_F(FaultHostTest, RecordsEveryCallAndWhichOnesChangeTheDisk) {
  FileHandle handle = 0;
  std::uint32_t action = 0;
  ASSERT_EQ(fault_.HostOpen("C:\\F", kCreateIfNew, kAccessReadWrite | kDenyNone, &handle, &action),
            0u);
  std::uint32_t n = 0;
  // Writes and closes name their file by handle, so the record below has an empty path for them.
  fault_.HostWrite(handle, "x", 1, &n);
  fault_.HostClose(handle);
  ASSERT_EQ(fault_.HostOpen("C:\\F", kOpenIfExists, kAccessReadOnly | kDenyNone, &handle, &action),
            0u);
  fault_.HostClose(handle);
  fault_.HostDelete("C:\\F");
  // No such directory was made. The call is still recorded as a change, because that is decided by
  // the operation and its open flags, not by the outcome.
  fault_.HostDeleteDir("C:\\D");
  fault_.ShellFree(fault_.ShellAlloc(4, 0));
  struct Expected {
    const char* operation;
    const char* path;
    bool changes;
  };
  const Expected expected[] = {
      {"HostOpen", "C:\\F", true},      {"HostWrite", "", true},   {"HostClose", "", false},
      {"HostOpen", "C:\\F", false},     {"HostClose", "", false},  {"HostDelete", "C:\\F", true},
      {"HostDeleteDir", "C:\\D", true}, {"ShellAlloc", "", false}, {"ShellFree", "", false},
  };
  // The sizes must agree before the loop, which indexes both lists with the same `i`.
  ASSERT_EQ(fault_.calls().size(), std::size(expected));
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    EXPECT_STREQ(OperationName(fault_.calls()[i].operation), expected[i].operation) << i;
    EXPECT_EQ(fault_.calls()[i].path, expected[i].path) << i;
    EXPECT_EQ(fault_.calls()[i].changesDisk, expected[i].changes) << i;
  }
  // The four are the creating open, the write, the delete and the directory delete; the open with
  // kOpenIfExists does not count.
  EXPECT_EQ(fault_.changeCalls(), 4u);
  EXPECT_EQ(fault_.operationCalls(Operation::kHostOpen), 2u);
}

TEST_F(FaultHostTest, CrashEndsTheProcessRightBeforeTheNthChange) {
  // The statement runs in a child process, so the crash does not end the test run. ONE and TWO are
  // changes 1 and 2, and the process ends before change 3 reaches the disk. The plain exit is
  // reached only if no crash came.
  EXPECT_EXIT(
      {
        fault_.CrashBeforeChange(3);
        fault_.HostCreateDir("C:\\ONE");
        FileStatus st;
        fault_.HostQueryPathInfo("C:\\ONE", &st);  // reads do not count
        fault_.HostCreateDir("C:\\TWO");
        fault_.HostCreateDir("C:\\THREE");
        std::exit(0);
      },
      ::testing::ExitedWithCode(FaultHost::kCrashExitCode), "");
  // The child worked in the same temporary directory, so its changes are visible from here.
  EXPECT_TRUE(Exists(root_ / "ONE"));
  EXPECT_TRUE(Exists(root_ / "TWO"));
  EXPECT_FALSE(Exists(root_ / "THREE"));
}

}  // namespace
}  // namespace vyr

namespace vyr {
namespace {

// The table of operations names each one once, and a name finds its operation back.
TEST(OperationTableTest, NamesAreUniqueAndFindTheirOperation) {
  // This also proves the names unique: if two operations shared a name, the lookup could give only
  // one of them and the other's check would fail.
  for (const OperationInfo& info : kOperations) {
    EXPECT_EQ(OperationNamed(info.name), info.operation) << info.name;
  }
  // Lookup is exact: another spelling or another letter case finds nothing.
  EXPECT_EQ(OperationNamed("UiInitialise"), std::nullopt);
  EXPECT_EQ(OperationNamed("hostopen"), std::nullopt);
  // For an open the flags decide: creating or replacing counts as a change, opening what exists
  // does not. The other operations are asked about without flags.
  EXPECT_TRUE(ChangesDisk(Operation::kHostOpen, kCreateIfNew));
  EXPECT_TRUE(ChangesDisk(Operation::kHostOpen, kReplaceIfExists));
  EXPECT_FALSE(ChangesDisk(Operation::kHostOpen, kOpenIfExists));
  EXPECT_TRUE(ChangesDisk(Operation::kHostWrite));
  EXPECT_TRUE(ChangesDisk(Operation::kHostDeleteDir));
  EXPECT_FALSE(ChangesDisk(Operation::kHostRead));
  EXPECT_FALSE(ChangesDisk(Operation::kHostSetLinkBase));
}

}  // namespace
}  // namespace vyr
