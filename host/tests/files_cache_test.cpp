// What the host keeps between calls (open directories, listings) never gives a stale answer
// after a change the host made itself, and a change made behind its back never leads an
// operation outside the drive's root.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "host/tests/files_fixture.h"

namespace vyr::testing {
namespace {

class CacheTest : public FilesTest {
 protected:
  void SetUp() override {
    FilesTest::SetUp();
    MakeDirs(c_ / "A/B");
    WriteFile(c_ / "A/B/f", "old");
  }
  // Makes the host resolve (and keep) C:\A and C:\A\B.
  void Warm() {
    HostStatus s;
    ASSERT_EQ(Get("C:\\A\\B\\f", &s), "old");
    ASSERT_EQ(s, status::kOk);
  }
};

// The host moves a directory on the way of paths it resolved before; the old paths lead
// nowhere, the new ones to the moved tree, and a new directory under the old name is a
// directory of its own.
TEST_F(CacheTest, PathsThroughADirectoryTheHostMovedFollowTheMove) {
  struct Case {
    const char* from;  // below the case's own top directory
    const char* to;
    const char* movedFile;  // A\B\f after the move
    bool topMoved;          // A itself moved away
  };
  const Case cases[] = {
      {"A", "Z", "Z\\B\\f", true},
      {"A\\B", "B2", "B2\\f", false},
      {"A\\B", "A\\C", "A\\C\\f", false},
  };
  for (int i = 0; i < 3; ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(std::string(c.from) + " -> " + c.to);
    const std::string top = "P" + std::to_string(i);
    const std::string at = "C:\\" + top + "\\";
    MakeDirs(c_ / (top + "/A/B"));
    WriteFile(c_ / (top + "/A/B/f"), "old");
    HostStatus s;
    ASSERT_EQ(Get(at + "A\\B\\f", &s), "old");

    ASSERT_EQ(host().HostMove((at + c.from).c_str(), (at + c.to).c_str()), status::kOk);
    FileStatus st;
    EXPECT_EQ(host().HostQueryPathInfo((at + "A\\B\\f").c_str(), &st), status::kPathNotFound);
    EXPECT_EQ(Put(at + "A\\B\\g", "g"), status::kPathNotFound);
    EXPECT_EQ(Get(at + c.movedFile, &s), "old");
    if (c.topMoved) {
      ASSERT_EQ(host().HostCreateDir((at + "A").c_str()), status::kOk);
    }
    ASSERT_EQ(host().HostCreateDir((at + "A\\B").c_str()), status::kOk);
    ASSERT_EQ(Put(at + "A\\B\\f", "new"), status::kOk);
    EXPECT_EQ(ReadFile(c_ / (top + "/A/B/f")), "new");
    EXPECT_EQ(Get(at + c.movedFile, &s), "old");
    EXPECT_EQ(Find(at + "A\\B\\*", 0x07), std::vector<std::string>{"f"});
  }
}

// A letter-case rename of a directory: paths in the new spelling, and in the old one (names
// compare without regard to case), reach the same directory.
TEST_F(CacheTest, ALetterCaseRenameKeepsThePathsWorking) {
  Warm();
  ASSERT_EQ(host().HostMove("C:\\A\\B", "C:\\A\\b"), status::kOk);
  EXPECT_TRUE(Exists(c_ / "A/b/f"));
  HostStatus s;
  EXPECT_EQ(Get("C:\\A\\b\\f", &s), "old");
  EXPECT_EQ(Get("C:\\A\\B\\f", &s), "old");
  ASSERT_EQ(Put("C:\\A\\B\\g", "g"), status::kOk);
  EXPECT_EQ(ReadFile(c_ / "A/b/g"), "g");
  std::uint32_t length = 260;
  char current[260];
  ASSERT_EQ(host().HostSetCurrentDir("C:\\a\\B"), status::kOk);
  ASSERT_EQ(host().HostQueryCurrentDir(3, current, &length), status::kOk);
  EXPECT_STREQ(current, "A\\b");
}

// Behind the host's back a directory it keeps open is moved away and a link to a directory
// outside the root put in its place: whatever the host does next stays inside the root.
TEST_F(CacheTest, ADirectorySwappedForALinkBehindTheHostsBackLeadsNowhereOutside) {
  TempDir outside;
  Warm();
  ASSERT_EQ(std::rename((c_ / "A").c_str(), (c_ / "A.old").c_str()), 0);
  ASSERT_EQ(symlink(outside.path().c_str(), (c_ / "A").c_str()), 0);
  MakeDirs(c_ / "src");
  WriteFile(c_ / "src/s", "s");

  Put("C:\\A\\B\\put", "x");
  host().HostCreateDir("C:\\A\\B\\dir");
  host().HostCopy("C:\\src", "C:\\A\\B\\copy", kCopyReplace);
  host().HostCopy("C:\\src\\s", "C:\\A\\s", kCopyReplace);
  Put("C:\\A\\put", "x");
  EXPECT_EQ(ListTree(outside.path()), std::vector<std::string>{});
  // A search of the drive's root shows no A: the link is invisible.
  EXPECT_EQ(Find("C:\\*", 0x37), (std::vector<std::string>{"A.old", "src"}));
}

// Behind the host's back a directory it keeps open is removed and made anew: the host writes
// into the new one, not into the removed one.
TEST_F(CacheTest, ADirectoryRemovedAndMadeAgainBehindTheHostsBackIsTheNewOne) {
  Warm();
  std::filesystem::remove_all(c_.path() + "/A");
  MakeDirs(c_ / "A/B");
  ASSERT_EQ(Put("C:\\A\\B\\g", "g"), status::kOk);
  EXPECT_EQ(ReadFile(c_ / "A/B/g"), "g");
  EXPECT_EQ(Find("C:\\A\\B\\*", 0x07), std::vector<std::string>{"g"});
}

// A directory the host made is listed as empty without being read; what another process puts
// into it afterwards is seen once the directory's time moves, and what the host puts there at
// once.
TEST_F(CacheTest, ADirectoryTheHostMadeStartsEmptyAndShowsLaterChanges) {
  ASSERT_EQ(host().HostCreateDir("C:\\A\\new"), status::kOk);
  EXPECT_EQ(Find("C:\\A\\new\\*", 0x37), (std::vector<std::string>{".", ".."}));
  ASSERT_EQ(Put("C:\\A\\new\\own", "own"), status::kOk);
  EXPECT_EQ(Find("C:\\A\\new\\*", 0x07), std::vector<std::string>{"own"});
  WriteFile(c_ / "A/new/other", "other");
  const struct timespec later[2] = {{0, UTIME_OMIT}, {1700000000, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, (c_ / "A/new").c_str(), later, 0), 0);
  EXPECT_EQ(Find("C:\\A\\new\\*", 0x07), (std::vector<std::string>{"other", "own"}));
  HostStatus s;
  EXPECT_EQ(Get("C:\\A\\new\\other", &s), "other");

  // Made again behind the host's back, with something in it: the new directory is read.
  Warm();
  ASSERT_EQ(host().HostCreateDir("C:\\A\\B\\made"), status::kOk);
  std::filesystem::remove_all(c_.path() + "/A/B/made");
  MakeDirs(c_ / "A/B/made");
  WriteFile(c_ / "A/B/made/inside", "in");
  ASSERT_EQ(utimensat(AT_FDCWD, (c_ / "A/B/made").c_str(), later, 0), 0);
  EXPECT_EQ(Find("C:\\A\\B\\made\\*", 0x07), std::vector<std::string>{"inside"});
}

// While a search of a directory is open (a walk of it under way), its listing stands as the
// host keeps it: what the host itself changes there meanwhile is seen at once, and so is a
// change through another drive whose root lies in this drive's tree (whose listings do not
// stand, so the directory's time tells it); the disk holds what was done.
TEST_F(CacheTest, WhatTheHostChangesDuringAnOpenSearchIsSeenAtOnce) {
  AddEnv("VYR_DRIVE_D=" + (c_ / "A"));
  // The directory's time stands far back, so that any change moves it whatever the clock.
  const struct timespec old[2] = {{0, UTIME_OMIT}, {1500000000, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, (c_ / "A/B").c_str(), old, 0), 0);
  SearchHandle h;
  FindEntry e;
  ASSERT_EQ(host().HostFindFirst("C:\\A\\B\\*", 0x07, &h, &e), status::kOk);

  // Through drive D first: drive C's listing has no word of it, only the directory's time.
  ASSERT_EQ(Put("D:\\B\\other", "other"), status::kOk);
  HostStatus s;
  EXPECT_EQ(Get("C:\\A\\B\\other", &s), "other");
  ASSERT_EQ(Put("C:\\A\\B\\own", "own"), status::kOk);
  ASSERT_EQ(host().HostDelete("C:\\A\\B\\f"), status::kOk);
  EXPECT_EQ(Get("C:\\A\\B\\own", &s), "own");
  EXPECT_EQ(Get("C:\\A\\B\\other", &s), "other");
  EXPECT_EQ(s, status::kOk);
  Get("C:\\A\\B\\f", &s);
  EXPECT_EQ(s, status::kFileNotFound);
  EXPECT_EQ(Find("C:\\A\\B\\*", 0x07), (std::vector<std::string>{"other", "own"}));
  EXPECT_EQ(host().HostFindClose(h), status::kOk);
  EXPECT_EQ(ListTree(c_.path()), (std::vector<std::string>{"A/", "A/B/", "A/B/other", "A/B/own"}));
  EXPECT_EQ(ReadFile(c_ / "A/B/own"), "own");
  EXPECT_EQ(ReadFile(c_ / "A/B/other"), "other");
}

// More directories than the host keeps open or keeps listings of: a tree walked, copied, and
// changed through the host afterwards reads back exactly as the disk holds it.
TEST_F(CacheTest, ManyMoreDirectoriesThanAreKeptReadBackExactly) {
  constexpr int kDirs = 150;  // more than the open directories and listings kept
  auto dirName = [](int i) { return "D" + std::to_string(i); };
  for (int i = 0; i < kDirs; ++i) {
    ASSERT_EQ(host().HostCreateDir(("C:\\" + dirName(i)).c_str()), status::kOk);
    ASSERT_EQ(host().HostCreateDir(("C:\\" + dirName(i) + "\\IN").c_str()), status::kOk);
    ASSERT_EQ(Put("C:\\" + dirName(i) + "\\IN\\one", "1"), status::kOk);
  }
  for (int i = 0; i < kDirs; ++i) {
    ASSERT_EQ(Put("C:\\" + dirName(i) + "\\IN\\two", "2"), status::kOk);
    ASSERT_EQ(host().HostMove(("C:\\" + dirName(i) + "\\IN\\one").c_str(),
                              ("C:\\" + dirName(i) + "\\IN\\uno").c_str()),
              status::kOk);
  }
  for (int i = 0; i < kDirs; i += 7) {
    EXPECT_EQ(Find("C:\\" + dirName(i) + "\\IN\\*", 0x07),
              (std::vector<std::string>{"two", "uno"}));
  }
  // A tree copy wider than the bounds, then merged again.
  MakeDirs(c_ / "T");
  for (int i = 0; i < kDirs; ++i) {
    MakeDirs(c_ / ("T/" + dirName(i)));
    WriteFile(c_ / ("T/" + dirName(i) + "/f"), std::to_string(i));
  }
  ASSERT_EQ(host().HostCopy("C:\\T", "C:\\U", 0), status::kOk);
  ASSERT_EQ(host().HostCopy("C:\\T", "C:\\U", kCopyReplace), status::kOk);
  EXPECT_EQ(ListTree(c_ / "U"), ListTree(c_ / "T"));
  HostStatus s;
  EXPECT_EQ(Get("C:\\U\\" + dirName(kDirs - 1) + "\\f", &s), std::to_string(kDirs - 1));
}

// A directory of a few hundred entries, whose names are in upper case, in lower case, or hold
// a letter that the code page writes otherwise than Linux does, changed through the host by
// many removals, renames and additions: every name is still found in any letter case, no
// removed one is, and a search and a tree copy show exactly what remains.
TEST_F(CacheTest, ALargeDirectoryAnswersEveryNameAfterManyChanges) {
  AddEnv("VYR_CODEPAGE=850");
  constexpr int kNames = 380;
  // The name in the code page and on Linux of entry i.
  auto name = [](int i) -> std::pair<std::string, std::string> {
    char n[16];
    std::snprintf(n, sizeof n, "%03d", i);
    switch (i % 3) {
      case 0:
        return {std::string("file") + n, std::string("file") + n};
      case 1:
        return {std::string("FILE") + n + ".X", std::string("FILE") + n + ".X"};
      default:
        return {std::string("Caf\x82") + n, std::string("Caf\xC3\xA9") + n};  // é
    }
  };
  auto upper = [](std::string text) {
    for (char& c : text) {
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return text;
  };
  MakeDirs(c_ / "BIG");
  for (int i = 0; i < kNames; ++i) WriteFile(c_ / ("BIG/" + name(i).second), std::to_string(i));

  std::map<std::string, bool> present;  // name in the code page: whether it should be found
  for (int i = 0; i < kNames; ++i) present[name(i).first] = true;
  for (int i = 0; i < kNames; i += 3) {
    ASSERT_EQ(host().HostDelete(("C:\\BIG\\" + name(i).first).c_str()), status::kOk);
    present[name(i).first] = false;
  }
  for (int i = 1; i < kNames; i += 9) {
    const std::string to = "moved" + std::to_string(i);
    ASSERT_EQ(host().HostMove(("C:\\BIG\\" + name(i).first).c_str(), ("C:\\BIG\\" + to).c_str()),
              status::kOk);
    present[name(i).first] = false;
    present[to] = true;
  }
  for (int i = 0; i < kNames; i += 6) {
    const std::string made = "new" + std::to_string(i);
    ASSERT_EQ(host().HostCreateDir(("C:\\BIG\\" + made).c_str()), status::kOk);
    present[made] = true;
  }

  std::vector<std::string> remaining;
  for (const auto& [n, found] : present) {
    FileStatus st;
    SCOPED_TRACE(n);
    EXPECT_EQ(host().HostQueryPathInfo(("C:\\BIG\\" + upper(n)).c_str(), &st),
              found ? status::kOk : status::kFileNotFound);
    if (found) remaining.push_back(n);
  }
  std::sort(remaining.begin(), remaining.end(),
            [&](const std::string& a, const std::string& b) { return upper(a) < upper(b); });
  remaining.insert(remaining.begin(), {".", ".."});
  EXPECT_EQ(Find("C:\\BIG\\*", 0x37), remaining);
  ASSERT_EQ(host().HostCopy("C:\\BIG", "C:\\COPY", 0), status::kOk);
  EXPECT_EQ(Find("C:\\COPY\\*", 0x37), remaining);
  EXPECT_EQ(ListTree(c_ / "COPY"), ListTree(c_ / "BIG"));
}

}  // namespace
}  // namespace vyr::testing
