// A desktop on another drive of the other naming kind: long names become 8.3 names with the
// long name recorded, and recorded long names come back the other way.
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

}  // namespace
}  // namespace vyr::e2e
