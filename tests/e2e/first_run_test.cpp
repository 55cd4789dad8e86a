// vyr-mkarchive on a fresh boot drive and on one it has already archived: every file a
// successful run leaves, byte for byte where the formats fix the bytes.
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <string>

#include "tests/e2e/boot_drive_fixture.h"

namespace vyr::e2e {
namespace {

using testing::Exists;
using testing::ListTree;
using testing::ReadFile;
using testing::WriteFile;

constexpr std::size_t kEntry = 525;
constexpr std::size_t kRecord = 614;
const std::string kDir = "C:\\VYR\\ARCHIVES\\0X\\";

// The default key-file list for boot drive `drive`.
std::string DefaultList(char drive) {
  const std::string d = std::string(1, drive) + ":\\";
  return "KEYFILE:VYR.INI\r\nKEYFILE:VYRSYS.INI\r\nKEYFILE:" + d + "CONFIG.SYS\r\nKEYFILE:" + d +
         "STARTUP.CMD\r\nKEYFILE:" + d + "AUTOEXEC.BAT\r\nKEYFILE:" + d + "VYRINIT.CMD\r\n";
}

// The record of the original archive, checked field by field; `created` within the year.
void ExpectOriginalRecord(const std::string& record, const std::string& desktop) {
  ASSERT_EQ(record.size(), kRecord);
  EXPECT_EQ(Le32(record, 0), 0u);
  EXPECT_EQ(record[4], 'X');
  EXPECT_EQ(record[5], '\0');
  EXPECT_EQ(record.substr(17, 4), std::string(4, '\0'));
  EXPECT_EQ(record.substr(21, 81), Padded("Originally installed Archive", 81));
  EXPECT_EQ(record.substr(102, 256), Padded("0X", 256));
  EXPECT_EQ(record.substr(358, 256), Padded(desktop, 256));
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  const int year = Le16(record, 12);
  EXPECT_GE(year, local.tm_year + 1900 - 1);
  EXPECT_LE(year, local.tm_year + 1900);
  EXPECT_GE(record[11], 1);
  EXPECT_LE(record[11], 12);
  EXPECT_GE(record[10], 1);
  EXPECT_LE(record[10], 31);
  EXPECT_LE(static_cast<unsigned char>(record[6]), 23);
}

void ExpectRecoveryLine(const std::string& path) {
  const std::string line = ReadFile(path).value_or("");
  const std::string prefix = std::string("   0") + kMenuText;
  ASSERT_GT(line.size(), prefix.size() + 2) << "no date and time in '" << line << "'";
  EXPECT_EQ(line.substr(0, prefix.size()), prefix);
  EXPECT_EQ(line.substr(line.size() - 2), "\r\n");
  EXPECT_EQ(line.find('\0'), std::string::npos);
  EXPECT_EQ(line.find('\n'), line.size() - 1) << "one line only";
  EXPECT_TRUE(AttributeWord(path) & 0x01);
}

class FirstRunTest : public BootDriveTest {};

TEST_F(FirstRunTest, RecordsTheOriginalArchiveAndEveryFileOfTheStore) {
  // Arguments that are no option are ignored.
  ASSERT_EQ(Run(Environment(), {"--HELP", "D:\\"}), 0);

  // The store's fixed parts.
  const std::string defaultList = DefaultList('C');
  ASSERT_EQ(defaultList.size(), 133u);
  EXPECT_EQ(ReadFile(C("VYR/ARCHIVES/VYR.KEY")), defaultList);
  EXPECT_TRUE(AttributeWord(C("VYR/ARCHIVES/VYR.KEY")) & 0x01);
  EXPECT_TRUE(HasNoWriteBits(C("VYR/ARCHIVES/VYR.KEY")));
  EXPECT_EQ(ListDirectory(C("VYR/ARCHIVES/CURRENT")), std::vector<std::string>{});
  std::string control(512, '\0');
  control.replace(6, 15, "C:\\VYR\\ARCHIVES");
  control.replace(211, 4, std::string("\x00\x00\x20\x41", 4));
  control.replace(215, 2, std::string("\x03\x00", 2));
  EXPECT_EQ(ReadFile(C("VYR/BOOT/ARCHBASE.$$$")), control);
  EXPECT_TRUE(AttributeWord(C("VYR/BOOT/ARCHBASE.$$$")) & 0x01);

  // The key-file copies, each read-only alone, and their index.
  EXPECT_EQ(ListDirectory(C("VYR/ARCHIVES/0X")),
            (std::vector<std::string>{"0", "1", "2", "3", "DESKTOP/", "KEYS.$$$"}));
  const struct {
    const char* copy;
    const char* source;
  } copies[] = {
      {"0", "VYR/VYR.INI"}, {"1", "VYR/VYRSYS.INI"}, {"2", "CONFIG.SYS"}, {"3", "STARTUP.CMD"}};
  for (const auto& c : copies) {
    EXPECT_EQ(ReadFile(Archive(c.copy)), ReadFile(C(c.source))) << c.copy;
    EXPECT_EQ(AttributeWord(Archive(c.copy)), 0x01u) << c.copy;
    EXPECT_TRUE(HasNoWriteBits(Archive(c.copy))) << c.copy;
  }
  const std::string index = ReadFile(Archive("KEYS.$$$")).value_or("");
  ASSERT_EQ(index.size(), 2 + 6 * kEntry);
  EXPECT_EQ(Le16(index, 0), 6u);
  const std::string expected[] = {
      KeyIndexEntry(0x22, "\\VYR\\VYR.INI", kDir + "0"),
      KeyIndexEntry(0x00, "\\VYR\\VYRSYS.INI", kDir + "1"),
      KeyIndexEntry(0x20, "C:\\CONFIG.SYS", kDir + "2"),
      KeyIndexEntry(0x21, "C:\\STARTUP.CMD", kDir + "3"),
      KeyIndexEntry(0x00, "C:\\AUTOEXEC.BAT", ""),
      KeyIndexEntry(0x00, "C:\\VYRINIT.CMD", ""),
  };
  for (std::size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(index.substr(2 + kEntry * i, kEntry), expected[i]) << "entry " << i;
  }
  EXPECT_FALSE(AttributeWord(Archive("KEYS.$$$")) & 0x01);

  // CONFIG.X: the copy, read-only, its other bits kept.
  EXPECT_EQ(ReadFile(C("VYR/BOOT/CONFIG.X")), ReadFile(C("CONFIG.SYS")));
  EXPECT_EQ(AttributeWord(C("VYR/BOOT/CONFIG.X")), 0x21u);

  // The desktop tree, entry for entry, attributes included.
  EXPECT_EQ(Snapshot(Archive("DESKTOP")), Snapshot(C("Desktop")));
  for (const std::string& entry : ListTree(C("Desktop"))) {
    EXPECT_EQ(AttributeWord(Archive("DESKTOP/" + entry)), AttributeWord(C("Desktop/" + entry)))
        << entry;
  }
  EXPECT_TRUE(HasNoWriteBits(Archive("DESKTOP/My Document.text")));

  // The catalogue holds the one record, read-only; no temporary file is left.
  const std::string catalogue = ReadFile(C("VYR/ARCHIVES/ARCHIVES.$$$")).value_or("");
  ExpectOriginalRecord(catalogue, "C:\\Desktop");
  EXPECT_TRUE(AttributeWord(C("VYR/ARCHIVES/ARCHIVES.$$$")) & 0x01);
  EXPECT_FALSE(Exists(C("VYR/ARCHIVES/ARCHIVES.BAK")));

  ExpectRecoveryLine(C("VYR/BOOT/ALTF1MID.SCR"));
  for (const std::string& entry : ListTree(c_.path())) {
    EXPECT_EQ(entry.find("ZYXWVUTSRQPONMLKJIH"), std::string::npos) << entry;
  }
}

TEST_F(FirstRunTest, ASecondRunKeepsTheListsAndReplacesTheOriginalArchive) {
  ASSERT_EQ(Run(Environment()), 0);
  const std::string firstRecord = ReadFile(C("VYR/ARCHIVES/ARCHIVES.$$$")).value_or("");

  // The user edits the default list and leaves it writable.
  chmod(C("VYR/ARCHIVES/VYR.KEY").c_str(), 0644);
  testing::SetXattr(C("VYR/ARCHIVES/VYR.KEY"), "user.DOSATTRIB", "0x20");
  const std::string editedList =
      "; kept by the user\r\nKEYFILE:C:\\CONFIG.SYS\r\nKEYFILE:C:\\NOTES.TXT\r\n";
  WriteFile(C("VYR/ARCHIVES/VYR.KEY"), editedList);
  WriteFile(C("NOTES.TXT"), "notes\n");
  // Other archives' records stand around the original one.
  const std::string three = CatalogueRecord(3, "third");
  const std::string five = CatalogueRecord(5, "fifth");
  chmod(C("VYR/ARCHIVES/ARCHIVES.$$$").c_str(), 0644);
  WriteFile(C("VYR/ARCHIVES/ARCHIVES.$$$"), three + firstRecord + five);
  chmod(C("VYR/ARCHIVES/ARCHIVES.$$$").c_str(), 0444);
  // CONFIG.SYS and the desktop change; a desktop file goes away.
  chmod(C("CONFIG.SYS").c_str(), 0644);
  WriteFile(C("CONFIG.SYS"), "MEMORY=2048\r\n");
  WriteFile(C("Desktop/Project Alpha/plan.text"), "a shed by July\n");
  WriteFile(C("Desktop/new idea.txt"), "fresh\n");
  std::filesystem::remove(C("Desktop/Travel Photos/README"));

  ASSERT_EQ(Run(Environment()), 0);

  EXPECT_EQ(ReadFile(C("VYR/ARCHIVES/VYR.KEY")), editedList);
  EXPECT_EQ(AttributeWord(C("VYR/ARCHIVES/VYR.KEY")), 0x20u);
  EXPECT_FALSE(HasNoWriteBits(C("VYR/ARCHIVES/VYR.KEY")));

  const std::string catalogue = ReadFile(C("VYR/ARCHIVES/ARCHIVES.$$$")).value_or("");
  ASSERT_EQ(catalogue.size(), 3 * kRecord);
  EXPECT_EQ(catalogue.substr(0, kRecord), three);
  EXPECT_EQ(catalogue.substr(kRecord, kRecord), five);
  ExpectOriginalRecord(catalogue.substr(2 * kRecord), "C:\\Desktop");
  EXPECT_TRUE(AttributeWord(C("VYR/ARCHIVES/ARCHIVES.$$$")) & 0x01);

  // The earlier copies went; the new ones follow the edited list.
  EXPECT_EQ(ListDirectory(C("VYR/ARCHIVES/0X")),
            (std::vector<std::string>{"0", "1", "DESKTOP/", "KEYS.$$$"}));
  EXPECT_EQ(ReadFile(Archive("0")), "MEMORY=2048\r\n");
  EXPECT_EQ(ReadFile(Archive("1")), "notes\n");
  EXPECT_EQ(ReadFile(Archive("KEYS.$$$")).value_or("").size(), 2 + 2 * kEntry);
  EXPECT_EQ(ReadFile(C("VYR/BOOT/CONFIG.X")), "MEMORY=2048\r\n");
  EXPECT_TRUE(AttributeWord(C("VYR/BOOT/CONFIG.X")) & 0x01);

  // The earlier desktop copy went, read-only file included: the new one is the desktop as it
  // is now, without the file it lost.
  EXPECT_EQ(ReadFile(Archive("DESKTOP/Project Alpha/plan.text")), "a shed by July\n");
  EXPECT_EQ(ReadFile(Archive("DESKTOP/new idea.txt")), "fresh\n");
  EXPECT_FALSE(Exists(Archive("DESKTOP/Travel Photos/README")));
  EXPECT_EQ(ReadFile(Archive("DESKTOP/My Document.text")), "read-only\n");
  EXPECT_EQ(Snapshot(Archive("DESKTOP")), Snapshot(C("Desktop")));
  ExpectRecoveryLine(C("VYR/BOOT/ALTF1MID.SCR"));
}

TEST_F(FirstRunTest, ListsWithoutTheBootConfigSysArchiveTheKeyFilesAlone) {
  testing::MakeDirs(C("VYR/ARCHIVES"));
  // Not the same bytes as C:\CONFIG.SYS, though it names the same file.
  WriteFile(C("VYR/ARCHIVES/VYR.KEY"), "KEYFILE:C:\\STARTUP.CMD\r\nKEYFILE:c:\\config.sys\r\n");
  ASSERT_EQ(Run(Environment()), 0);
  EXPECT_EQ(ListDirectory(C("VYR/ARCHIVES/0X")), (std::vector<std::string>{"0", "1", "KEYS.$$$"}));
  EXPECT_FALSE(Exists(C("VYR/BOOT/CONFIG.X")));
  ExpectOriginalRecord(ReadFile(C("VYR/ARCHIVES/ARCHIVES.$$$")).value_or(""), "C:\\Desktop");
  ExpectRecoveryLine(C("VYR/BOOT/ALTF1MID.SCR"));
}

TEST_F(FirstRunTest, NoKeyFileListGivesAnEmptySnapshotAndStillARecord) {
  // A directory holds the default list's name: no list is read, and none can be created.
  testing::MakeDirs(C("VYR/ARCHIVES/VYR.KEY"));
  ASSERT_EQ(Run(Environment()), 0);
  EXPECT_EQ(ReadFile(Archive("KEYS.$$$")), std::string(2, '\0'));
  EXPECT_EQ(ListDirectory(C("VYR/ARCHIVES/0X")), std::vector<std::string>{"KEYS.$$$"});
  EXPECT_FALSE(Exists(C("VYR/BOOT/CONFIG.X")));
  ExpectOriginalRecord(ReadFile(C("VYR/ARCHIVES/ARCHIVES.$$$")).value_or(""), "C:\\Desktop");
}

TEST_F(FirstRunTest, WithoutAnActiveDesktopTheBootDrivesDesktopIsArchived) {
  std::filesystem::rename(C("Desktop"), C("DESKTOP"));
  ASSERT_EQ(Run({"VYR_DRIVE_C=" + c_.path(), "VYR_LIBPATH=" + modules_.path()}), 0);
  EXPECT_EQ(Snapshot(Archive("DESKTOP")), Snapshot(C("DESKTOP")));
  ExpectOriginalRecord(ReadFile(C("VYR/ARCHIVES/ARCHIVES.$$$")).value_or(""), "C:\\DESKTOP");
}

// A desktop that is to be copied and is not there is refused before the archive is begun:
// no key-file copy, no CONFIG.X, no desktop copy.
TEST_F(FirstRunTest, AMissingDesktopIsRefusedBeforeTheArchiveIsBegun) {
  std::filesystem::remove_all(C("Desktop"));
  ASSERT_EQ(Run({"VYR_DRIVE_C=" + c_.path(), "VYR_LIBPATH=" + modules_.path()}), 1);
  EXPECT_FALSE(Exists(C("VYR/BOOT/CONFIG.X")));
  EXPECT_FALSE(Exists(C("VYR/ARCHIVES/0X")));
  EXPECT_FALSE(Exists(C("VYR/ARCHIVES/0$")));
  EXPECT_FALSE(Exists(C("VYR/ARCHIVES/ARCHIVES.$$$")));
  EXPECT_FALSE(Exists(C("VYR/BOOT/ALTF1MID.SCR")));
}

TEST_F(FirstRunTest, TheBootDriveComesFromTheHostAndFallsBackToC) {
  // A boot drive the host cannot tell: every path is built on C:.
  ASSERT_EQ(Run(Environment({"VYR_BOOT_DRIVE=??"})), 0);
  EXPECT_TRUE(Exists(C("VYR/ARCHIVES/ARCHIVES.$$$")));

  testing::TempDir d;
  testing::MakeDirs(d / "DESKTOP");
  ASSERT_EQ(Run({"VYR_DRIVE_D=" + d.path(), "VYR_BOOT_DRIVE=d", "VYR_LIBPATH=" + modules_.path()}),
            1);  // D:\CONFIG.SYS is listed but missing, so the archive fails after the snapshot
  EXPECT_EQ(ReadFile(d / "VYR/ARCHIVES/VYR.KEY"), DefaultList('D'));
  EXPECT_EQ(ReadFile(d / "VYR/BOOT/ARCHBASE.$$$").value_or("").substr(6, 16),
            std::string("D:\\VYR\\ARCHIVES\0", 16));
}

}  // namespace
}  // namespace vyr::e2e
