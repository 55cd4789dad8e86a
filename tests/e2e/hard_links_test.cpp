// A run never changes a file outside the drive through a hard link planted in the store: each
// file that a run replaces, deletes or changes the attributes of, made a second link to a
// read-only outside file with extended attributes, leaves that file's bytes, mode and
// attributes as they were, and the run still records its archive.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/e2e/boot_drive_fixture.h"

namespace vyr::e2e {
namespace {

using testing::GetXattr;
using testing::ListXattrs;
using testing::ReadFile;
using testing::SetXattr;
using testing::TempDir;
using testing::WriteFile;

class HardLinkTest : public BootDriveTest {};

TEST_F(HardLinkTest, AnOutsideFileLinkedIntoTheStoreIsNeverChanged) {
  ASSERT_EQ(Run(Environment()), 0);
  TempDir outside;
  const std::string file = outside / "precious";
  const std::string bytes = "outside bytes that no run may change\n";
  for (const std::string name :
       {"VYR/BOOT/ALTF1MID.SCR", "VYR/BOOT/CONFIG.X", "VYR/ARCHIVES/ARCHIVES.$$$",
        "VYR/ARCHIVES/0X/0", "VYR/ARCHIVES/0X/KEYS.$$$"}) {
    std::filesystem::remove(file);
    WriteFile(file, bytes);
    SetXattr(file, "user.NOTE", "kept");
    SetXattr(file, "user.DOSATTRIB", "0x21");
    ASSERT_EQ(chmod(file.c_str(), 0444), 0);
    std::filesystem::remove(C(name));
    ASSERT_EQ(link(file.c_str(), C(name).c_str()), 0) << name;

    EXPECT_EQ(Run(Environment()), 0) << name;
    struct stat st;
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0444u) << name;
    EXPECT_EQ(st.st_nlink, 1u) << name << ": the store still links the outside file";
    EXPECT_EQ(ReadFile(file), bytes) << name;
    EXPECT_EQ(ListXattrs(file), (std::vector<std::string>{"user.DOSATTRIB", "user.NOTE"})) << name;
    EXPECT_EQ(GetXattr(file, "user.NOTE"), "kept") << name;
    EXPECT_EQ(GetXattr(file, "user.DOSATTRIB"), "0x21") << name;
    // The store's own file is the run's again.
    EXPECT_NE(ReadFile(C(name)), bytes) << name;
  }
  EXPECT_EQ(ReadFile(C("VYR/BOOT/CONFIG.X")), ReadFile(C("CONFIG.SYS")));
  EXPECT_EQ(ReadFile(Archive("0")), ReadFile(C("VYR/VYR.INI")));
}

}  // namespace
}  // namespace vyr::e2e
