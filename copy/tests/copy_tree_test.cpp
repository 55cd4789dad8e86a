// Mapped copies of whole trees, in both directions.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "copy/copy_engine.h"
#include "copy/tests/copy_fixture.h"

namespace vyr {
namespace {

using copytest::CopyTest;
using testing::GetXattr;
using testing::MakeDirs;
using testing::ReadFile;
using testing::SetXattr;
using testing::WriteFile;

// One source tree serves several tests, and kShortDesktop is both the exact result of a full copy
// to D: and the list of names that an interrupted one may leave. A change to MakeDesktop has to be
// carried into it, and into the listing and the count of the round trip.
class MappedTreeCopyTest : public CopyTest {
 protected:
  // A desktop with long names, 8.3 names, colliding names, protected entries, attributes.
  void MakeDesktop() {
    MakeDirs(OnC("Desk/Empty Folder"));
    // `Project Alpha` and `Project Beta` agree in their first eight characters, the space
    // included, so both map to `Project_`.
    MakeDirs(OnC("Desk/Project Alpha"));
    MakeDirs(OnC("Desk/Project Beta/Inner Dir"));
    MakeDirs(OnC("Desk/SYSDIR"));
    WriteFile(OnC("Desk/Annual Report 1.doc"), "one");
    WriteFile(OnC("Desk/Annual Report 2.doc"), "two");
    WriteFile(OnC("Desk/CONFIG.SYS"), "config");
    WriteFile(OnC("Desk/Hidden.txt"), "hidden");
    WriteFile(OnC("Desk/RO.TXT"), "read-only");
    WriteFile(OnC("Desk/Project Alpha/a.txt"), "a");
    WriteFile(OnC("Desk/Project Beta/b.txt"), "b");
    WriteFile(OnC("Desk/Project Beta/Inner Dir/deep.txt"), "deep");
    WriteFile(OnC("Desk/SYSDIR/s.txt"), "s");
    // Attributes are set after the files are written, so that the protected entries already have
    // their contents.
    SetAttributes("C:\\Desk\\Hidden.txt", kAttrHidden | kAttrArchived);
    SetAttributes("C:\\Desk\\RO.TXT", kAttrReadOnly);
    SetAttributes("C:\\Desk\\SYSDIR", kAttrSystem);
    // Attributes other than `.LONGNAME`, one on a file and one on a directory, to show that the
    // copy carries these along too.
    SetXattr(OnC("Desk/CONFIG.SYS"), "user.NOTE", "file attribute");
    SetXattr(OnC("Desk/Project Beta"), "user.NOTE", "directory attribute");
  }
  // In the order ListTree gives, where `.` sorts before `/` and so `Project_.1/` stands ahead of
  // `Project_/`. A number replaces the extension, as in `Annual_R.1`; `Project_` has no dot, so
  // one is added in front of the digit.
  const std::vector<std::string> kShortDesktop{
      "DESKTOP/",
      "DESKTOP/Annual_R.1",
      "DESKTOP/Annual_R.doc",
      "DESKTOP/CONFIG.SYS",
      "DESKTOP/Empty_Fo/",
      "DESKTOP/Hidden.txt",
      "DESKTOP/Project_.1/",
      "DESKTOP/Project_.1/Inner_Di/",
      "DESKTOP/Project_.1/Inner_Di/deep.txt",
      "DESKTOP/Project_.1/b.txt",
      "DESKTOP/Project_/",
      "DESKTOP/Project_/a.txt",
      "DESKTOP/RO.TXT",
      "DESKTOP/SYSDIR/",
      "DESKTOP/SYSDIR/s.txt",
  };
};

TEST_F(MappedTreeCopyTest, LongToShortMapsEveryNameAndCarriesAttributes) {
  MakeDesktop();
  ASSERT_EQ(CopyEntry(*host, "C:\\Desk", "D:\\", "DESKTOP", nullptr, 1), 1u);
  EXPECT_EQ(TreeOfD(), kShortDesktop);
  // Both reports map to one 8.3 name: the later one found takes the first free numbered name.
  EXPECT_EQ(ReadFile(OnD("DESKTOP/Annual_R.doc")), "one");
  EXPECT_EQ(RecordedLongName(OnD("DESKTOP/Annual_R.doc")), "Annual Report 1.doc");
  EXPECT_EQ(ReadFile(OnD("DESKTOP/Annual_R.1")), "two");
  // The number has pushed out the `doc` extension, so the record is the only place that still
  // holds the full name. Restoring depends on it.
  EXPECT_EQ(RecordedLongName(OnD("DESKTOP/Annual_R.1")), "Annual Report 2.doc");
  EXPECT_EQ(RecordedLongName(OnD("DESKTOP/Project_")), "Project Alpha");
  EXPECT_EQ(RecordedLongName(OnD("DESKTOP/Project_.1")), "Project Beta");
  EXPECT_EQ(RecordedLongName(OnD("DESKTOP/Project_.1/Inner_Di")), "Inner Dir");
  EXPECT_EQ(RecordedLongName(OnD("DESKTOP/Empty_Fo")), "Empty Folder");
  EXPECT_EQ(RecordedLongName(OnD("DESKTOP/CONFIG.SYS")), "<none>");
  // The top directory was given a name that already fits 8.3, so it has no record; the source's
  // own name, `Desk`, is not kept either.
  EXPECT_EQ(RecordedLongName(OnD("DESKTOP")), "<none>");
  EXPECT_EQ(Attributes("D:\\DESKTOP\\Hidden.txt"), kAttrHidden | kAttrArchived);
  EXPECT_EQ(Attributes("D:\\DESKTOP\\RO.TXT"), kAttrReadOnly);
  // Each directory takes its source's word once its contents are in; the rest keep the
  // directory bit alone, as their sources have.
  EXPECT_EQ(Attributes("D:\\DESKTOP\\SYSDIR"), kAttrDirectory | kAttrSystem);
  EXPECT_EQ(Attributes("D:\\DESKTOP\\Project_.1"), kAttrDirectory);
  EXPECT_EQ(GetXattr(OnD("DESKTOP/CONFIG.SYS"), "user.NOTE"), "file attribute");
  EXPECT_EQ(GetXattr(OnD("DESKTOP/Project_.1"), "user.NOTE"), "directory attribute");
}

// The copy on D: is the input of the second copy, so this also checks that the records written by
// one direction can be read by the other.
TEST_F(MappedTreeCopyTest, ShortToLongGivesTheLongNamesBack) {
  MakeDesktop();
  ASSERT_EQ(CopyEntry(*host, "C:\\Desk", "D:\\", "DESKTOP", nullptr, 1), 1u);
  // DESKTOP has no recorded name, so the top directory takes the given `Back` even though the last
  // argument is 1.
  ASSERT_EQ(CopyEntry(*host, "D:\\DESKTOP", "C:\\", "Back", nullptr, 1), 1u);
  EXPECT_EQ(TreeOfC("Back"), (std::vector<std::string>{
                                 "Annual Report 1.doc", "Annual Report 2.doc", "CONFIG.SYS", "Empty Folder/", "Hidden.txt",
                                 "Project Alpha/", "Project Alpha/a.txt", "Project Beta/",
                                 "Project Beta/Inner Dir/", "Project Beta/Inner Dir/deep.txt",
                                 "Project Beta/b.txt", "RO.TXT", "SYSDIR/", "SYSDIR/s.txt"}));
  EXPECT_EQ(ReadFile(OnC("Back/Project Beta/Inner Dir/deep.txt")), "deep");
  EXPECT_EQ(Attributes("C:\\Back\\RO.TXT"), kAttrReadOnly);
  EXPECT_EQ(Attributes("C:\\Back\\SYSDIR"), kAttrDirectory | kAttrSystem);
  // A second run over the first one's copy merges into it and replaces the read-only file. (A
  // hidden or system directory in the way stops a mapped copy: SYSDIR is made plain first.)
  SetAttributes("C:\\Back\\SYSDIR", kAttrDirectory);
  EXPECT_EQ(CopyEntry(*host, "D:\\DESKTOP", "C:\\", "Back", nullptr, 1), 1u);
  // Still 14 entries: on the way to long names an entry that already exists is merged into or
  // replaced, and no numbered name is made beside it.
  EXPECT_EQ(TreeOfC("Back").size(), 14u);
}

TEST_F(MappedTreeCopyTest, TheTopDirectoryTakesItsRecordedNameOnlyWhenRestoring) {
  MakeDirs(OnC("Travel Photos"));
  WriteFile(OnC("Travel Photos/Beach Day.jpeg"), "sand");
  ASSERT_EQ(CopyEntry(*host, "C:\\Travel Photos", "D:\\", "Travel Photos", nullptr, 1), 1u);
  // The same copy again finds `Travel_P` taken and makes `Travel_P.1` next to it. Going to 8.3
  // names, an existing top directory may belong to another long name, so it is not merged into.
  ASSERT_EQ(CopyEntry(*host, "C:\\Travel Photos", "D:\\", "Travel Photos", nullptr, 1), 1u);
  EXPECT_EQ(TreeOfD(), (std::vector<std::string>{"Travel_P.1/", "Travel_P.1/Beach_Da.jpe",
                                                 "Travel_P/", "Travel_P/Beach_Da.jpe"}));
  EXPECT_EQ(RecordedLongName(OnD("Travel_P.1")), "Travel Photos");

  MakeDirs(OnC("Out"));
  // With 1 as the last argument the top directory takes its recorded name, and with 0, in the next
  // call, the given one. The file inside gets its recorded name either way.
  ASSERT_EQ(CopyEntry(*host, "D:\\Travel_P.1", "C:\\Out", "GIVEN", nullptr, 1), 1u);
  ASSERT_EQ(CopyEntry(*host, "D:\\Travel_P", "C:\\Out", "GIVEN", nullptr, 0), 1u);
  EXPECT_EQ(TreeOfC("Out"),
            (std::vector<std::string>{"GIVEN/", "GIVEN/Beach Day.jpeg", "Travel Photos/",
                                      "Travel Photos/Beach Day.jpeg"}));
}

TEST_F(MappedTreeCopyTest, RestoredDirectoryNamesAreCleanedAndKeptInside) {
  MakeDirs(OnD("TOP/NOTES"));
  MakeDirs(OnD("TOP/UP"));
  MakeDirs(OnD("TOP/DOTS"));
  WriteFile(OnD("TOP/NOTES/A.TXT"), "a");
  WriteFile(OnD("TOP/UP/B.TXT"), "b");
  WriteFile(OnD("TOP/DOTS/C.TXT"), "c");
  SetXattr(OnD("TOP/NOTES"), copytest::kLongNameXattr, copytest::LongNameValue("Notes: old"));
  // Each `\` becomes `!`, which turns the path into the single name `..!..!Up`. A file's record
  // with a `\` in it is not cleaned like this but gives way to the given name.
  SetXattr(OnD("TOP/UP"), copytest::kLongNameXattr, copytest::LongNameValue("..\\..\\Up"));
  // Cleaning finds no character to replace here, but a name made only of dots is still no plain
  // name, so the directory keeps its 8.3 name DOTS.
  SetXattr(OnD("TOP/DOTS"), copytest::kLongNameXattr, copytest::LongNameValue("..."));
  MakeDirs(OnC("Out"));
  ASSERT_EQ(CopyEntry(*host, "D:\\TOP", "C:\\Out", "Top", nullptr, 1), 1u);
  // All of C: is listed, not just Out, so a directory made outside the target would show up.
  EXPECT_EQ(TreeOfC(),
            (std::vector<std::string>{
                "Out/", "Out/Top/", "Out/Top/..!..!Up/", "Out/Top/..!..!Up/B.TXT", "Out/Top/DOTS/",
                "Out/Top/DOTS/C.TXT", "Out/Top/Notes! old/", "Out/Top/Notes! old/A.TXT"}));
}

TEST_F(MappedTreeCopyTest, EmptyAndTrailingSeparatorSources) {
  MakeDirs(OnC("Empty Folder"));
  // The walk finds no entry at all, which must not count as a failure: the result is 1 and an
  // empty directory.
  EXPECT_EQ(CopyEntry(*host, "C:\\Empty Folder", "D:\\", "EMPTY", nullptr, 1), 1u);
  // A trailing `\` marks a directory without asking the host: a hidden one is walked too.
  MakeDirs(OnC("Secret Stuff"));
  WriteFile(OnC("Secret Stuff/Plans For Later.txt"), "plans");
  SetAttributes("C:\\Secret Stuff", kAttrHidden);
  EXPECT_EQ(CopyEntry(*host, "C:\\Secret Stuff\\", "D:\\", "SECRET", nullptr, 1), 1u);
  EXPECT_EQ(TreeOfD(), (std::vector<std::string>{"EMPTY/", "SECRET/", "SECRET/Plans_Fo.txt"}));
}

// A copy whose path takes all 259 characters is still a path: the separator that the target
// directory already ends in is not counted twice.
TEST_F(MappedTreeCopyTest, ADirectoryCopyOfExactlyTheLongestPathSucceeds) {
  // `C:\`, 200 characters and the closing `\` make 204, and the 55 of the name bring the path to
  // 259. One more separator would make it 260 and fail the copy. SRC stays empty, because a path
  // below the copy would pass the limit.
  const std::string parent(200, 'P');
  const std::string name(55, 'N');
  MakeDirs(OnC(parent));
  MakeDirs(OnD("SRC"));
  const std::string target = "C:\\" + parent + "\\";
  ASSERT_EQ(target.size() + name.size(), 259u);
  EXPECT_EQ(CopyEntry(*host, "D:\\SRC", target.c_str(), name.c_str(), nullptr, 1), 1u);
  EXPECT_EQ(TreeOfC(parent), (std::vector<std::string>{name + "/"}));
}

TEST_F(MappedTreeCopyTest, AFileThatCannotBeCopiedIsPassedOver) {
  MakeDesktop();
  // The name already fits 8.3, so it is spelled alike in the source and the target path, and the
  // failures set below match on either.
  WriteFile(OnC("Desk/Project Alpha/Secret.txt"), "unreadable");
  // Copied on the caller's thread or handed out to the copy threads, it is refused.
  fault.FailOperation(Operation::kHostCopy, status::kAccessDenied, 0, "Secret.txt");
  fault.FailOperation(Operation::kHostCopyLater, status::kAccessDenied, 0, "Secret.txt");
  EXPECT_EQ(CopyEntry(fault, "C:\\Desk", "D:\\", "DESKTOP", nullptr, 1), 1u);
  // Secret.txt does not appear in kShortDesktop. Equality therefore shows both that it was left
  // out and that every other entry still arrived, while the copy as a whole reported success.
  EXPECT_EQ(TreeOfD(), kShortDesktop);
}

// The walk takes files and directories mixed, in name order without regard to case: `a.txt`,
// `BADDIR`, `z.txt`. The failure at BADDIR ends the walk of `Mid Dir` before `z.txt` and that of
// `Walk` before `Z after.txt`. What was copied earlier stays, and the result is 0.
TEST_F(MappedTreeCopyTest, ASubdirectoryThatCannotBeCreatedEndsTheWalkAboveIt) {
  MakeDirs(OnC("Walk/Mid Dir/BADDIR"));
  WriteFile(OnC("Walk/A file.txt"), "1");
  WriteFile(OnC("Walk/Mid Dir/a.txt"), "2");
  WriteFile(OnC("Walk/Mid Dir/BADDIR/x.txt"), "3");
  WriteFile(OnC("Walk/Mid Dir/z.txt"), "4");
  WriteFile(OnC("Walk/Z after.txt"), "5");
  fault.FailOperation(Operation::kHostCreateDir, status::kAccessDenied, 0, "BADDIR");
  EXPECT_EQ(CopyEntry(fault, "C:\\Walk", "D:\\", "WALK", nullptr, 1), 0u);
  EXPECT_EQ(TreeOfD(), (std::vector<std::string>{"WALK/", "WALK/A_file.txt", "WALK/Mid_Dir/",
                                                 "WALK/Mid_Dir/a.txt"}));
}

TEST_F(MappedTreeCopyTest, MemoryShortageAtAnyPointLeavesOnlyWhatAFullCopyWouldHave) {
  MakeDesktop();
  // A full run without failures, made only to learn how many allocations there are. It writes to
  // the fixture's D:, which the runs below do not use.
  ASSERT_EQ(CopyEntry(fault, "C:\\Desk", "D:\\", "DESKTOP", nullptr, 1), 1u);
  const std::uint64_t allocations = fault.allocCalls();
  ASSERT_GT(allocations, 0u);
  // FailAllocAt counts from 1. The first two rounds hit the probes, where a refused block makes
  // SupportsLongNames answer 0, so the choice between a plain and a mapped copy is tested under
  // shortage as well.
  for (std::uint64_t n = 1; n <= allocations; ++n) {
    testing::TempDir target;
    // Each round gets an empty target, so that names left by one failure cannot collide with the
    // next copy and bring out further numbered names.
    auto h = testing::MakeHost({"VYR_DRIVE_C=" + longDrive.path(), "VYR_DRIVE_D=" + target.path(),
                                "VYR_DRIVE_D_OPTIONS=shortnames"});
    FaultHost shortOfMemory(*h);
    shortOfMemory.FailAllocAt(n);
    // The result is ignored on purpose: what matters is what is left on the target, whether or not
    // the copy counts as failed.
    CopyEntry(shortOfMemory, "C:\\Desk", "D:\\", "DESKTOP", nullptr, 1);
    // Entries may be missing, but none may carry a name that a full copy would not give, such as a
    // number used without need. Only names are compared here, not contents or records.
    for (const std::string& entry : testing::ListTree(target.path())) {
      EXPECT_TRUE(std::find(kShortDesktop.begin(), kShortDesktop.end(), entry) !=
                  kShortDesktop.end())
          << "allocation " << n << ": " << entry;
    }
  }
}

}  // namespace
}  // namespace vyr
