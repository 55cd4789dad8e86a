/*
 * Checks the 512-byte control block and the creation of its file on the boot drive. The record
 * tests compare encoded bytes with a block written out by hand and decode them again. The
 * fixture's host maps drive letters onto a temporary directory, where CreateControlBlock must
 * leave either a complete read-only file or nothing, and must not touch a file already there.
 */
#include "store/control_block.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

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

// The initial block of a store on `drive`, written out byte by byte.
std::string ExpectedBlock(char drive) {
  // The pieces add up to 6 + 201 + 4 + 4 + 2 + 8 + 287 = 512 bytes. That puts the location at
  // offset 6, settingA at 207, settingB at 211, settingC at 215, settingD at 217 and settingE at
  // 221.
  std::string bytes(6, '\0');
  bytes += std::string(1, drive) + ":\\VYR\\ARCHIVES";
  // The location, such as "C:\VYR\ARCHIVES", has 15 characters; zeros fill the rest of its 201
  // bytes.
  bytes += std::string(201 - 15, '\0');
  bytes += std::string(4, '\0');                // settingA
  // 10.0 as a four-byte float is 0x41200000, stored low byte first. The explicit length keeps the
  // leading zero bytes, at which the string would otherwise end.
  bytes += std::string("\x00\x00\x20\x41", 4);  // settingB, 10.0
  bytes += std::string("\x03\x00", 2);          // settingC
  bytes += std::string(8, '\0');                // settingD, settingE
  bytes += std::string(287, '\0');
  return bytes;
}

