/*
 * Checks the one-line menu file that WriteRecoveryMenuLine builds from message 1809 and an
 * archive's creation time, and the packing of that time into 16-bit date and time words. Load
 * writes a message module and opens it on a new host, so each test chooses its own text. The call
 * looks up the text before it changes anything, writes a temporary file, copies it over the menu
 * file and leaves that read-only. Failures and ended processes are tried at each stage, and the
 * earlier line or the whole new one must remain.
 */
#include "store/recovery_menu.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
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

// Sets six fields and leaves hundredths, time zone and weekday at their defaults.
DateAndTime Moment(std::uint8_t hours, std::uint8_t minutes, std::uint8_t seconds, std::uint8_t day,
                   std::uint8_t month, std::uint16_t year) {
  DateAndTime t;
  t.hours = hours;
  t.minutes = minutes;
  t.seconds = seconds;
  t.day = day;
  t.month = month;
  t.year = year;
  return t;
}

TEST(PackArchiveDateTest, PacksDateAndTimeIntoTheirBitFields) {
  struct Case {
    DateAndTime created;
    PackedDate date;
    PackedTime time;
  };
  // The date is (1996 - 1980) << 9 | 7 << 5 | 15, or 0x2000 + 0xE0 + 0x0F = 0x20EF. The time is 13
  // << 11 | 45 << 5 | 59 / 2, or 0x6800 + 0x5A0 + 0x1D = 0x6DBD.
  DateAndTime worked = Moment(13, 45, 59, 15, 7, 1996);
  // Hundredths have no place in the packed time and must not round it up.
  worked.hundredths = 87;
  // 1980 and 2107 are the ends of the 7-bit year, stored as 0 and 127. In the last case second 1
  // halves to 0, so it packs like 12:00:00.
  const std::vector<Case> cases = {
      {worked, 0x20EF, 0x6DBD},
      {Moment(0, 0, 0, 1, 1, 1980), 0x0021, 0x0000},
      {Moment(23, 59, 58, 31, 12, 2107), 0xFF9F, 0xBF7D},
      {Moment(12, 0, 1, 2, 3, 2024), static_cast<PackedDate>((44 << 9) | (3 << 5) | 2), 0x6000},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PackArchiveDate(c.created), c.date) << c.created.year;
    EXPECT_EQ(PackArchiveTime(c.created), c.time) << c.created.year;
  }
}

class RecoveryMenuTest : public ::testing::Test {
 protected:
  TempDir drive;
  TempDir modules;
  std::unique_ptr<linuxhost::LinuxHost> host;
  MessageSource messages;
  ArchiveRecord record;
  const char* menuPath = "C:\\VYR\\BOOT\\ALTF1MID.SCR";

  void SetUp() override {
    MakeDirs(drive / "VYR/BOOT");
    // The two blanks at the end belong to the text and separate it from the date in the finished
    // line.
    Load("1809 Originally installed Archive  \n");
    record.created = Moment(13, 45, 59, 15, 7, 1996);
  }
  // Replaces the host together with the anchor and module handle obtained from it, since messages
  // must match the host it is used with. A FaultHost made before this call would wrap the old
  // host.
  void Load(const std::string& module) {
    WriteFile(modules / "QUENTAL.msg", module);
    host = MakeHost({"VYR_DRIVE_C=" + drive.path(), "VYR_LIBPATH=" + modules.path()});
    messages.anchor = host->UiInitialize(0);
    char failure[261] = {};
    ASSERT_EQ(host->HostLoadModule(failure, sizeof failure, "QUENTAL", &messages.module), 0u);
  }
  // The line as the host's own text and date format give it.
  std::string ExpectedLine(const DateAndTime& created) {
    // One byte more than the longest text, for the terminator.
    char date[Host::kMaxDateTimeText + 1] = {};
    host->ShellFormatDateTime(PackArchiveDate(created), PackArchiveTime(created), date);
    return std::string("   0") + "Originally installed Archive  " + date + "\r\n";
  }
  std::string Menu() { return ReadFile(drive / "VYR/BOOT/ALTF1MID.SCR").value_or("<missing>"); }
  // A failed query, as for a missing file, counts as not read-only.
  bool ReadOnly() {
    std::uint32_t word = 0;
    return QueryAttributes(*host, menuPath, &word) == 1 && (word & kAttrReadOnly) != 0;
  }
};

