// Runs that cannot record the original archive: exit code 1, and what each leaves on disk.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "tests/e2e/boot_drive_fixture.h"

namespace vyr::e2e {
namespace {

using testing::Exists;
using testing::MakeDirs;
using testing::ReadFile;

class FailureTest : public BootDriveTest {};

// Start-up failures, a write-protected drive and a desktop that is not there to copy: exit
// code 1 and not a byte changed.
TEST_F(FailureTest, RunsThatMayTouchNothingLeaveTheDrivesAsTheyWere) {
  struct Case {
    const char* what;
    bool archivedBefore;  // a successful run went first
    std::function<std::vector<std::string>(const BootDriveTest&)> environment;
  };
  testing::TempDir noModules;
  const Case cases[] = {
      {"message module not found", false,
       [&](const BootDriveTest& t) {
         return std::vector<std::string>{"VYR_DRIVE_C=" + t.c_.path(), "VYR_DESKTOP=C:\\Desktop",
                                         "VYR_LIBPATH=" + noModules.path()};
       }},
      {"write-protected boot drive", false,
       [](const BootDriveTest& t) { return t.Environment({"VYR_DRIVE_C_OPTIONS=ro"}); }},
      {"write-protected boot drive holding an archive", true,
       [](const BootDriveTest& t) { return t.Environment({"VYR_DRIVE_C_OPTIONS=ro"}); }},
      // A second run that cannot copy its desktop is refused before anything changes: the
      // earlier archive, its catalogue record and its recovery line stay as they were.
      {"a second run whose desktop is missing", true,
       [](const BootDriveTest& t) { return t.Environment({"VYR_DESKTOP=C:\\Elsewhere"}); }},
      {"a second run whose desktop is mistyped", true,
       [](const BootDriveTest& t) { return t.Environment({"VYR_DESKTOP=C:\\Dekstop"}); }},
      {"a second run whose desktop is a file", true,
       [](const BootDriveTest& t) { return t.Environment({"VYR_DESKTOP=C:\\CONFIG.SYS"}); }},
      {"no drive mapped at all", false,
       [](const BootDriveTest& t) {
         return std::vector<std::string>{"VYR_LIBPATH=" + t.modules_.path()};
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.archivedBefore) {
      ASSERT_EQ(Run(Environment()), 0);
    } else {
      std::filesystem::remove_all(C("VYR/ARCHIVES"));
      std::filesystem::remove_all(C("VYR/BOOT"));
    }
    const auto before = Snapshot(c_.path());
    EXPECT_EQ(Run(c.environment(*this)), 1);
    EXPECT_EQ(Snapshot(c_.path()), before);
  }
}

TEST_F(FailureTest, ACatalogueThatCannotBeRewrittenKeepsTheRecoveryLine) {
  ASSERT_EQ(Run(Environment()), 0);
  const auto line = ReadFile(C("VYR/BOOT/ALTF1MID.SCR"));
  const auto catalogue = ReadFile(C("VYR/ARCHIVES/ARCHIVES.$$$"));
  MakeDirs(C("VYR/ARCHIVES/ARCHIVES.BAK"));  // the temporary file cannot be made
  chmod(C("CONFIG.SYS").c_str(), 0644);
  testing::WriteFile(C("CONFIG.SYS"), "MEMORY=4096\r\n");

  const auto archive = Snapshot(C("VYR/ARCHIVES/0X"));
  const auto configCopy = ReadFile(C("VYR/BOOT/CONFIG.X"));
  EXPECT_EQ(Run(Environment()), 1);
  EXPECT_EQ(ReadFile(C("VYR/BOOT/ALTF1MID.SCR")), line);
  EXPECT_EQ(ReadFile(C("VYR/ARCHIVES/ARCHIVES.$$$")), catalogue);
  // The earlier archive is put back as it was, and nothing of the new one stays.
  EXPECT_EQ(Snapshot(C("VYR/ARCHIVES/0X")), archive);
  EXPECT_EQ(ReadFile(C("VYR/BOOT/CONFIG.X")), configCopy);
  EXPECT_FALSE(Exists(C("VYR/ARCHIVES/0$")));
}

TEST_F(FailureTest, AListedConfigSysThatIsMissingStopsBeforeTheDesktop) {
  std::filesystem::remove(C("CONFIG.SYS"));
  EXPECT_EQ(Run(Environment()), 1);
  EXPECT_FALSE(Exists(C("VYR/ARCHIVES/0X")));
  EXPECT_FALSE(Exists(C("VYR/ARCHIVES/0$")));
  EXPECT_FALSE(Exists(C("VYR/BOOT/CONFIG.X")));
  EXPECT_FALSE(Exists(Archive("DESKTOP")));
  EXPECT_FALSE(Exists(C("VYR/ARCHIVES/ARCHIVES.$$$")));
  EXPECT_FALSE(Exists(C("VYR/BOOT/ALTF1MID.SCR")));
}

// The record keeps 255 characters of the desktop path. A longer one is refused before the
// earlier archive is touched; one of 255 is recorded whole.
TEST_F(FailureTest, DesktopPathsLongerThanTheRecordAreRefusedBeforeAnythingChanges) {
  ASSERT_EQ(Run(Environment()), 0);
  const auto before = Snapshot(C("VYR"));

  // Four directories of 50 characters each below C:\, then the desktop of 255 or 256.
  const std::string part(49, 'd');
  std::string vyrPath = "C:";
  std::string linuxPath = c_.path();
  for (int i = 0; i < 4; ++i) {
    vyrPath += "\\" + part + std::to_string(i);
    linuxPath += "/" + part + std::to_string(i);
  }
  const std::string at255 = vyrPath + "\\" + std::string(255 - vyrPath.size() - 1, 'e');
  const std::string at256 = vyrPath + "\\" + std::string(256 - vyrPath.size() - 1, 'e');
  ASSERT_EQ(at255.size(), 255u);
  ASSERT_EQ(at256.size(), 256u);
  MakeDirs(linuxPath + "/" + at255.substr(vyrPath.size() + 1));
  MakeDirs(linuxPath + "/" + at256.substr(vyrPath.size() + 1));

  EXPECT_EQ(Run(Environment({"VYR_DESKTOP=" + at256})), 1);
  EXPECT_EQ(Snapshot(C("VYR")), before);

  EXPECT_EQ(Run(Environment({"VYR_DESKTOP=" + at255})), 0);
  const std::string catalogue = ReadFile(C("VYR/ARCHIVES/ARCHIVES.$$$")).value_or("");
  ASSERT_EQ(catalogue.size(), 614u);
  EXPECT_EQ(catalogue.substr(358, 256), Padded(at255, 256));
}

// Only a file of that name is a catalogue left behind by a rewrite. A directory of it is left
// as it stands, and the rewrite fails as when its temporary file cannot be made: the catalogue
// is created empty when it was absent.
TEST_F(FailureTest, ADirectoryNamedLikeTheCatalogueBackupIsNeverTakenForIt) {
  MakeDirs(C("VYR/ARCHIVES/ARCHIVES.BAK/INNER"));
  testing::WriteFile(C("VYR/ARCHIVES/ARCHIVES.BAK/NOTE.TXT"), "kept");

  EXPECT_EQ(Run(Environment()), 1);
  EXPECT_EQ(ListDirectory(C("VYR/ARCHIVES")),
            (std::vector<std::string>{"ARCHIVES.$$$", "ARCHIVES.BAK/", "CURRENT/", "VYR.KEY"}));
  EXPECT_EQ(ReadFile(C("VYR/ARCHIVES/ARCHIVES.$$$")), "");
  EXPECT_EQ(testing::ListTree(C("VYR/ARCHIVES/ARCHIVES.BAK")),
            (std::vector<std::string>{"INNER/", "NOTE.TXT"}));
  EXPECT_EQ(ReadFile(C("VYR/ARCHIVES/ARCHIVES.BAK/NOTE.TXT")), "kept");

  // Without the directory in the way the next run records the archive.
  std::filesystem::remove_all(C("VYR/ARCHIVES/ARCHIVES.BAK"));
  EXPECT_EQ(Run(Environment()), 0);
  EXPECT_EQ(ReadFile(C("VYR/ARCHIVES/ARCHIVES.$$$")).value_or("").size(), 614u);
}

}  // namespace
}  // namespace vyr::e2e