std::string AsString(const ControlBlockBytes& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

TEST(ControlBlockRecordTest, EncodesTheInitialValuesAtTheirOffsets) {
  ArchiveControlBlock block;
  std::strcpy(block.storeLocation, "C:\\VYR\\ARCHIVES");
  EXPECT_EQ(AsString(EncodeControlBlock(block)), ExpectedBlock('C'));
}

TEST(ControlBlockRecordTest, EveryFieldRoundTrips) {
  ArchiveControlBlock block;
  block.headNumber = 0x01020304;
  block.headByte = 0xAB;
  block.spareByte = 0xCD;
  // Fills 200 characters and leaves the last byte of the 201 as the terminator.
  std::memset(block.storeLocation, 'L', 200);
  block.settingA = 0x11223344;
  block.settingB = -2.5f;
  block.settingC = 0xBEEF;
  block.settingD = 0x55667788;
  block.settingE = 0x99AABBCC;
  const ControlBlockBytes bytes = EncodeControlBlock(block);
  EXPECT_EQ(AsString(bytes).substr(0, 6), std::string("\x04\x03\x02\x01\xAB\xCD", 6));
  // The location takes offsets 6 to 206, so this is its last byte.
  EXPECT_EQ(bytes[206], 0);  // the location keeps its terminator
  EXPECT_EQ(AsString(bytes).substr(215, 2), "\xEF\xBE");
  const ArchiveControlBlock back = DecodeControlBlock(bytes.data());
  EXPECT_EQ(back.headNumber, block.headNumber);
  EXPECT_EQ(back.headByte, block.headByte);
  EXPECT_EQ(back.spareByte, block.spareByte);
  EXPECT_STREQ(back.storeLocation, block.storeLocation);
  EXPECT_EQ(back.settingA, block.settingA);
  // An exact comparison is sound here, as -2.5 has an exact binary form.
  EXPECT_EQ(back.settingB, block.settingB);
  EXPECT_EQ(back.settingC, block.settingC);
  EXPECT_EQ(back.settingD, block.settingD);
  EXPECT_EQ(back.settingE, block.settingE);

  // An unterminated location is cut to 200 characters.
  ControlBlockBytes garbage;
  garbage.fill(0x7A);
  EXPECT_EQ(std::strlen(DecodeControlBlock(garbage.data()).storeLocation), 200u);
}

class CreateControlBlockTest : public ::testing::Test {
 protected:
  TempDir drive;
  // Both letters lead to the same directory, so a file created through D: is also seen, and can be
  // deleted, through C:.
  std::unique_ptr<linuxhost::LinuxHost> host =
      MakeHost({"VYR_DRIVE_C=" + drive.path(), "VYR_DRIVE_D=" + drive.path()});

  void SetUp() override { MakeDirs(drive / "VYR/BOOT"); }
  std::string Linux(const char* name) { return drive / (std::string("VYR/BOOT/") + name); }
};

TEST_F(CreateControlBlockTest, CreatesTheInitialFileReadOnly) {
  for (const char letter : {'C', 'D'}) {
    const std::string boot = std::string(1, letter) + ":";
    EXPECT_EQ(CreateControlBlock(*host, boot.c_str()), 1u) << letter;
    EXPECT_EQ(ReadFile(Linux("ARCHBASE.$$$")), ExpectedBlock(letter)) << letter;
    std::uint32_t word = 0;
    ASSERT_EQ(QueryAttributes(*host, (boot + "\\VYR\\BOOT\\ARCHBASE.$$$").c_str(), &word), 1u);
    EXPECT_EQ(word & kAttrReadOnly, kAttrReadOnly);
    EXPECT_EQ(ListTree(drive / "VYR/BOOT"), std::vector<std::string>{"ARCHBASE.$$$"});
    // Without this the second round would find the file of the first and CreateControlBlock would
    // give 0. The file is read-only, hence the forced delete.
    ASSERT_EQ(DeleteFileForced(*host, "C:\\VYR\\BOOT\\ARCHBASE.$$$"), 1u);
  }
}

TEST_F(CreateControlBlockTest, LeavesAnExistingFileOfAnySizeAsItIs) {
  // Size and content must not matter: empty, 3 bytes, 9000 bytes, and a well-formed block that
  // names another drive.
  for (const std::string& content :
       {std::string(), std::string(3, '\xFF'), std::string(9000, 'q'), ExpectedBlock('Z')}) {
    WriteFile(Linux("ARCHBASE.$$$"), content);
    host = MakeHost({"VYR_DRIVE_C=" + drive.path()});
    FaultHost faults(*host);
    EXPECT_EQ(CreateControlBlock(faults, "C:"), 0u);
    // Zero changes means that not even a temporary file was created and deleted again.
    EXPECT_EQ(faults.changeCalls(), 0u);
    EXPECT_EQ(ReadFile(Linux("ARCHBASE.$$$")), content);
  }
}

TEST_F(CreateControlBlockTest, AShortWriteLeavesNoFileAndTheNextRunWritesItWhole) {
  FaultHost full(*host);
  // The write stops after 100 of the 512 bytes; the empty directory below shows that the temporary
  // file was removed as well.
  full.ShortWritesAfter(100);
  EXPECT_EQ(CreateControlBlock(full, "C:"), 0u);
  EXPECT_EQ(ListTree(drive / "VYR/BOOT"), std::vector<std::string>{});

  WriteFile(Linux("ARCHBASE.$$T"), "partial");  // as a crash would leave it
  host = MakeHost({"VYR_DRIVE_C=" + drive.path()});
  EXPECT_EQ(CreateControlBlock(*host, "C:"), 1u);
  EXPECT_EQ(ReadFile(Linux("ARCHBASE.$$$")), ExpectedBlock('C'));
  EXPECT_FALSE(Exists(Linux("ARCHBASE.$$T")));
}

TEST_F(CreateControlBlockTest, FailsWithoutTheBootDirectoryOrMemory) {
  // This drive has no \VYR\BOOT. The call must fail without creating the directory, so the tree
  // stays empty.
  TempDir other;
  auto bare = MakeHost({"VYR_DRIVE_C=" + other.path()});
  EXPECT_EQ(CreateControlBlock(*bare, "C:"), 0u);
  EXPECT_EQ(ListTree(other.path()), std::vector<std::string>{});

  FaultHost noMemory(*host);
  noMemory.FailAllocAt(1, true);
  EXPECT_EQ(CreateControlBlock(noMemory, "C:"), 0u);
  EXPECT_FALSE(Exists(Linux("ARCHBASE.$$$")));
}

}  // namespace
}  // namespace vyr
