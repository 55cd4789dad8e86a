// A later run of vyr-mkarchive onto a boot drive that its new desktop copy fills: the files of
// the earlier copy, which the run unlinks on threads while it copies, must give their space back
// when a write finds the drive full, so that the run still succeeds wherever removing the earlier
// copy first would have made room. The boot drive lies on a small ext4 image behind a loop
// device; the desktop lies elsewhere.
#include <gtest/gtest.h>
#include <sys/statvfs.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "tests/e2e/e2e_support.h"
#include "tests/powercut/disk_image.h"
#include "tests/powercut/loop_image_test.h"
#include "tests/support/test_support.h"

namespace vyr::powercut {
namespace {

namespace fs = std::filesystem;
using testing::MakeDirs;
using testing::WriteFile;

std::string RandomBytes(std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(random());
  return bytes;
}

unsigned long long FreeBytes(const std::string& path) {
  struct statvfs st;
  if (statvfs(path.c_str(), &st) != 0) return 0;
  return static_cast<unsigned long long>(st.f_bavail) * st.f_frsize;
}

class FullDrive : public LoopImageTest {};

TEST_F(FullDrive, ASecondRunThatFillsTheDriveTakesTheEarlierCopysSpaceAndSucceeds) {
  testing::TempDir work;
  testing::TempDir d;
  const std::string image = work / "boot.img";
  MakeExt4(image, 16);
  LoopMount mounted(image, work / "boot");
  const std::string c = mounted.dir() + "/C";
  MakeDirs(c + "/VYR");
  WriteFile(c + "/CONFIG.SYS", "MEMORY=AUTO\r\n");
  WriteFile(c + "/VYR/VYR.INI", "[Desktop]\r\n");
  // The first desktop: 400 files of 8 KiB, 3.2 MiB in all.
  MakeDirs(d / "Desktop/Old");
  for (unsigned i = 0; i < 400; ++i) {
    WriteFile(d / ("Desktop/Old/file " + std::to_string(i) + ".bin"), RandomBytes(8192, i));
  }
  const std::vector<std::string> env = {"VYR_DRIVE_C=" + c, "VYR_DRIVE_D=" + d.path(),
                                        "VYR_DESKTOP=D:\\Desktop"};
  ASSERT_EQ(e2e::RunTool(env).exitCode, 0);
  const std::string desktopCopy = c + "/VYR/ARCHIVES/0X/DESKTOP";
  ASSERT_EQ(e2e::Snapshot(desktopCopy), e2e::Snapshot(d / "Desktop"));

  // The second desktop: one file larger than the free space, smaller than the free space and
  // the earlier copy together.
  fs::remove_all(d / "Desktop/Old");
  const unsigned long long free = FreeBytes(c);
  ASSERT_GT(free, 0u);
  WriteFile(d / "Desktop/big.bin",
            RandomBytes(static_cast<std::size_t>(free + (3u << 19)), 7));  // free + 1.5 MiB

  ASSERT_EQ(e2e::RunTool(env).exitCode, 0);
  e2e::ExpectSame(e2e::FullSnapshot(desktopCopy), e2e::FullSnapshot(d / "Desktop"));
  // Nothing of the earlier copy stays, not even out of sight.
  for (const std::string& name : e2e::ListDirectory(c)) {
    EXPECT_FALSE(name.starts_with("\x01vyr-")) << "left behind: " << name;
  }
}

}  // namespace
}  // namespace vyr::powercut
