// The store's paths from the boot drive string: the bounded forms and the string forms agree,
// and a path that does not fit its buffer is refused, not shortened.
#include "store/layout.h"

#include <gtest/gtest.h>

#include <string>

namespace vyr {
namespace {

TEST(LayoutTest, EveryStorePathFromTheBootDrive) {
  char b[kPathBufferSize];
  ASSERT_TRUE(layout::StorePath(b, "D:"));
  EXPECT_STREQ(b, "D:\\VYR\\ARCHIVES");
  ASSERT_TRUE(layout::StorePath(b, "D:", ""));
  EXPECT_STREQ(b, "D:\\VYR\\ARCHIVES\\");
  ASSERT_TRUE(layout::StorePath(b, "D:", layout::kCatalogue));
  EXPECT_STREQ(b, "D:\\VYR\\ARCHIVES\\ARCHIVES.$$$");
  ASSERT_TRUE(layout::BootPath(b, "D:", layout::kControlFile));
  EXPECT_STREQ(b, "D:\\VYR\\BOOT\\ARCHBASE.$$$");
  ASSERT_TRUE(layout::ArchivePath(b, "D:", layout::kOriginalArchive, layout::kKeyIndex));
  EXPECT_STREQ(b, "D:\\VYR\\ARCHIVES\\0X\\KEYS.$$$");

  EXPECT_EQ(layout::StorePathOf("D:"), "D:\\VYR\\ARCHIVES");
  EXPECT_EQ(layout::StorePathOf("D:", layout::kKeyListPattern), "D:\\VYR\\ARCHIVES\\*.KEY");
  EXPECT_EQ(layout::BootPathOf("D:", layout::kRecoveryMenu), "D:\\VYR\\BOOT\\ALTF1MID.SCR");
}

TEST(LayoutTest, APathThatDoesNotFitIsRefused) {
  char small[16];
  EXPECT_TRUE(layout::StorePath(small, "C:", nullptr, sizeof small));  // 15 characters
  EXPECT_STREQ(small, "C:\\VYR\\ARCHIVES");
  EXPECT_FALSE(layout::StorePath(small, "C:", "", sizeof small));
  EXPECT_FALSE(layout::BootPath(small, "C:", layout::kConfigCopy, sizeof small));
  const std::string longDrive(250, 'x');
  char buffer[kPathBufferSize];
  EXPECT_FALSE(layout::StorePath(buffer, longDrive.c_str(), layout::kCatalogue));
}

}  // namespace
}  // namespace vyr
