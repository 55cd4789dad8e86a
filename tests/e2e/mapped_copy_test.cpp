// Mapped copies between drives of different naming kinds on layouts that catch the edges:
// double-byte names whose second byte is `\`, a key file that is a directory, and recorded long
// names that end in a lone lead byte.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/e2e/e2e_support.h"
#include "tests/support/test_support.h"

namespace vyr::e2e {
namespace {

using testing::GetXattr;
using testing::ListTree;
using testing::MakeDirs;
using testing::ReadFile;
using testing::SetXattr;
using testing::TempDir;
using testing::WriteFile;

constexpr const char* kLongName = "user..LONGNAME";
// Code page 932 names as Linux shows them (UTF-8): each ends in byte 0x5C in the code page.
const std::string kHyo = "\xE8\xA1\xA8";  // 0x95 0x5C
const std::string kSo = "\xE3\x82\xBD";   // 0x83 0x5C

void WriteBootFiles(const TempDir& c) {
  WriteFile(c / "CONFIG.SYS", "MEMORY=AUTO\r\n");
  MakeDirs(c / "VYR");
  WriteFile(c / "VYR/VYR.INI", "[Desktop]\r\n");
}

// A run with boot drive C and drive D, `shortDrive` taking only 8.3 names, under code page 932.
int RunOn(const TempDir& c, const TempDir& d, char shortDrive,
          const std::vector<std::string>& extra) {
  std::vector<std::string> env = {"VYR_DRIVE_C=" + c.path(), "VYR_DRIVE_D=" + d.path(),
                                  std::string("VYR_DRIVE_") + shortDrive + "_OPTIONS=shortnames",
                                  "VYR_CODEPAGE=932"};
  env.insert(env.end(), extra.begin(), extra.end());
  const ToolRun run = RunTool(env);
  EXPECT_EQ(run.output, "");
  return run.exitCode;
}

// A directory whose name ends in the byte of `\` is one name in both directions: its contents
// are archived inside it, and nothing is made of its name twice.
TEST(MappedCopyTest, DoubleByteNamesEndingInTheSeparatorByteKeepTheirContents) {
  for (const char shortDrive : {'C', 'D'}) {
    SCOPED_TRACE(std::string("8.3 drive ") + shortDrive);
    TempDir c;
    TempDir d;
    WriteBootFiles(c);
    MakeDirs(d / (kHyo + "/" + kSo));
    WriteFile(d / (kHyo + "/A.TXT"), "a");
    WriteFile(d / (kHyo + "/" + kSo + "/X.TXT"), "x");

    ASSERT_EQ(RunOn(c, d, shortDrive, {"VYR_DESKTOP=D:\\" + kHyo}), 0);
    const std::string desktop = c / "VYR/ARCHIVES/0X/DESKTOP";
    EXPECT_EQ(ListTree(desktop), (std::vector<std::string>{"A.TXT", kSo + "/", kSo + "/X.TXT"}));
    EXPECT_EQ(ReadFile(desktop + "/" + kSo + "/X.TXT"), "x");
  }
}

// A key file that is a directory goes through the mapped copy like the desktop; its top
// directory keeps the hexadecimal name the index records.
TEST(MappedCopyTest, AKeyDirectoryAcrossNamingKindsIsMappedUnderItsHexadecimalName) {
  {
    SCOPED_TRACE("long names to 8.3");
    TempDir c;
    TempDir d;
    WriteBootFiles(c);
    MakeDirs(c / "VYR/ARCHIVES");
    WriteFile(c / "VYR/ARCHIVES/VYR.KEY", "KEYFILE:D:\\Key Dir\r\n");
    MakeDirs(d / "Key Dir");
    WriteFile(d / "Key Dir/Long Key File.txt", "key");

    ASSERT_EQ(RunOn(c, d, 'C', {}), 0);
    const std::string archive = c / "VYR/ARCHIVES/0X";
    EXPECT_EQ(ListTree(archive),
              (std::vector<std::string>{"0/", "0/Long_Key.txt", "KEYS.$$$"}));
    EXPECT_EQ(ReadFile(archive + "/0/Long_Key.txt"), "key");
    EXPECT_EQ(GetXattr(archive + "/0/Long_Key.txt", kLongName),
              LongNameValue("Long Key File.txt"));
    EXPECT_EQ(ReadFile(archive + "/KEYS.$$$"),
              std::string("\x01\x00", 2) +
                  KeyIndexEntry(0x10, "D:\\Key Dir", "C:\\VYR\\ARCHIVES\\0X\\0"));
    EXPECT_EQ(AttributeWord(archive + "/0"), 0x11u);
  }
  {
    SCOPED_TRACE("8.3 to long names");
    TempDir c;
    TempDir d;
    WriteBootFiles(c);
    MakeDirs(c / "VYR/ARCHIVES");
    WriteFile(c / "VYR/ARCHIVES/VYR.KEY", "KEYFILE:D:\\KEYDIR\r\n");
    MakeDirs(d / "KEYDIR/INNER");
    WriteFile(d / "KEYDIR/LONGKEY.TXT", "key");
    SetXattr(d / "KEYDIR", kLongName, LongNameValue("Key Dir"));
    SetXattr(d / "KEYDIR/INNER", kLongName, LongNameValue("Inner Folder"));
    SetXattr(d / "KEYDIR/LONGKEY.TXT", kLongName, LongNameValue("Long Key File.txt"));

    ASSERT_EQ(RunOn(c, d, 'D', {}), 0);
    const std::string archive = c / "VYR/ARCHIVES/0X";
    EXPECT_EQ(ListTree(archive), (std::vector<std::string>{"0/", "0/Inner Folder/",
                                                           "0/Long Key File.txt", "KEYS.$$$"}));
    EXPECT_EQ(ReadFile(archive + "/0/Long Key File.txt"), "key");
    EXPECT_EQ(ReadFile(archive + "/KEYS.$$$"),
              std::string("\x01\x00", 2) +
                  KeyIndexEntry(0x10, "D:\\KEYDIR", "C:\\VYR\\ARCHIVES\\0X\\0"));
  }
}

// A recorded long name ending in a lead byte would take the `\` joined behind it as its second
// byte: the given name is used instead, for files and directories alike.
TEST(MappedCopyTest, RecordedLongNamesEndingInALoneLeadByteAreNotUsed) {
  TempDir c;
  TempDir d;
  WriteBootFiles(c);
  MakeDirs(d / "DESKTOP/SUB");
  WriteFile(d / "DESKTOP/FILE.TXT", "file");
  WriteFile(d / "DESKTOP/SUB/IN.TXT", "in");
  WriteFile(d / "DESKTOP/DOC.TXT", "doc");
  SetXattr(d / "DESKTOP/FILE.TXT", kLongName, LongNameValue("Note\x95"));
  SetXattr(d / "DESKTOP/SUB", kLongName, LongNameValue("Dir\x95"));
  SetXattr(d / "DESKTOP/DOC.TXT", kLongName, LongNameValue("Document.text"));

  ASSERT_EQ(RunOn(c, d, 'D', {"VYR_DESKTOP=D:\\DESKTOP"}), 0);
  const std::string desktop = c / "VYR/ARCHIVES/0X/DESKTOP";
  EXPECT_EQ(ListTree(desktop), (std::vector<std::string>{"Document.text", "FILE.TXT", "SUB/",
                                                         "SUB/IN.TXT"}));
  EXPECT_EQ(ReadFile(desktop + "/FILE.TXT"), "file");
  EXPECT_EQ(ReadFile(desktop + "/SUB/IN.TXT"), "in");
}

}  // namespace
}  // namespace vyr::e2e
