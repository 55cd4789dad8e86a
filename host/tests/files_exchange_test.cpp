// HostExchange: two entries swap their names in one step, with the listings and paths that go
// through them following the swap.
#include "host/tests/files_fixture.h"

namespace vyr::testing {
namespace {

// Prepares pairs of entries on the Linux side, exchanges them through the host, and checks the
// result both on disk and through host path queries. The successful cases cover two sibling
// directories and a file with a directory from different folders. The last test runs refused pairs
// against one tree and compares it with a snapshot taken beforehand.
class ExchangeTest : public FilesTest {};

TEST_F(ExchangeTest, TwoDirectoriesSwapWithEverythingBelowThem) {
  MakeDirs(c_ / "ARCH/0X/DESKTOP");
  MakeDirs(c_ / "ARCH/0X.$$$/DESKTOP");
  // Both directories hold a KEYS.$$$ with different text, so its content tells which directory now
  // stands under which name.
  WriteFile(c_ / "ARCH/0X/KEYS.$$$", "old index");
  WriteFile(c_ / "ARCH/0X/DESKTOP/a.txt", "old a");
  WriteFile(c_ / "ARCH/0X.$$$/KEYS.$$$", "new index");
  WriteFile(c_ / "ARCH/0X.$$$/DESKTOP/b.txt", "new b");
  // Looked up before the swap, so that the listings and open directories are cached.
  FileStatus st;
  ASSERT_EQ(host().HostQueryPathInfo("C:\\ARCH\\0X\\DESKTOP\\a.txt", &st), status::kOk);
  ASSERT_EQ(host().HostQueryPathInfo("C:\\ARCH\\0X.$$$\\DESKTOP\\b.txt", &st), status::kOk);

  // The second path is in lower case while the disk has ARCH/0X. The name is matched regardless of
  // case, and the listing below expects the upper-case spelling to remain.
  ASSERT_EQ(host().HostExchange("C:\\ARCH\\0X.$$$", "C:\\arch\\0x"), status::kOk);

  EXPECT_EQ(ReadFile(c_ / "ARCH/0X/KEYS.$$$"), "new index");
  EXPECT_EQ(ReadFile(c_ / "ARCH/0X.$$$/KEYS.$$$"), "old index");
  EXPECT_EQ(host().HostQueryPathInfo("C:\\ARCH\\0X\\DESKTOP\\b.txt", &st), status::kOk);
  // This path was found before the swap, so an answer from a stale listing or a directory still
  // held open would wrongly succeed.
  EXPECT_EQ(host().HostQueryPathInfo("C:\\ARCH\\0X\\DESKTOP\\a.txt", &st), status::kFileNotFound);
  EXPECT_EQ(host().HostQueryPathInfo("C:\\ARCH\\0X.$$$\\DESKTOP\\a.txt", &st), status::kOk);
  EXPECT_EQ(ListTree(c_ / "ARCH"),
            (std::vector<std::string>{"0X.$$$/", "0X.$$$/DESKTOP/", "0X.$$$/DESKTOP/a.txt",
                                      "0X.$$$/KEYS.$$$", "0X/", "0X/DESKTOP/",
                                      "0X/DESKTOP/b.txt", "0X/KEYS.$$$"}));
}

TEST_F(ExchangeTest, AFileAndADirectoryOfTwoFoldersSwapKinds) {
  MakeDirs(c_ / "one");
  MakeDirs(c_ / "two/d");
  WriteFile(c_ / "one/f", "file");
  WriteFile(c_ / "two/d/inner", "inner");
  ASSERT_EQ(host().HostExchange("C:\\one\\f", "C:\\two\\d"), status::kOk);
  EXPECT_EQ(ReadFile(c_ / "one/f/inner"), "inner");
  EXPECT_EQ(ReadFile(c_ / "two/d"), "file");
  FileStatus st;
  ASSERT_EQ(host().HostQueryPathInfo("C:\\one\\f", &st), status::kOk);
  // The directory bit travels with the entry: one\f was a file and now reports a directory, while
  // two\d does the opposite.
  EXPECT_NE(st.attributes & kAttrDirectory, 0u);
  ASSERT_EQ(host().HostQueryPathInfo("C:\\two\\d", &st), status::kOk);
  EXPECT_EQ(st.attributes & kAttrDirectory, 0u);
}

TEST_F(ExchangeTest, RefusalsChangeNothing) {
  const TempDir& d = AddDrive('D', "");
  const TempDir& r = AddDrive('R', "ro");
  MakeDirs(c_ / "d/sub");
  WriteFile(c_ / "f", "f");
  WriteFile(c_ / "d/sub/g", "g");
  WriteFile(d / "f", "other drive");
  WriteFile(r / "a", "a");
  WriteFile(r / "b", "b");
  struct Case {
    const char* first;
    const char* second;
    HostStatus status;
  };
  // The missing name is tried on either side, and so is the nested pair, since neither position
  // may skip a check. Swapping C:\d with C:\d\sub would put a directory inside itself, so an
  // ancestor and its descendant are refused in both orders.
  const Case cases[] = {
      {"C:\\f", "C:\\missing", status::kFileNotFound},
      {"C:\\missing", "C:\\f", status::kFileNotFound},
      {"C:\\f", "C:\\nodir\\x", status::kPathNotFound},
      {"C:\\", "C:\\f", status::kAccessDenied},
      {"C:\\d", "C:\\d\\sub", status::kAccessDenied},
      {"C:\\d\\sub\\g", "C:\\d", status::kAccessDenied},
      {"C:\\f", "D:\\f", 17u},
      {"R:\\a", "R:\\b", status::kWriteProtect},
  };
  const auto before = ListTree(c_.path());
  for (const Case& c : cases) {
    EXPECT_EQ(host().HostExchange(c.first, c.second), c.status) << c.first << " " << c.second;
  }
  EXPECT_EQ(ListTree(c_.path()), before);
  // Swapping a and b would leave the same two names on the drive, so the content is what shows
  // that nothing moved.
  EXPECT_EQ(ReadFile(r / "a"), "a");
}

}  // namespace
}  // namespace vyr::testing
