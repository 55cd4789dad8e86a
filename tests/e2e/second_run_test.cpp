// A later run on a boot drive that holds an earlier original archive: the earlier desktop copy
// goes whole, protected entries included, so the archive is the desktop as it is now, and an
// 8.3 boot drive gives every run the names of the first. Only a directory holding entries no
// drive shows stays, and the trace says so.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/e2e/boot_drive_fixture.h"

namespace vyr::e2e {
namespace {

using testing::Exists;
using testing::ListTree;
using testing::MakeDirs;
using testing::SetXattr;
using testing::TempDir;
using testing::WriteFile;

class SecondRunTest : public BootDriveTest {
 protected:
  // Makes the archive's copy of `relative` read-only the way the host keeps it.
  void MakeArchivedReadOnly(const std::string& relative, bool directory) {
    const std::string path = Archive("DESKTOP/" + relative);
    SetXattr(path, "user.DOSATTRIB", directory ? "0x11" : "0x21");
    if (!directory) chmod(path.c_str(), 0444);
  }
};

TEST_F(SecondRunTest, TheArchiveHoldsTheDesktopAsItIsNowAfterFilesAndFoldersLeftIt) {
  ASSERT_EQ(Run(Environment()), 0);
  ASSERT_TRUE(Exists(Archive("DESKTOP/Project Alpha/plan.text")));
  // The earlier copy made read-only and hidden, folders and files alike.
  MakeArchivedReadOnly("", true);
  MakeArchivedReadOnly("Project Alpha", true);
  MakeArchivedReadOnly("Project Alpha/plan.text", false);
  MakeArchivedReadOnly("Travel Photos/Summer by the Lake", true);
  MakeArchivedReadOnly("Travel Photos/README", false);
  SetXattr(Archive("DESKTOP/Travel Photos"), "user.DOSATTRIB", "0x16");
  // A folder and a file leave the desktop; a file comes.
  std::filesystem::remove_all(C("Desktop/Project Alpha"));
  std::filesystem::remove(C("Desktop/Travel Photos/README"));
  WriteFile(C("Desktop/Travel Photos/new.txt"), "new\n");

  ASSERT_EQ(Run(Environment()), 0);
  EXPECT_FALSE(Exists(Archive("DESKTOP/Project Alpha")));
  EXPECT_FALSE(Exists(Archive("DESKTOP/Travel Photos/README")));
  // Entry for entry what a first copy of the desktop gives: kinds, modes, times, attributes
  // and bytes.
  ExpectSame(FullSnapshot(Archive("DESKTOP")), FullSnapshot(C("Desktop")));
  EXPECT_EQ(Snapshot(Archive("DESKTOP")), Snapshot(C("Desktop")));
}

// A second run links each unchanged file from the earlier archive and copies each changed one;
// once the earlier archive is gone, every archived file has one link.
TEST_F(SecondRunTest, UnchangedFilesAreTakenOverAndChangedOnesCopiedAnew) {
  ASSERT_EQ(Run(Environment()), 0);
  auto inode = [](const std::string& path) {
    struct stat st {};
    EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
    return std::pair<ino_t, nlink_t>{st.st_ino, st.st_nlink};
  };
  const std::string kept = Archive("DESKTOP/Project Alpha/plan.text");
  const std::string edited = Archive("DESKTOP/Travel Photos/README");
  const auto keptBefore = inode(kept);
  const auto editedBefore = inode(edited);
  // Same size and last-write time, other bytes: only the change time tells.
  struct stat st {};
  ASSERT_EQ(stat(C("Desktop/Travel Photos/README").c_str(), &st), 0);
  const std::string bytes = testing::ReadFile(C("Desktop/Travel Photos/README")).value_or("");
  WriteFile(C("Desktop/Travel Photos/README"), std::string(bytes.size(), 'x'));
  const struct timespec times[2] = {st.st_atim, st.st_mtim};
  ASSERT_EQ(utimensat(AT_FDCWD, C("Desktop/Travel Photos/README").c_str(), times, 0), 0);

  ASSERT_EQ(Run(Environment()), 0);
  EXPECT_EQ(inode(kept), (std::pair<ino_t, nlink_t>{keptBefore.first, 1}));
  EXPECT_NE(inode(edited).first, editedBefore.first);
  EXPECT_EQ(testing::ReadFile(edited), std::string(bytes.size(), 'x'));
  EXPECT_EQ(Snapshot(Archive("DESKTOP")), Snapshot(C("Desktop")));
  for (const auto& entry : std::filesystem::recursive_directory_iterator(C("VYR/ARCHIVES/0X"))) {
    if (entry.is_regular_file()) {
      EXPECT_EQ(entry.hard_link_count(), 1u) << entry.path();
    }
  }
}

// A snapshot without last-write times: the folders a mapped copy makes have times of their
// own. Names, modes, attributes (the recorded long names among them) and bytes stay.
std::map<std::string, std::string> WithoutTimes(std::map<std::string, std::string> snapshot) {
  for (auto& [path, text] : snapshot) {
    const std::size_t at = text.find(" time ");
    if (at != std::string::npos) text.erase(at, text.find(' ', at + 6) - at);
  }
  return snapshot;
}

TEST(SecondRunOnAnEightThreeBootDrive, EveryRunGivesTheNamesOfTheFirst) {
  TempDir c;
  TempDir d;
  WriteFile(c / "CONFIG.SYS", "MEMORY=AUTO\r\n");
  MakeDirs(c / "VYR");
  WriteFile(c / "VYR/VYR.INI", "[Desktop]\r\n");
  const std::string desktop = d / "My Desktop";
  MakeDirs(desktop + "/Project Alpha/Old Drafts");
  MakeDirs(desktop + "/Project Beta");
  MakeDirs(desktop + "/Travel Photos");
  WriteFile(desktop + "/Project Alpha/plan.text", "alpha");
  WriteFile(desktop + "/Project Alpha/Old Drafts/draft one.text", "one");
  WriteFile(desktop + "/Project Beta/budget 2024.csv", "beta");
  WriteFile(desktop + "/Travel Photos/a photo.jpeg", "jpeg");
  WriteFile(desktop + "/My Document.text", "text");
  const std::vector<std::string> environment = {
      "VYR_DRIVE_C=" + c.path(), "VYR_DRIVE_C_OPTIONS=shortnames", "VYR_DRIVE_D=" + d.path(),
      "VYR_DESKTOP=D:\\My Desktop"};
  const std::string archive = c / "VYR/ARCHIVES/0X/DESKTOP";

  ASSERT_EQ(RunTool(environment).exitCode, 0);
  const std::vector<std::string> names = ListTree(archive);
  ASSERT_EQ(names, (std::vector<std::string>{
                       "My_Docum.tex", "Project_.1/", "Project_.1/budget_2.csv", "Project_/",
                       "Project_/Old_Draf/", "Project_/Old_Draf/draft_on.tex", "Project_/plan.tex",
                       "Travel_P/", "Travel_P/a_photo.jpe"}));
  const auto first = WithoutTimes(FullSnapshot(archive));
  for (int run = 2; run <= 3; ++run) {
    ASSERT_EQ(RunTool(environment).exitCode, 0) << "run " << run;
    EXPECT_EQ(ListTree(archive), names) << "run " << run;
    ExpectSame(WithoutTimes(FullSnapshot(archive)), first);
  }
}

TEST_F(SecondRunTest, AFolderHoldingWhatNoDriveShowsStaysAndTheTraceNamesIt) {
  ASSERT_EQ(Run(Environment()), 0);
  const std::string kept = Archive("DESKTOP/Travel Photos");
  ASSERT_EQ(symlink("nowhere", (kept + "/link").c_str()), 0);
  std::filesystem::remove(C("Desktop/Travel Photos/README"));
  TempDir t;
  ASSERT_EQ(Run(Environment({"VYR_TRACE=" + (t / "trace")})), 0);

  // The new archive is the desktop as it stands; the earlier one goes from the working
  // directory but for the folders that hold the link.
  EXPECT_EQ(Snapshot(Archive("DESKTOP")), Snapshot(C("Desktop")));
  const std::string working = C("VYR/ARCHIVES/0$");
  const std::string left = working + "/DESKTOP/Travel Photos";
  EXPECT_EQ(ListTree(working),
            (std::vector<std::string>{"DESKTOP/", "DESKTOP/Travel Photos/",
                                      "DESKTOP/Travel Photos/link"}));
  EXPECT_EQ(TraceLines(t / "trace", "directory stays: "),
            (std::vector<std::string>{
                "directory stays: " + working + " still holds " + working + "/DESKTOP",
                "directory stays: " + working + "/DESKTOP still holds " + left,
                "directory stays: " + left + " still holds " + left + "/link",
            }));
  // The next run makes its archive around what stays; no drive shows the link.
  ASSERT_EQ(Run(Environment()), 0);
  EXPECT_EQ(Snapshot(Archive("DESKTOP")).count("Travel Photos/README"), 0u);
}

// A desktop that is the earlier run's desktop copy, or lies inside it, is refused before
// anything changes: the earlier archive's removal would take the desktop with it. A folder of
// its own in the archive directory stays there from one archive to the next.
TEST_F(SecondRunTest, ADesktopInsideTheEarlierDesktopCopyIsRefusedAndTheArchiveStays) {
  ASSERT_EQ(Run(Environment()), 0);
  const auto archive = FullSnapshot(C("VYR/ARCHIVES"));
  for (const char* desktop :
       {"C:\\VYR\\ARCHIVES\\0X\\DESKTOP", "c:/vyr/archives/0x/desktop/Project Alpha",
        "\\VYR\\\\ARCHIVES\\0X\\DESKTOP\\"}) {
    EXPECT_EQ(Run(Environment({std::string("VYR_DESKTOP=") + desktop})), 1) << desktop;
    ExpectSame(FullSnapshot(C("VYR/ARCHIVES")), archive);
  }
  // Beside it is not inside it.
  MakeDirs(C("VYR/ARCHIVES/0X/DESKTOP2"));
  WriteFile(C("VYR/ARCHIVES/0X/DESKTOP2/beside.txt"), "beside");
  EXPECT_EQ(Run(Environment({"VYR_DESKTOP=C:\\VYR\\ARCHIVES\\0X\\DESKTOP2"})), 0);
  EXPECT_EQ(Snapshot(Archive("DESKTOP")),
            (std::map<std::string, std::string>{{"beside.txt", "beside"}}));
}

}  // namespace
}  // namespace vyr::e2e
