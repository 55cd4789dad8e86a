// Copies between drives of different naming kinds: long names become 8.3 names with the long
// name recorded, and recorded long names come back the other way. Also the layouts at the
// edges: double-byte names whose second byte is `\`, a key file that is a directory, and
// recorded long names that end in a lone lead byte.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/e2e/e2e_support.h"
#include "tests/support/test_support.h"

namespace vyr::e2e {
namespace {

using testing::Exists;
using testing::GetXattr;
using testing::ListTree;
using testing::MakeDirs;
using testing::ReadFile;
using testing::SetXattr;
using testing::TempDir;
using testing::WriteFile;

constexpr const char* kLongName = "user..LONGNAME";

void WriteBootFiles(const TempDir& c) {
  WriteFile(c / "CONFIG.SYS", "MEMORY=AUTO\r\n");
  MakeDirs(c / "VYR");
  WriteFile(c / "VYR/VYR.INI", "[Desktop]\r\n");
}

std::string ExitAndOutput(const std::vector<std::string>& env) {
  const ToolRun run = RunTool(env);
  return std::to_string(run.exitCode) + run.output;
}

void ExpectNoProbeFile(const TempDir& drive) {
  for (const std::string& entry : ListTree(drive.path())) {
    EXPECT_EQ(entry.find("ZYXWVUTSRQPONMLKJIH"), std::string::npos) << entry;
  }
}

TEST(CrossVolumeTest, ALongNameDesktopIsArchivedOnAnEightThreeBootDriveUnderMappedNames) {
  TempDir c;
  TempDir d;
  WriteBootFiles(c);
  MakeDirs(d / "My Desktop/Travel Photos");
  MakeDirs(d / "My Desktop/Project Alpha");
  MakeDirs(d / "My Desktop/Project Beta");
  MakeDirs(d / "My Desktop/DATA");
  WriteFile(d / "My Desktop/Travel Photos/a photo.jpeg", "jpeg");
  WriteFile(d / "My Desktop/My Document.text", "text");
  WriteFile(d / "My Desktop/DATA/NOTES.TXT", "notes");
  WriteFile(d / "My Desktop/Project Beta/plan.txt", "beta plan");

  ASSERT_EQ(ExitAndOutput({"VYR_DRIVE_C=" + c.path(), "VYR_DRIVE_C_OPTIONS=shortnames",
                           "VYR_DRIVE_D=" + d.path(), "VYR_DESKTOP=D:\\My Desktop"}),
            "0");

  const std::string desktop = c / "VYR/ARCHIVES/0X/DESKTOP";
  EXPECT_EQ(ListTree(desktop),
            (std::vector<std::string>{"DATA/", "DATA/NOTES.TXT", "My_Docum.tex", "Project_.1/",
                                      "Project_.1/plan.txt", "Project_/", "Travel_P/",
                                      "Travel_P/a_photo.jpe"}));
  const struct {
    const char* copy;
    const char* longName;
  } mapped[] = {{"Travel_P", "Travel Photos"},
                {"Travel_P/a_photo.jpe", "a photo.jpeg"},
                {"My_Docum.tex", "My Document.text"},
                {"Project_", "Project Alpha"},
                {"Project_.1", "Project Beta"}};
  for (const auto& m : mapped) {
    EXPECT_EQ(GetXattr(desktop + "/" + m.copy, kLongName), LongNameValue(m.longName)) << m.copy;
  }
  EXPECT_FALSE(GetXattr(desktop + "/DATA", kLongName).has_value());
  EXPECT_FALSE(GetXattr(desktop, kLongName).has_value());
  EXPECT_EQ(ReadFile(desktop + "/Project_.1/plan.txt"), "beta plan");
  const std::string record = ReadFile(c / "VYR/ARCHIVES/ARCHIVES.$$$").value_or("");
  ASSERT_EQ(record.size(), 614u);
  EXPECT_EQ(record.substr(358, 256), Padded("D:\\My Desktop", 256));
  ExpectNoProbeFile(c);
  ExpectNoProbeFile(d);
}

TEST(CrossVolumeTest, AnEightThreeDesktopGetsItsLongNamesBackButTheCopyStaysDesktop) {
  TempDir c;
  TempDir d;
  WriteBootFiles(c);
  MakeDirs(d / "DESKTOP/TRAVEL_P");
  MakeDirs(d / "DESKTOP/OLDNOTES");
  WriteFile(d / "DESKTOP/TRAVEL_P/INDEX.TXT", "index");
  WriteFile(d / "DESKTOP/MY_DOCUM.TEX", "text");
  WriteFile(d / "DESKTOP/NOTES.TXT", "notes");
  SetXattr(d / "DESKTOP", kLongName, LongNameValue("Team Desktop"));
  SetXattr(d / "DESKTOP/TRAVEL_P", kLongName, LongNameValue("Travel Photos"));
  SetXattr(d / "DESKTOP/OLDNOTES", kLongName, LongNameValue("Notes: old"));
  SetXattr(d / "DESKTOP/MY_DOCUM.TEX", kLongName, LongNameValue("My Document.text"));
  // A user profile on D: whose recorded long name is the index's own name.
  WriteFile(d / "USER.INI", "[user]\r\n");
  SetXattr(d / "USER.INI", kLongName, LongNameValue("KEYS.$$$"));

  ASSERT_EQ(ExitAndOutput({"VYR_DRIVE_C=" + c.path(), "VYR_DRIVE_D=" + d.path(),
                           "VYR_DRIVE_D_OPTIONS=shortnames", "VYR_DESKTOP=D:\\DESKTOP",
                           "USER_INI=D:\\USER.INI"}),
            "0");

  const std::string archive = c / "VYR/ARCHIVES/0X";
  EXPECT_FALSE(Exists(archive + "/Team Desktop"));
  EXPECT_EQ(ListTree(archive + "/DESKTOP"),
            (std::vector<std::string>{"My Document.text", "NOTES.TXT", "Notes! old/",
                                      "Travel Photos/", "Travel Photos/INDEX.TXT"}));
  EXPECT_EQ(ReadFile(archive + "/DESKTOP/Travel Photos/INDEX.TXT"), "index");

  // The profile's copy lies under its hexadecimal name; the index is whole.
  EXPECT_EQ(ReadFile(archive + "/0"), "[user]\r\n");
  const std::string index = ReadFile(archive + "/KEYS.$$$").value_or("");
  ASSERT_EQ(index.size(), 2 + 6 * 525u);
  EXPECT_EQ(index.substr(2 + 5, 13), std::string("D:\\USER.INI\0\0", 13));
  EXPECT_EQ(index.substr(2 + 265, 21), std::string("C:\\VYR\\ARCHIVES\\0X\\0\0", 21));
  ExpectNoProbeFile(c);
  ExpectNoProbeFile(d);
}

// Code page 932 names as Linux shows them (UTF-8): each ends in byte 0x5C in the code page.
const std::string kHyo = "\xE8\xA1\xA8";  // 0x95 0x5C
const std::string kSo = "\xE3\x82\xBD";   // 0x83 0x5C

// The store's one key-file list on boot drive `c`.
void WriteKeyList(const TempDir& c, const std::string& text) {
  MakeDirs(c / "VYR/ARCHIVES");
  WriteFile(c / "VYR/ARCHIVES/VYR.KEY", text);
}

// The environment of a run with boot drive C and drive D, `shortDrive` taking only 8.3 names,
// under code page 932.
std::vector<std::string> Drives932(const TempDir& c, const TempDir& d, char shortDrive,
                                   const std::vector<std::string>& extra = {}) {
  std::vector<std::string> env = {"VYR_DRIVE_C=" + c.path(), "VYR_DRIVE_D=" + d.path(),
                                  std::string("VYR_DRIVE_") + shortDrive + "_OPTIONS=shortnames",
                                  "VYR_CODEPAGE=932"};
  env.insert(env.end(), extra.begin(), extra.end());
  return env;
}

// A directory whose name ends in the byte of `\` is one name in both directions: its contents
// are archived inside it, and nothing is made of its name twice.
TEST(CrossVolumeTest, DoubleByteNamesEndingInTheSeparatorByteKeepTheirContents) {
  for (const char shortDrive : {'C', 'D'}) {
    SCOPED_TRACE(std::string("8.3 drive ") + shortDrive);
    TempDir c;
    TempDir d;
    WriteBootFiles(c);
    MakeDirs(d / (kHyo + "/" + kSo));
    WriteFile(d / (kHyo + "/A.TXT"), "a");
    WriteFile(d / (kHyo + "/" + kSo + "/X.TXT"), "x");

    ASSERT_EQ(ExitAndOutput(Drives932(c, d, shortDrive, {"VYR_DESKTOP=D:\\" + kHyo})), "0");
    const std::string desktop = c / "VYR/ARCHIVES/0X/DESKTOP";
    EXPECT_EQ(ListTree(desktop), (std::vector<std::string>{"A.TXT", kSo + "/", kSo + "/X.TXT"}));
    EXPECT_EQ(ReadFile(desktop + "/" + kSo + "/X.TXT"), "x");
  }
}

// A key file that is a directory goes through the mapped copy like the desktop; its top
// directory keeps the hexadecimal name the index records.
TEST(CrossVolumeTest, AKeyDirectoryAcrossNamingKindsIsMappedUnderItsHexadecimalName) {
  {
    SCOPED_TRACE("long names to 8.3");
    TempDir c;
    TempDir d;
    WriteBootFiles(c);
    WriteKeyList(c, "KEYFILE:D:\\Key Dir\r\n");
    MakeDirs(d / "Key Dir");
    WriteFile(d / "Key Dir/Long Key File.txt", "key");

    ASSERT_EQ(ExitAndOutput(Drives932(c, d, 'C')), "0");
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
    WriteKeyList(c, "KEYFILE:D:\\KEYDIR\r\n");
    MakeDirs(d / "KEYDIR/INNER");
    WriteFile(d / "KEYDIR/LONGKEY.TXT", "key");
    SetXattr(d / "KEYDIR", kLongName, LongNameValue("Key Dir"));
    SetXattr(d / "KEYDIR/INNER", kLongName, LongNameValue("Inner Folder"));
    SetXattr(d / "KEYDIR/LONGKEY.TXT", kLongName, LongNameValue("Long Key File.txt"));

    ASSERT_EQ(ExitAndOutput(Drives932(c, d, 'D')), "0");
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
TEST(CrossVolumeTest, RecordedLongNamesEndingInALoneLeadByteAreNotUsed) {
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

  ASSERT_EQ(ExitAndOutput(Drives932(c, d, 'D', {"VYR_DESKTOP=D:\\DESKTOP"})), "0");
  const std::string desktop = c / "VYR/ARCHIVES/0X/DESKTOP";
  EXPECT_EQ(ListTree(desktop), (std::vector<std::string>{"Document.text", "FILE.TXT", "SUB/",
                                                         "SUB/IN.TXT"}));
  EXPECT_EQ(ReadFile(desktop + "/FILE.TXT"), "file");
  EXPECT_EQ(ReadFile(desktop + "/SUB/IN.TXT"), "in");
}

}  // namespace
}  // namespace vyr::e2e
