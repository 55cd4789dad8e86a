// Directory searches: sort order, masks, patterns, `.` and `..`, the snapshot.
#include "host/tests/files_fixture.h"

namespace vyr::testing {
namespace {

using Names = std::vector<std::string>;

// Runs directory searches over entries that the tests mostly plant straight on disk, and compares
// the names that come back. Most tests go through the fixture's Find, which opens a search,
// gathers names until HostFindNext stops answering kOk, and closes the handle; a test that needs
// an entry's status or the handle itself calls the host directly. The host is built from the
// gathered settings at the first host() call, so AddEnv and AddDrive have to come before the first
// search or Put.
class FindTest : public FilesTest {};

TEST_F(FindTest, SortedByFoldedBytesThenOwnBytes) {
  // Written out of order, so the order must come from the search. `b` and `B` are two files, which
  // needs a case-sensitive temporary directory.
  for (const char* n : {"b", "B", "a_", "A", "a", "Z", "_", "a.b", "~x", "1"}) {
    WriteFile(c_ / n, "");
  }
  // Folded: "1" < "A" < "A.B" < "A_" < "B" < "Z" < "_" < "~X"; "A" before "a" by own bytes.
  EXPECT_EQ(Find("C:\\*", 0), (Names{"1", "A", "a", "a.b", "a_", "B", "b", "Z", "_", "~x"}));
}

TEST_F(FindTest, MaskDecidesHiddenSystemAndDirectories) {
  WriteFile(c_ / "plain", "");
  WriteFile(c_ / "hidden", "");
  SetXattr(c_ / "hidden", "user.DOSATTRIB", "0x2");
  WriteFile(c_ / "system", "");
  SetXattr(c_ / "system", "user.DOSATTRIB", "0x4");
  WriteFile(c_ / "ro", "");
  SetXattr(c_ / "ro", "user.DOSATTRIB", "0x21");
  MakeDirs(c_ / "dir");
  MakeDirs(c_ / "hdir");
  // Hidden and a directory at once, so it takes both mask bits to show: 0x10 alone gives `dir` but
  // not `hdir`.
  SetXattr(c_ / "hdir", "user.DOSATTRIB", "0x2");
  struct Case {
    std::uint32_t mask;
    Names names;
  };
  // Low mask bits only widen the result: `ro` shows even with mask 0, since read-only and archived
  // entries are not held back. The same bit in the second byte makes an attribute required: 0x1010
  // leaves just directories, and 0x1012 adds `hdir` but not `hidden`, which is no directory.
  const Case cases[] = {
      {0x00, {"plain", "ro"}},
      {0x01 | 0x20, {"plain", "ro"}},
      {0x02, {"hidden", "plain", "ro"}},
      {0x04, {"plain", "ro", "system"}},
      {0x10, {"dir", "plain", "ro"}},
      {0x37, {"dir", "hdir", "hidden", "plain", "ro", "system"}},
      {0x1010, {"dir"}},
      {0x1012, {"dir", "hdir"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mask);
    EXPECT_EQ(Find("C:\\*.*", c.mask), c.names);
  }
}

TEST_F(FindTest, PatternsWithAndWithoutWildcards) {
  for (const char* n : {"readme", "read.me", "a.txt", "b.TXT", "ab.txt.bak", "x"}) {
    WriteFile(c_ / n, "");
  }
  struct Case {
    const char* pattern;
    Names names;
  };
  // A final `.*` may match nothing, so `*.*` finds `readme` and `*.*.*` finds `a.txt`; `*.**` has
  // no such ending and needs a real dot. `?` takes exactly one character, which may be a dot, as
  // `read?me` shows.
  const Case cases[] = {
      {"*", {"a.txt", "ab.txt.bak", "b.TXT", "read.me", "readme", "x"}},
      {"*.*", {"a.txt", "ab.txt.bak", "b.TXT", "read.me", "readme", "x"}},
      {"**", {"a.txt", "ab.txt.bak", "b.TXT", "read.me", "readme", "x"}},
      {"**.*", {"a.txt", "ab.txt.bak", "b.TXT", "read.me", "readme", "x"}},
      {"*.**", {"a.txt", "ab.txt.bak", "b.TXT", "read.me"}},
      {".*", {}},
      {"*.txt", {"a.txt", "b.TXT"}},
      {"?.TXT", {"a.txt", "b.TXT"}},
      {"??.txt", {}},
      {"read*", {"read.me", "readme"}},
      {"read?me", {"read.me"}},
      {"*.*.bak", {"ab.txt.bak"}},
      {"*.*.*", {"a.txt", "ab.txt.bak", "b.TXT", "read.me"}},
      {"README", {"readme"}},
      {"missing", {}},
      {"r*.*", {"read.me", "readme"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern);
    HostStatus first;
    EXPECT_EQ(Find(std::string("C:\\") + c.pattern, 0x37, &first), c.names);
    // A search without a match fails at the first call; kNoMoreFiles is for the end of a search
    // that did open.
    EXPECT_EQ(first, c.names.empty() ? status::kFileNotFound : status::kOk);
  }
}

TEST_F(FindTest, DotEntriesFirstOutsideTheRootOnly) {
  MakeDirs(c_ / "d/sub");
  WriteFile(c_ / "d/f", "");
  EXPECT_EQ(Find("C:\\d\\*", 0x10), (Names{".", "..", "f", "sub"}));
  EXPECT_EQ(Find("C:\\d\\*.*", 0x1010), (Names{".", "..", "sub"}));
  EXPECT_EQ(Find("C:\\d\\*", 0x00), (Names{"f"}));
  EXPECT_EQ(Find("C:\\d\\f", 0x10), (Names{"f"}));
  EXPECT_EQ(Find("C:\\*", 0x10), (Names{"d"}));
  SearchHandle h;
  FindEntry e;
  // Called directly because Find drops the attributes. A name length of 1 shows that `.` comes
  // before `..`.
  ASSERT_EQ(host().HostFindFirst("C:\\d\\*", 0x10, &h, &e), status::kOk);
  EXPECT_EQ(e.status.attributes & kAttrDirectory, kAttrDirectory);
  EXPECT_EQ(e.nameLength, 1u);
  host().HostFindClose(h);
}

TEST_F(FindTest, SearchIsASnapshotAndHandlesAreChecked) {
  WriteFile(c_ / "a", "12345");
  WriteFile(c_ / "b", "");
  SearchHandle h;
  FindEntry e;
  ASSERT_EQ(host().HostFindFirst("C:\\*", 0, &h, &e), status::kOk);
  EXPECT_STREQ(e.name, "a");
  EXPECT_EQ(e.status.size, 5u);
  // `c` would sort after `b`, so a search that read the directory as it went would still meet it.
  ASSERT_EQ(Put("C:\\c", ""), status::kOk);
  ASSERT_EQ(host().HostFindNext(h, &e), status::kOk);
  EXPECT_STREQ(e.name, "b");
  EXPECT_EQ(host().HostFindNext(h, &e), status::kNoMoreFiles);
  // Running out of names does not close the search: the handle must still close once with kOk.
  EXPECT_EQ(host().HostFindClose(h), status::kOk);
  EXPECT_EQ(host().HostFindNext(h, &e), status::kInvalidHandle);
  EXPECT_EQ(host().HostFindClose(h), status::kInvalidHandle);
  EXPECT_EQ(host().HostFindFirst("C:\\nodir\\*", 0, &h, &e), status::kPathNotFound);
}

TEST_F(FindTest, QuestionMarkMatchesOneDoubleByteCharacter) {
  AddEnv("VYR_CODEPAGE=932");
  const TempDir& s = AddDrive('S', "shortnames");
  ASSERT_EQ(Put("C:\\\x95\x5C.txt", ""), status::kOk);  // one character, then ".txt"
  ASSERT_EQ(Put("C:\\ab.txt", ""), status::kOk);
  EXPECT_EQ(Find("C:\\?.TXT", 0), (Names{"\x95\x5C.txt"}));
  EXPECT_EQ(Find("C:\\??.TXT", 0), (Names{"ab.txt"}));
  // Its second byte is no invalid character of an 8.3 name either.
  ASSERT_EQ(Put("S:\\\x95\x5C.TXT", ""), status::kOk);
  EXPECT_EQ(ListTree(s.path()).size(), 1u);
}

TEST_F(FindTest, ShortNamesDriveShowsOnly83Names) {
  const TempDir& s = AddDrive('S', "shortnames");
  // Planted on disk because the drive itself would refuse the last three: a long base name with
  // spaces, a base of 11 characters, and two dots.
  for (const char* n : {"SHORT.TXT", "lower.c", "Long File Name.txt", "TOOLONGNAME.TXT", "A.B.C"}) {
    WriteFile(s / n, "");
  }
  // Lower case does not make a name unfit for 8.3, and the name is shown in its own case.
  EXPECT_EQ(Find("S:\\*.*", 0x37), (Names{"lower.c", "SHORT.TXT"}));
  FileStatus st;
  EXPECT_EQ(host().HostQueryPathInfo("S:\\LOWER.C", &st), status::kOk);
}

}  // namespace
}  // namespace vyr::testing
