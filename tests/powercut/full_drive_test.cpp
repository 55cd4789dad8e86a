// Later runs of vyr-mkarchive on a small boot drive (an ext4 image behind a loop device; the
// desktop lies elsewhere). The new archive is made beside the earlier one, so a second run needs
// room for what changed alone: the files it takes over unchanged cost nothing. One that does not
// fit fails, leaves the earlier archive exactly as it was and nothing of its own, and its trace
// says how much more space it wanted.
#include <gtest/gtest.h>
#include <sys/statvfs.h>

#include <filesystem>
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
using testing::RandomBytes;
using testing::WriteFile;

// The free space, the blocks kept for root included (the test runs as root, which may use them).
unsigned long long FreeBytes(const std::string& path) {
  struct statvfs st;
  if (statvfs(path.c_str(), &st) != 0) return 0;
  return static_cast<unsigned long long>(st.f_bfree) * st.f_frsize;
}

class FullDrive : public LoopImageTest {};

TEST_F(FullDrive, ASecondRunNeedsRoomOnlyForWhatChangedAndOneThatDoesNotFitChangesNothing) {
  testing::TempDir work;
  testing::TempDir d;
  const std::string image = work / "boot.img";
  MakeExt4(image, 16);
  LoopMount mounted(image, work / "boot");
  const std::string c = mounted.dir() + "/C";
  MakeDirs(c + "/VYR");
  WriteFile(c + "/CONFIG.SYS", "MEMORY=AUTO\r\n");
  WriteFile(c + "/VYR/VYR.INI", "[Desktop]\r\n");
  // The desktop: 400 files of 8 KiB, 3.2 MiB in all.
  MakeDirs(d / "Desktop/Old");
  for (unsigned i = 0; i < 400; ++i) {
    WriteFile(d / ("Desktop/Old/file " + std::to_string(i) + ".bin"), RandomBytes(8192, i));
  }
  const std::vector<std::string> env = {"VYR_DRIVE_C=" + c, "VYR_DRIVE_D=" + d.path(),
                                        "VYR_DESKTOP=D:\\Desktop"};
  ASSERT_EQ(e2e::RunTool(env).exitCode, 0);
  const std::string desktopCopy = c + "/VYR/ARCHIVES/0X/DESKTOP";
  ASSERT_EQ(e2e::Snapshot(desktopCopy), e2e::Snapshot(d / "Desktop"));

  // The drive filled but for 1 MiB: a second copy of the desktop would not fit, its one new
  // file does.
  const unsigned long long free = FreeBytes(c);
  ASSERT_GT(free, 2u << 20);
  WriteFile(c + "/filler.bin", std::string(static_cast<std::size_t>(free - (1u << 20)), 'f'));
  WriteFile(d / "Desktop/new.txt", "one new file");
  ASSERT_EQ(e2e::RunTool(env).exitCode, 0);
  e2e::ExpectSame(e2e::FullSnapshot(desktopCopy), e2e::FullSnapshot(d / "Desktop"));

  // A file larger than the free space: the run fails and changes nothing of the archive.
  // The store's own directory takes the working directory's coming and going; what it holds
  // stays, entry for entry.
  const auto archive = e2e::FullSnapshot(c + "/VYR/ARCHIVES/0X");
  const auto boot = e2e::FullSnapshot(c + "/VYR/BOOT");
  const auto catalogue = testing::ReadFile(c + "/VYR/ARCHIVES/ARCHIVES.$$$");
  WriteFile(d / "Desktop/big.bin", RandomBytes(static_cast<std::size_t>(FreeBytes(c) + (1u << 19)), 7));
  const std::string trace = work / "trace";
  std::vector<std::string> traced = env;
  traced.push_back("VYR_TRACE=" + trace);
  EXPECT_EQ(e2e::RunTool(traced).exitCode, 1);
  e2e::ExpectSame(e2e::FullSnapshot(c + "/VYR/ARCHIVES/0X"), archive);
  e2e::ExpectSame(e2e::FullSnapshot(c + "/VYR/BOOT"), boot);
  EXPECT_EQ(testing::ReadFile(c + "/VYR/ARCHIVES/ARCHIVES.$$$"), catalogue);
  EXPECT_FALSE(fs::exists(c + "/VYR/ARCHIVES/0$"));
  for (const std::string& name : e2e::ListDirectory(c)) {
    EXPECT_FALSE(name.starts_with("\x01vyr-")) << "left behind: " << name;
  }
  const std::string lines = testing::ReadFile(trace).value_or("");
  EXPECT_NE(lines.find("disk-full (wanted "), std::string::npos) << lines;
}

}  // namespace
}  // namespace vyr::powercut
