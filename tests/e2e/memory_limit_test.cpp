// The tool under an address-space limit (prlimit --as): a 5 GiB sparse key-file list makes it
// take no more memory than a small one (the host refuses single blocks over 64 MiB, and the
// list is skipped as one without memory), and it neither aborts nor prints.
#include <sys/resource.h>
#include <unistd.h>

#include <string>

#include "tests/e2e/boot_drive_fixture.h"

namespace vyr::e2e {
namespace {

using testing::ReadFile;
using testing::WriteFile;

class MemoryLimitTest : public BootDriveTest {};

TEST_F(MemoryLimitTest, AHugeSparseKeyFileListTakesNoMemory) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "no address-space limit in a sanitizer build";
#endif
  if (access("/usr/bin/prlimit", X_OK) != 0) GTEST_SKIP() << "prlimit is not installed";
  testing::MakeDirs(C("VYR/ARCHIVES"));
  WriteFile(C("VYR/ARCHIVES/VYR.KEY"), "KEYFILE:C:\\CONFIG.SYS\r\n");
  WriteFile(C("VYR/ARCHIVES/HUGE.KEY"), "KEYFILE:C:\\STARTUP.CMD\r\n");
  ASSERT_EQ(truncate(C("VYR/ARCHIVES/HUGE.KEY").c_str(), off_t{5} << 30), 0);

  const ToolRun limited = RunCommand(
      {"/usr/bin/prlimit", "--as=" + std::to_string(256 << 20), VYR_MKARCHIVE_PATH}, Environment());
  EXPECT_EQ(limited.exitCode, 0);
  EXPECT_EQ(limited.output, "");
  // Without a limit it takes no more either (the most any child of this test took).
  const ToolRun free = RunTool(Environment());
  EXPECT_EQ(free.exitCode, 0);
  struct rusage usage {};
  ASSERT_EQ(getrusage(RUSAGE_CHILDREN, &usage), 0);
  EXPECT_LT(usage.ru_maxrss, 128 << 10) << "KiB at most";
  // The small list was read; the huge one was passed over.
  EXPECT_EQ(ReadFile(Archive("0")), ReadFile(C("CONFIG.SYS")));
  EXPECT_FALSE(testing::Exists(Archive("1")));
  EXPECT_EQ(ReadFile(C("VYR/BOOT/CONFIG.X")), ReadFile(C("CONFIG.SYS")));
}

}  // namespace
}  // namespace vyr::e2e