TEST_F(RecoveryMenuTest, WritesTheOneLineAndLeavesItReadOnly) {
  EXPECT_EQ(WriteRecoveryMenuLine(*host, messages, "C:", 1, record), 1u);
  const std::string line = Menu();
  EXPECT_EQ(line, ExpectedLine(record.created));
  // Neither the terminator nor unused buffer bytes may reach the file.
  EXPECT_EQ(line.find('\0'), std::string::npos);
  EXPECT_TRUE(ReadOnly());
}

TEST_F(RecoveryMenuTest, ReplacesAReadOnlyEarlierFile) {
  // Far longer than the new line, so any part of the old content that survived would show.
  WriteFile(drive / "VYR/BOOT/ALTF1MID.SCR", std::string(4000, 'o'));
  ASSERT_EQ(SetReadOnly(*host, menuPath), 1u);
  EXPECT_EQ(WriteRecoveryMenuLine(*host, messages, "C:", 1, record), 1u);
  EXPECT_EQ(Menu(), ExpectedLine(record.created));
  EXPECT_TRUE(ReadOnly());
}

TEST_F(RecoveryMenuTest, OnlyDateAndTimeToTwoSecondsReachTheText) {
  // Second 58 here and 59 in the record both halve to 29. The expected line comes from this value
  // and the written one from the record, so they agree only if the odd second and the three extra
  // fields are dropped.
  DateAndTime noisy = Moment(13, 45, 58, 15, 7, 1996);
  noisy.hundredths = 99;
  noisy.timeZone = -120;
  noisy.weekday = 6;
  record.created.seconds = 59;
  EXPECT_EQ(WriteRecoveryMenuLine(*host, messages, "C:", 1, record), 1u);
  EXPECT_EQ(Menu(), ExpectedLine(noisy));
}

TEST_F(RecoveryMenuTest, WithoutItsTextTheFileIsNotTouched) {
  // The first module lacks message 1809 and the second has it with no text. Both must be refused.
  for (const std::string& module : {std::string("1808 other\n"), std::string("1809 \n")}) {
    WriteFile(drive / "VYR/BOOT/ALTF1MID.SCR", "earlier");
    Load(module);
    FaultHost faults(*host);
    EXPECT_EQ(WriteRecoveryMenuLine(faults, messages, "C:", 1, record), 0u) << module;
    EXPECT_EQ(faults.changeCalls(), 0u);
    EXPECT_EQ(Menu(), "earlier");
  }
}

// Whatever fails, the file keeps its earlier line, and no temporary file is left beside it.
TEST_F(RecoveryMenuTest, FailuresLeaveTheEarlierLine) {
  struct Case {
    const char* what;
    std::function<void(FaultHost&)> arm;
  };
  // The disk fills after 10 bytes, in the middle of the message text. The copy fails last, when
  // the temporary file is complete and has to be cleaned up.
  const std::vector<Case> cases = {
      {"the temporary file cannot be created",
       [](FaultHost& f) { f.FailOperation(Operation::kHostOpen, status::kAccessDenied); }},
      {"the disk fills", [](FaultHost& f) { f.ShortWritesAfter(10); }},
      {"the write fails", [](FaultHost& f) { f.FailOperation(Operation::kHostWrite, 1117); }},
      {"the copy onto the file fails",
       [](FaultHost& f) { f.FailOperation(Operation::kHostCopy, status::kAccessDenied); }},
      {"no memory for the paths", [](FaultHost& f) { f.FailAllocAt(1); }},
  };
  for (const Case& c : cases) {
    WriteFile(drive / "VYR/BOOT/ALTF1MID.SCR", "earlier");
    // The earlier file starts out read-only and must be so again after each failure, even when the
    // write had already reached the copy onto it.
    ASSERT_EQ(SetReadOnly(*host, menuPath), 1u);
    FaultHost faults(*host);
    c.arm(faults);
    EXPECT_EQ(WriteRecoveryMenuLine(faults, messages, "C:", 1, record), 0u) << c.what;
    EXPECT_EQ(Menu(), "earlier") << c.what;
    EXPECT_TRUE(ReadOnly()) << c.what;
    EXPECT_EQ(ListTree(drive / "VYR/BOOT"), std::vector<std::string>{"ALTF1MID.SCR"}) << c.what;
    // Lifts the protection so that the next case can write its earlier line.
    ClearProtection(*host, menuPath);
  }

  // A drive without VYR\BOOT: the call must fail without creating the directories.
  TempDir bare;
  auto noBoot = MakeHost({"VYR_DRIVE_C=" + bare.path(), "VYR_LIBPATH=" + modules.path()});
  // The module has to be loaded again because this is a different host.
  MessageSource own{noBoot->UiInitialize(0), 0};
  char failure[261] = {};
  ASSERT_EQ(noBoot->HostLoadModule(failure, sizeof failure, "QUENTAL", &own.module), 0u);
  EXPECT_EQ(WriteRecoveryMenuLine(*noBoot, own, "C:", 1, record), 0u);
  EXPECT_EQ(ListTree(bare.path()), std::vector<std::string>{});
}

