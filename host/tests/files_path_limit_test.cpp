// Entries whose VYR path would pass 259 characters: a search leaves them out as invisible
// entries, counting the path the directory has (not the spelling that reached it) in
// characters of the code page; a tree copy leaves out the same ones.
#include "host/tests/files_fixture.h"

namespace vyr::testing {
namespace {

using Names = std::vector<std::string>;

// A name of `chars` characters, `first` then x's.
std::string NameOf(char first, std::size_t chars) {
  return first + std::string(chars - 1, 'x');
}

class PathLimitTest : public FilesTest {
 protected:
  // C:\ddd... (200 d's): 203 characters, so an entry in it of 56 characters ends at 259.
  const std::string dir_ = std::string(200, 'd');
  const std::string vyrDir_ = "C:\\" + dir_;
  static constexpr std::size_t kFits = 259 - 204;  // the longest name inside it

  // Files of one to three characters within and past the limit, and a directory of each
  // (the one within holds a file, whose path is past it).
  void MakeBoundaryEntries() {
    MakeDirs(c_ / dir_);
    for (std::size_t chars : {kFits - 2, kFits - 1, kFits})
      WriteFile(c_ / (dir_ + "/" + NameOf('a', chars)), "in");
    for (std::size_t chars : {kFits + 1, kFits + 2, std::size_t{200}}) {
      WriteFile(c_ / (dir_ + "/" + NameOf('b', chars)), "out");
    }
    MakeDirs(c_ / (dir_ + "/" + NameOf('c', kFits)));
    WriteFile(c_ / (dir_ + "/" + NameOf('c', kFits) + "/inner.txt"), "past");
    MakeDirs(c_ / (dir_ + "/" + NameOf('e', kFits + 1)));
  }
  static Names WithinLimit() {
    return {".",
            "..",
            NameOf('a', kFits - 2),
            NameOf('a', kFits - 1),
            NameOf('a', kFits),
            NameOf('c', kFits)};
  }
};

TEST_F(PathLimitTest, ASearchKeepsAPathOf259CharactersAndLeavesOut260) {
  MakeBoundaryEntries();
  EXPECT_EQ(Find(vyrDir_ + "\\*", 0x37), WithinLimit());
  EXPECT_EQ(Find(vyrDir_ + "\\b*", 0x37), Names{});
  // No operation names one: its path is refused as too long.
  FileStatus st;
  EXPECT_EQ(host().HostQueryPathInfo((vyrDir_ + "\\" + NameOf('b', kFits + 1)).c_str(), &st),
            status::kNameTooLong);
  EXPECT_EQ(host().HostQueryPathInfo((vyrDir_ + "\\" + NameOf('a', kFits)).c_str(), &st),
            status::kOk);
  EXPECT_EQ(host().HostDelete((vyrDir_ + "\\" + NameOf('b', kFits + 1)).c_str()),
            status::kNameTooLong);
  EXPECT_TRUE(Exists(c_ / (dir_ + "/" + NameOf('b', kFits + 1))));
}

// However the pattern reaches the directory (absolute or relative, in any letter case, through
// `..`), and in whichever order, the directory's own path decides.
TEST_F(PathLimitTest, EverySpellingOfTheDirectoryGivesTheSameEntries) {
  MakeBoundaryEntries();
  MakeDirs(c_ / "other");
  std::string upper = dir_;
  for (char& ch : upper) ch = 'D';
  ASSERT_EQ(host().HostSetCurrentDir("C:\\other"), status::kOk);
  for (const std::string& pattern : {"..\\" + upper + "\\*", "C:\\" + upper + "\\*.*",
                                     vyrDir_ + "\\*", "\\other\\..\\" + dir_ + "\\*"}) {
    SCOPED_TRACE(pattern.substr(0, 20));
    EXPECT_EQ(Find(pattern, 0x37), WithinLimit());
  }
  ASSERT_EQ(host().HostSetCurrentDir(("C:\\" + upper).c_str()), status::kOk);
  EXPECT_EQ(Find("*", 0x37), WithinLimit());
  EXPECT_EQ(Find("C:*", 0x37), WithinLimit());
}

// Characters, not bytes: a double-byte character of code page 932 counts once, though it
// takes two bytes there and three in UTF-8.
TEST_F(PathLimitTest, DoubleByteCharactersCountOnce) {
  AddEnv("VYR_CODEPAGE=932");
  const std::string kanji = "\xE6\x97\xA5";  // one character, 0x93 0xFA in code page 932
  std::string fits;  // kFits characters: 27 double-byte ones and 28 single-byte ones
  std::string past;
  for (int i = 0; i < 27; ++i) fits += kanji;
  past = fits + kanji;
  fits += std::string(kFits - 27, 'x');
  past += std::string(kFits - 27, 'x');
  MakeDirs(c_ / dir_);
  WriteFile(c_ / (dir_ + "/" + fits), "");
  WriteFile(c_ / (dir_ + "/" + past), "");
  const Names found = Find(vyrDir_ + "\\*", 0x37);
  ASSERT_EQ(found.size(), 3u);
  EXPECT_EQ(found[2].size(), 27 * 2 + (kFits - 27));  // the one that fits, in code-page bytes
}

// A directory keeps its listing whatever its path; moved deeper or shallower, or reached as
// another drive's root, it shows what its path there allows.
TEST_F(PathLimitTest, ADirectoryMovedOrSeenFromAnotherDriveShowsWhatItsPathThereAllows) {
  // C:\ppp...(150)\qqq...(50): 204 characters.
  const std::string outer(150, 'p');
  const std::string inner(50, 'q');
  MakeDirs(c_ / (outer + "/" + inner));
  WriteFile(c_ / (outer + "/" + inner + "/" + NameOf('a', kFits - 1)), "");
  WriteFile(c_ / (outer + "/" + inner + "/" + NameOf('b', kFits)), "");
  AddEnv("VYR_DRIVE_D=" + (c_ / outer));
  const std::string deep = "C:\\" + outer + "\\" + inner;
  const Names within = {".", "..", NameOf('a', kFits - 1)};
  const Names all = {".", "..", NameOf('a', kFits - 1), NameOf('b', kFits)};
  EXPECT_EQ(Find(deep + "\\*", 0x37), within);
  EXPECT_EQ(Find("D:\\" + inner + "\\*", 0x37), all);
  ASSERT_EQ(host().HostMove(deep.c_str(), ("C:\\" + inner).c_str()), status::kOk);
  EXPECT_EQ(Find("C:\\" + inner + "\\*", 0x37), all);
  ASSERT_EQ(host().HostMove(("C:\\" + inner).c_str(), deep.c_str()), status::kOk);
  EXPECT_EQ(Find(deep + "\\*", 0x37), within);
}

// A tree copy into a path as long as its source's copies exactly what a search of the source
// finds; into a path one character longer, what would pass the limit there stays behind too.
TEST_F(PathLimitTest, ATreeCopyLeavesOutWhatTheSearchLeavesOut) {
  MakeBoundaryEntries();
  const TempDir& e = AddDrive('E', "");
  const std::string same = "E:\\" + std::string(200, 's');
  ASSERT_EQ(host().HostCopy(vyrDir_.c_str(), same.c_str(), 0), status::kOk);
  EXPECT_EQ(Find(same + "\\*", 0x37), Find(vyrDir_ + "\\*", 0x37));
  Names copied = WithinLimit();
  copied.erase(copied.begin(), copied.begin() + 2);
  Names onDisk;
  for (const std::string& entry : ListTree(e / std::string(200, 's'))) {
    onDisk.push_back(entry.ends_with('/') ? entry.substr(0, entry.size() - 1) : entry);
  }
  EXPECT_EQ(onDisk, copied);

  const std::string longer = "E:\\" + std::string(201, 'l');
  ASSERT_EQ(host().HostCopy(vyrDir_.c_str(), longer.c_str(), 0), status::kOk);
  EXPECT_EQ(ListTree(e / std::string(201, 'l')),
            (Names{NameOf('a', kFits - 2), NameOf('a', kFits - 1)}));
}

}  // namespace
}  // namespace vyr::testing
