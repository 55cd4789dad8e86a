/*
 * Checks the boot drive string and phase 1 on hosts whose drive letters map to temporary
 * directories, so results are read back from real files. The fixture gives each test a fresh,
 * empty drive and a host on it; tests lay out what already exists, call PrepareArchiveStore, then
 * compare the tree, contents or attributes. Where the calls made or a full disk matter, a
 * FaultHost is put around that host.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/run.h"
#include "fsutil/fsutil.h"
#include "host/fault_host.h"
#include "tests/support/test_support.h"

namespace vyr {
namespace {

using testing::Exists;
using testing::ListTree;
using testing::MakeDirs;
using testing::MakeHost;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

// Spelled out apart from BuildDefaultList, so the two must change together. Six times 10 bytes for
// `KEYFILE:` and CR LF, 65 of names with their `\` and four drives of 2 give the 133 bytes.
std::string DefaultList(char drive) {
  const std::string boot = std::string(1, drive) + ":";
  return "KEYFILE:VYR.INI\r\nKEYFILE:VYRSYS.INI\r\nKEYFILE:" + boot +
         "\\CONFIG.SYS\r\nKEYFILE:" + boot + "\\STARTUP.CMD\r\nKEYFILE:" + boot +
         "\\AUTOEXEC.BAT\r\nKEYFILE:" + boot + "\\VYRINIT.CMD\r\n";
}

TEST(QueryBootDriveStringTest, GivesTheBootDriveOrC) {
  struct Case {
    std::vector<std::string> environment;
    const char* expected;
  };
  for (const Case& c : std::vector<Case>{{{"VYR_BOOT_DRIVE=A"}, "A:"},
                                         {{"VYR_BOOT_DRIVE=c"}, "C:"},
                                         {{"VYR_BOOT_DRIVE=z"}, "Z:"},
                                         {{}, "C:"},
                                         {{"VYR_BOOT_DRIVE=CD"}, "C:"}}) {
    auto host = MakeHost(c.environment);
    // Filled with non-zero bytes, so the string compare holds only if the call writes the
    // terminator itself.
    char boot[3] = {'?', '?', '?'};
    QueryBootDriveString(*host, boot);
    EXPECT_STREQ(boot, c.expected);
  }
}

class PrepareStoreTest : public ::testing::Test {
 protected:
  TempDir drive;
  // Declared after `drive`, since members are initialised in declaration order and this one reads
  // its path.
  std::unique_ptr<linuxhost::LinuxHost> host = MakeHost({"VYR_DRIVE_C=" + drive.path()});
  char boot[3] = {};

  std::uint32_t Attributes(const char* path) {
    std::uint32_t word = 0;
    EXPECT_EQ(QueryAttributes(*host, path, &word), 1u) << path;
    return word;
  }
};

TEST_F(PrepareStoreTest, AFirstRunCreatesTheWholeStore) {
  EXPECT_EQ(PrepareArchiveStore(*host, boot), 1u);
  EXPECT_STREQ(boot, "C:");
  EXPECT_EQ(
      ListTree(drive.path()),
      (std::vector<std::string>{"VYR/", "VYR/ARCHIVES/", "VYR/ARCHIVES/CURRENT/",
                                "VYR/ARCHIVES/VYR.KEY", "VYR/BOOT/", "VYR/BOOT/ARCHBASE.$$$"}));
  const std::string list = ReadFile(drive / "VYR/ARCHIVES/VYR.KEY").value();
  EXPECT_EQ(list.size(), 133u);
  EXPECT_EQ(list, DefaultList('C'));
  EXPECT_EQ(Attributes("C:\\VYR\\ARCHIVES\\VYR.KEY") & kAttrReadOnly, kAttrReadOnly);
  EXPECT_EQ(ReadFile(drive / "VYR/BOOT/ARCHBASE.$$$")->size(), 512u);
}

TEST_F(PrepareStoreTest, ListsOfOtherBootDrivesNameThatDrive) {
  TempDir other;
  auto onA = MakeHost({"VYR_DRIVE_A=" + other.path(), "VYR_BOOT_DRIVE=A"});
  EXPECT_EQ(PrepareArchiveStore(*onA, boot), 1u);
  EXPECT_STREQ(boot, "A:");
  EXPECT_EQ(ReadFile(other / "VYR/ARCHIVES/VYR.KEY"), DefaultList('A'));
}

TEST_F(PrepareStoreTest, ASecondRunLeavesAnEditedListAndControlFileAlone) {
  MakeDirs(drive / "VYR/ARCHIVES");
  MakeDirs(drive / "VYR/BOOT");
  WriteFile(drive / "VYR/ARCHIVES/VYR.KEY", "KEYFILE:C:\\MINE.SYS\r\n");
  WriteFile(drive / "VYR/BOOT/ARCHBASE.$$$", "odd");
  const std::uint32_t listAttributes = Attributes("C:\\VYR\\ARCHIVES\\VYR.KEY");
  FaultHost faults(*host);
  EXPECT_EQ(PrepareArchiveStore(faults, boot), 0u);  // the control file was not created
  EXPECT_EQ(ReadFile(drive / "VYR/ARCHIVES/VYR.KEY"), "KEYFILE:C:\\MINE.SYS\r\n");
  EXPECT_EQ(Attributes("C:\\VYR\\ARCHIVES\\VYR.KEY"), listAttributes);
  EXPECT_EQ(listAttributes & kAttrReadOnly, 0u);
  EXPECT_EQ(ReadFile(drive / "VYR/BOOT/ARCHBASE.$$$"), "odd");
  // Contents alone would not show a rewrite with the same bytes, so no file may be opened and no
  // attribute word set at all.
  for (const FaultHost::Call& call : faults.calls())
    EXPECT_TRUE(call.operation != Operation::kHostOpen &&
                call.operation != Operation::kHostSetPathInfo)
        << OperationName(call.operation) << " " << call.path;
}

TEST_F(PrepareStoreTest, WithoutTheStoreTheControlFileIsStillCreated) {
  MakeDirs(drive / "VYR");
  // A file of that name makes the walk to the store fail, which skips the list; the boot directory
  // is created outside that branch.
  WriteFile(drive / "VYR/ARCHIVES", "a file where the store belongs");
  EXPECT_EQ(PrepareArchiveStore(*host, boot), 1u);
  EXPECT_EQ(ListTree(drive.path()), (std::vector<std::string>{"VYR/", "VYR/ARCHIVES", "VYR/BOOT/",
                                                              "VYR/BOOT/ARCHBASE.$$$"}));
}

TEST_F(PrepareStoreTest, AFullDiskLeavesNoPartialListAndTheNextRunWritesIt) {
  FaultHost full(*host);
  // 50 is below the list's 133 bytes and the control file's 512, so neither can be written whole.
  full.ShortWritesAfter(50);
  PrepareArchiveStore(full, boot);
  EXPECT_FALSE(Exists(drive / "VYR/ARCHIVES/VYR.KEY"));
  EXPECT_FALSE(Exists(drive / "VYR/ARCHIVES/VYRKEY.$$T"));
  EXPECT_FALSE(Exists(drive / "VYR/BOOT/ARCHBASE.$$$"));

  WriteFile(drive / "VYR/ARCHIVES/VYRKEY.$$T", "KEYFILE:VY");  // as a crash would leave it
  // The host that `full` was built on ends here, so `full` is not used again.
  host = MakeHost({"VYR_DRIVE_C=" + drive.path()});
  EXPECT_EQ(PrepareArchiveStore(*host, boot), 1u);
  EXPECT_EQ(ReadFile(drive / "VYR/ARCHIVES/VYR.KEY"), DefaultList('C'));
  EXPECT_FALSE(Exists(drive / "VYR/ARCHIVES/VYRKEY.$$T"));
  EXPECT_EQ(ReadFile(drive / "VYR/BOOT/ARCHBASE.$$$")->size(), 512u);
}

TEST_F(PrepareStoreTest, AWriteProtectedDriveGetsNothing) {
  auto readOnly = MakeHost({"VYR_DRIVE_C=" + drive.path(), "VYR_DRIVE_C_OPTIONS=ro"});
  // 1 is also the result when the boot directory cannot be made, so it is the empty tree below
  // that shows nothing was written.
  EXPECT_EQ(PrepareArchiveStore(*readOnly, boot), 1u);
  EXPECT_STREQ(boot, "C:");
  EXPECT_EQ(ListTree(drive.path()), std::vector<std::string>{});
}

}  // namespace
}  // namespace vyr