// A process ended right before any change of the write leaves the earlier line or the whole
// new one (or, on a first write, no file or the whole line); the next write puts the line in
// place and clears what the ended one left.
TEST_F(RecoveryMenuTest, AnEndAtAnyStepLeavesTheEarlierOrTheWholeLine) {
  for (const bool earlier : {true, false}) {
    std::uint64_t changes = 0;
    {
      WriteFile(drive / "VYR/BOOT/ALTF1MID.SCR", "earlier");
      // Counts the changes of a complete write; the loop below ends one process before each of
      // them.
      FaultHost counting(*host);
      ASSERT_EQ(WriteRecoveryMenuLine(counting, messages, "C:", 1, record), 1u);
      changes = counting.changeCalls();
    }
    ASSERT_GT(changes, 2u);
    for (std::uint64_t n = 1; n <= changes; ++n) {
      // Starts each round from the same state, without the line and protection that the last
      // round's repeat put in place.
      std::filesystem::remove_all(drive / "VYR/BOOT");
      MakeDirs(drive / "VYR/BOOT");
      if (earlier) {
        WriteFile(drive / "VYR/BOOT/ALTF1MID.SCR", "earlier");
        ASSERT_EQ(SetReadOnly(*host, menuPath), 1u);
      }
      Load("1809 Originally installed Archive  \n");
      // The child works on the same drive, so the parent finds on disk exactly what the ended
      // process left.
      const pid_t child = fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        FaultHost faults(*host);
        faults.CrashBeforeChange(n);
        WriteRecoveryMenuLine(faults, messages, "C:", 1, record);
        // Reached only if no crash came, and then exit code 0 fails the check below. _exit also
        // skips destructors, which would otherwise run in the child on the directories the parent
        // still uses.
        _exit(0);
      }
      int status = 0;
      ASSERT_EQ(waitpid(child, &status, 0), child);
      ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == FaultHost::kCrashExitCode) << n;
      const std::string left = Menu();
      // On a first write there is no earlier line, so a missing file is the only other state
      // allowed.
      const std::string before = earlier ? "earlier" : "<missing>";
      EXPECT_TRUE(left == before || left == ExpectedLine(record.created)) << n << ": " << left;

      // The repeat runs on a new host, like a new process, directly on top of the leftovers.
      Load("1809 Originally installed Archive  \n");
      EXPECT_EQ(WriteRecoveryMenuLine(*host, messages, "C:", 1, record), 1u) << n;
      EXPECT_EQ(Menu(), ExpectedLine(record.created)) << n;
      EXPECT_TRUE(ReadOnly()) << n;
      EXPECT_EQ(ListTree(drive / "VYR/BOOT"), std::vector<std::string>{"ALTF1MID.SCR"}) << n;
    }
  }
}

// A switch of 0 is no failure: the call gives 1 and still puts a read-only file in place, with no
// bytes in it.
TEST_F(RecoveryMenuTest, WithTheSwitchOffTheFileIsLeftEmpty) {
  EXPECT_EQ(WriteRecoveryMenuLine(*host, messages, "C:", 0, record), 1u);
  EXPECT_EQ(Menu(), "");
  EXPECT_TRUE(ReadOnly());
}

}  // namespace
}  // namespace vyr
