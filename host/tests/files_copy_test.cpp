// HostCopy: files and trees, replacing, merging, attributes, extended attributes, times,
// limits of the target drive.
#include <fcntl.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>

#include "host/linux/paths/dir_cache.h"
#include "host/tests/files_fixture.h"

namespace vyr::testing {
namespace {

class CopyTest : public FilesTest {
 protected:
  void SetUp() override {
    FilesTest::SetUp();
    MakeDirs(c_ / "src/sub/deeper");
    WriteFile(c_ / "src/a.txt", "alpha");
    WriteFile(c_ / "src/sub/b.txt", "beta");
    WriteFile(c_ / "src/sub/deeper/c.txt", std::string(300000, 'c'));
    SetXattr(c_ / "src/a.txt", "user.DOSATTRIB", "0x27");
    chmod((c_ / "src/a.txt").c_str(), 0444);
    SetXattr(c_ / "src/a.txt", "user.NOTE", "note");
    SetXattr(c_ / "src/sub", "user.DIRNOTE", "d");
    SetXattr(c_ / "src/sub", "user.DOSATTRIB", "0x2");
    struct timespec times[2] = {{1500000000, 0}, {1500000000, 0}};
    utimensat(AT_FDCWD, (c_ / "src/sub/b.txt").c_str(), times, 0);
  }
  mode_t Mode(const std::string& p) {
    struct stat st;
    return stat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
  }
};

TEST_F(CopyTest, TreeWithDataWordAttributesModeAndTime) {
  ASSERT_EQ(host().HostCopy("C:\\src", "C:\\dst", kCopyReplace | kCopyFailIfEasLost), status::kOk);
  EXPECT_EQ(ListTree(c_ / "dst"), (std::vector<std::string>{"a.txt", "sub/", "sub/b.txt",
                                                            "sub/deeper/", "sub/deeper/c.txt"}));
  EXPECT_EQ(ReadFile(c_ / "dst/sub/deeper/c.txt"), std::string(300000, 'c'));
  EXPECT_EQ(Attributes("C:\\dst\\a.txt"), 0x27u);
  EXPECT_EQ(Mode(c_ / "dst/a.txt"), 0444u);
  EXPECT_EQ(GetXattr(c_ / "dst/a.txt", "user.NOTE"), "note");
  EXPECT_EQ(GetXattr(c_ / "dst/sub", "user.DIRNOTE"), "d");
  EXPECT_EQ(Attributes("C:\\dst\\sub"), 0x12u);
  struct stat st;
  ASSERT_EQ(stat((c_ / "dst/sub/b.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mtim.tv_sec, 1500000000);
}

// The same with kCopyWholeOrOld, which makes the copy beside the target and renames it there.
TEST_F(CopyTest, SingleFileAndReplacing) {
  for (const std::uint32_t wholeOrOld : {0u, kCopyWholeOrOld}) {
    std::filesystem::remove(c_ / "one.txt");
    ASSERT_EQ(host().HostCopy("C:\\src\\a.txt", "C:\\one.txt", wholeOrOld), status::kOk);
    EXPECT_EQ(ReadFile(c_ / "one.txt"), "alpha");
    EXPECT_EQ(Attributes("C:\\one.txt"), 0x27u);
    EXPECT_EQ(host().HostCopy("C:\\src\\sub\\b.txt", "C:\\ONE.TXT", wholeOrOld),
              status::kAccessDenied);
    EXPECT_EQ(ReadFile(c_ / "one.txt"), "alpha");
    // Replacing a read-only file: the copy takes the source's word and exactly its attributes.
    SetXattr(c_ / "one.txt", "user.STALE", "s");
    ASSERT_EQ(host().HostCopy("C:\\src\\sub\\b.txt", "C:\\ONE.TXT", kCopyReplace | wholeOrOld),
              status::kOk);
    EXPECT_TRUE(Exists(c_ / "one.txt"));  // keeps its Linux name
    EXPECT_FALSE(Exists(c_ / "ONE.TXT"));
    EXPECT_EQ(ReadFile(c_ / "one.txt"), "beta");
    EXPECT_EQ(Attributes("C:\\one.txt"), 0u);
    EXPECT_EQ(ListXattrs(c_ / "one.txt"), std::vector<std::string>{});
    // The listing saw the change, and nothing is left beside the file (the host's record of
    // where it makes working entries stands in the root while it lives).
    FileStatus fs;
    EXPECT_EQ(host().HostQueryPathInfo("C:\\one.txt", &fs), status::kOk);
    EXPECT_EQ(fs.size, 4u);
    std::vector<std::string> left = ListTree(c_.path());
    std::erase_if(left, [](const std::string& p) { return p.starts_with("\x01vyr-work/"); });
    EXPECT_EQ(left,
              (std::vector<std::string>{"one.txt", "src/", "src/a.txt", "src/sub/", "src/sub/b.txt",
                                        "src/sub/deeper/", "src/sub/deeper/c.txt"}));
    EXPECT_EQ(host().HostCopy("C:\\src\\a.txt", "C:\\src", kCopyReplace | wholeOrOld),
              status::kAccessDenied);
    EXPECT_EQ(host().HostCopy("C:\\one.txt", "C:\\one.txt", kCopyReplace | wholeOrOld),
              status::kAccessDenied);
    EXPECT_EQ(ReadFile(c_ / "one.txt"), "beta");
  }
}

// A tree copied whole or old is made beside its place and renamed there: the same tree, and
// only where nothing stands yet.
TEST_F(CopyTest, TreeWholeOrOldAppearsWholeAndOnlyWhereNothingStands) {
  ASSERT_EQ(host().HostCopy("C:\\src", "C:\\dst", kCopyWholeOrOld), status::kOk);
  EXPECT_EQ(ListTree(c_ / "dst"), (std::vector<std::string>{"a.txt", "sub/", "sub/b.txt",
                                                            "sub/deeper/", "sub/deeper/c.txt"}));
  EXPECT_EQ(ReadFile(c_ / "dst/sub/deeper/c.txt"), std::string(300000, 'c'));
  EXPECT_EQ(Attributes("C:\\dst\\sub"), 0x12u);
  EXPECT_EQ(GetXattr(c_ / "dst/a.txt", "user.NOTE"), "note");
  EXPECT_EQ(Find("C:\\dst\\sub\\*", 0x37),
            (std::vector<std::string>{".", "..", "b.txt", "deeper"}));
  const auto before = ListTree(c_.path());
  EXPECT_EQ(host().HostCopy("C:\\src", "C:\\DST", kCopyWholeOrOld | kCopyReplace),
            status::kAccessDenied);
  EXPECT_EQ(ListTree(c_.path()), before);
}

TEST_F(CopyTest, MergingIntoAnExistingDirectoryKeepsItsOwnWord) {
  MakeDirs(c_ / "dst/sub");
  SetXattr(c_ / "dst/sub", "user.DOSATTRIB", "0x1");
  SetXattr(c_ / "dst/sub", "user.MINE", "m");
  WriteFile(c_ / "dst/sub/b.txt", "old");
  EXPECT_EQ(host().HostCopy("C:\\src", "C:\\dst", 0), status::kAccessDenied);  // b.txt exists
  ASSERT_EQ(host().HostCopy("C:\\src", "C:\\dst", kCopyReplace), status::kOk);
  EXPECT_EQ(ReadFile(c_ / "dst/sub/b.txt"), "beta");
  EXPECT_EQ(Attributes("C:\\dst\\sub"), 0x11u);
  EXPECT_EQ(ListXattrs(c_ / "dst/sub"), (std::vector<std::string>{"user.DOSATTRIB", "user.MINE"}));
}

TEST_F(CopyTest, KindsMustAgreeAndTargetMayNotBeInsideSource) {
  MakeDirs(c_ / "dir");
  WriteFile(c_ / "file", "");
  EXPECT_EQ(host().HostCopy("C:\\src\\a.txt", "C:\\dir", kCopyReplace), status::kAccessDenied);
  EXPECT_EQ(host().HostCopy("C:\\src", "C:\\file", kCopyReplace), status::kAccessDenied);
  const auto before = ListTree(c_.path());
  EXPECT_EQ(host().HostCopy("C:\\src", "C:\\src\\sub\\inside", kCopyReplace),
            status::kAccessDenied);
  EXPECT_EQ(host().HostCopy("C:\\src", "C:\\SRC", kCopyReplace), status::kAccessDenied);
  EXPECT_EQ(host().HostCopy("C:\\src\\a.txt", "C:\\src\\A.TXT", kCopyReplace),
            status::kAccessDenied);
  EXPECT_EQ(ListTree(c_.path()), before);
  EXPECT_EQ(ReadFile(c_ / "src/a.txt"), "alpha");
  EXPECT_EQ(host().HostCopy("C:\\missing", "C:\\x", 0), status::kFileNotFound);
  EXPECT_EQ(host().HostCopy("C:\\src", "C:\\no\\x", 0), status::kPathNotFound);
}

// A drive whose root lies inside another drive's tree: a tree holding that root, copied onto
// the inner drive, would hold its own target.
TEST_F(CopyTest, ATreeHoldingTheTargetDrivesRootIsNotCopiedIntoIt) {
  MakeDirs(c_ / "src/sub/deeper/inner");
  AddEnv("VYR_DRIVE_D=" + (c_ / "src/sub/deeper/inner"));
  const auto before = ListTree(c_.path());
  EXPECT_EQ(host().HostCopy("C:\\src", "D:\\x", 0), status::kAccessDenied);
  EXPECT_EQ(host().HostCopy("C:\\src\\sub\\deeper", "D:\\x", 0), status::kAccessDenied);
  EXPECT_EQ(host().HostCopy("C:\\", "D:\\x", 0), status::kAccessDenied);
  EXPECT_EQ(ListTree(c_.path()), before);
  // A tree beside the inner root still copies.
  MakeDirs(c_ / "other");
  WriteFile(c_ / "other/o.txt", "o");
  EXPECT_EQ(host().HostCopy("C:\\other", "D:\\x", 0), status::kOk);
  EXPECT_EQ(ReadFile(c_ / "src/sub/deeper/inner/x/o.txt"), "o");
}

TEST_F(CopyTest, StopsAtTheFirstFailingEntryLeavingWhatItCopied) {
  MakeDirs(c_ / "dst");
  WriteFile(c_ / "dst/a.txt", "in the way");
  MakeDirs(c_ / "dst/sub/deeper/c.txt");  // a directory where a file goes
  EXPECT_EQ(host().HostCopy("C:\\src", "C:\\dst", kCopyReplace), status::kAccessDenied);
  EXPECT_EQ(ReadFile(c_ / "dst/a.txt"), "alpha");
  EXPECT_EQ(ReadFile(c_ / "dst/sub/b.txt"), "beta");
}

TEST_F(CopyTest, ShortNamesNoEasAndWriteProtectedTargets) {
  AddDrive('S', "shortnames");
  const TempDir& n = AddDrive('N', "noeas");
  AddDrive('R', "ro");
  WriteFile(c_ / "src/sub/Long Name.txt", "");
  EXPECT_EQ(host().HostCopy("C:\\src", "S:\\dst", 0), status::kNameTooLong);
  EXPECT_EQ(host().HostCopy("C:\\src\\a.txt", "S:\\Long Name", 0), status::kNameTooLong);
  // The target's name is checked before the source is looked up.
  EXPECT_EQ(host().HostCopy("C:\\src\\missing.txt", "S:\\Long Name", 0), status::kNameTooLong);
  EXPECT_EQ(host().HostCopy("C:\\src\\missing.txt", "S:\\MISSING.TXT", 0), status::kFileNotFound);
  EXPECT_EQ(host().HostCopy("C:\\src\\a.txt", "S:\\A.TXT", 0), status::kOk);

  EXPECT_EQ(host().HostCopy("C:\\src", "N:\\dst", kCopyReplace | kCopyFailIfEasLost),
            status::kEasNotSupported);
  ASSERT_EQ(host().HostCopy("C:\\src", "N:\\dst2", kCopyReplace), status::kOk);
  EXPECT_EQ(ListXattrs(n / "dst2/a.txt"), std::vector<std::string>{"user.DOSATTRIB"});
  EXPECT_EQ(Attributes("N:\\dst2\\a.txt"), 0x27u);
  // Without attributes to lose, option 4 copies onto a `noeas` drive.
  EXPECT_EQ(host().HostCopy("C:\\src\\sub\\b.txt", "N:\\b.txt", kCopyFailIfEasLost), status::kOk);

  EXPECT_EQ(host().HostCopy("C:\\src", "R:\\dst", 0), status::kWriteProtect);
}

// The walk takes a listing too large for the cache over whole instead of copying it: the copy
// is the same, what the drive does not show stays out, and the directory is read afresh by
// whoever lists it next.
TEST_F(CopyTest, ADirectoryLargerThanTheKeptListingsCopiesWholeAndListsAfterwards) {
  const std::size_t files = linuxhost::DirCache::kMaxKeptEntries + 50;
  MakeDirs(c_ / "big/sub");
  for (std::size_t i = 0; i < files; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "f%05zu.txt", i);
    WriteFile(c_ / ("big/" + std::string(name)), i % 1000 == 0 ? std::string(name) : std::string());
  }
  WriteFile(c_ / "big/sub/in.txt", "inside");
  ASSERT_EQ(mkfifo((c_ / "big/pipe").c_str(), 0600), 0);
  std::vector<std::string> expected = ListTree(c_ / "big");
  std::erase(expected, "pipe");

  ASSERT_EQ(host().HostCopy("C:\\big", "C:\\dst", 0), status::kOk);
  EXPECT_EQ(ListTree(c_ / "dst"), expected);
  EXPECT_EQ(ReadFile(c_ / "dst/f16000.txt"), "f16000.txt");
  EXPECT_EQ(ReadFile(c_ / "dst/sub/in.txt"), "inside");
  EXPECT_EQ(Find("C:\\big\\f1600*", 0).size(), 10u);
  // Again over the copy: every name is taken now, and each is replaced.
  WriteFile(c_ / "big/f00001.txt", "changed");
  ASSERT_EQ(host().HostCopy("C:\\big", "C:\\dst", kCopyReplace), status::kOk);
  EXPECT_EQ(ReadFile(c_ / "dst/f00001.txt"), "changed");
  EXPECT_EQ(ListTree(c_ / "dst"), expected);
}

TEST_F(CopyTest, CopiedEntriesAreSeenAtOnce) {
  ASSERT_EQ(host().HostCopy("C:\\src", "C:\\dst", 0), status::kOk);
  EXPECT_EQ(Find("C:\\dst\\sub\\*", 0x37),
            (std::vector<std::string>{".", "..", "b.txt", "deeper"}));
  ASSERT_EQ(host().HostDelete("C:\\dst\\sub\\b.txt"), status::kOk);
  EXPECT_EQ(Find("C:\\dst\\sub\\*", 0), (std::vector<std::string>{}));
}

}  // namespace
}  // namespace vyr::testing
