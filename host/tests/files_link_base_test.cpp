// HostSetLinkBase: below the new tree, a copy whose source has an unchanged copy at the same
// place in the earlier tree is a hard link of that copy, whichever call makes it; a file changed
// in any way the rule looks at, or whose earlier copy it cannot vouch for, is copied anew.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "host/ea_list.h"
#include "host/tests/files_fixture.h"
#include "tests/support/change_times.h"

namespace vyr::testing {
namespace {

struct stat StatOf(const std::string& path) {
  struct stat st = {};
  EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
  return st;
}

// Changes a file's bytes in place (same inode, same attributes).
void Overwrite(const std::string& path, const std::string& bytes) {
  const int fd = open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  ASSERT_GE(fd, 0) << path;
  ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  close(fd);
}

void SetLastWrite(const std::string& path, const struct timespec& when) {
  const struct timespec times[2] = {{0, UTIME_OMIT}, when};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

std::vector<unsigned char> OneAttribute(const std::string& name, const std::string& value) {
  std::vector<unsigned char> list(ea::SingleListSize(static_cast<std::uint32_t>(name.size()),
                                                     static_cast<std::uint32_t>(value.size())));
  ea::EncodeSingle(list.data(), name, 0, value.data(), static_cast<std::uint16_t>(value.size()));
  return list;
}

// What a copy of `source` at `copy` must hold, whether linked or copied: the same bytes, the
// same attributes with the same values, the same permission bits and last-write time.
void ExpectCopyOf(const std::string& source, const std::string& copy) {
  EXPECT_EQ(ReadFile(copy), ReadFile(source)) << copy;
  EXPECT_EQ(ListXattrs(copy), ListXattrs(source)) << copy;
  for (const std::string& name : ListXattrs(source)) {
    EXPECT_EQ(GetXattr(copy, name), GetXattr(source, name)) << copy << " " << name;
  }
  const struct stat s = StatOf(source);
  const struct stat c = StatOf(copy);
  EXPECT_EQ(c.st_mode & 07777, s.st_mode & 07777) << copy;
  EXPECT_EQ(c.st_mtim.tv_sec, s.st_mtim.tv_sec) << copy;
  EXPECT_EQ(c.st_mtim.tv_nsec, s.st_mtim.tv_nsec) << copy;
}

class LinkBaseTest : public FilesTest {
 protected:
  void SetUp() override {
    FilesTest::SetUp();
    AddEnv("VYR_COPY_THREADS=4");
    MakeDirs(c_ / "old");
    MakeDirs(c_ / "new");
  }
  bool SameFile(const std::string& a, const std::string& b) {
    const struct stat x = StatOf(a);
    const struct stat y = StatOf(b);
    return x.st_dev == y.st_dev && x.st_ino == y.st_ino;
  }
  // The desktop files the tree copy sees, each with its user attributes and a last-write time
  // of its own.
  void WriteDesktopFile(const std::string& relative, const std::string& bytes,
                        const std::string& word = "0x20") {
    const std::string path = c_ / ("src/" + relative);
    WriteFile(path, bytes);
    SetXattr(path, "user.DOSATTRIB", word);
    SetXattr(path, "user.NOTE", "note of " + relative);
    SetXattr(path, "user..LONGNAME", "long name of " + relative);
    SetLastWrite(path, {1600000000 + static_cast<long>(bytes.size()), 123456789});
  }
};

// One tree, copied first into the earlier tree, then into the new one with linking on. Each
// file stands for one case: a change of its source after the earlier copy, or of its earlier
// copy. Where a change of the source would show in its change time anyway, the earlier copy's
// change time is moved past it afterwards (its mode set again), so that the case shows that its
// own comparison holds.
TEST_F(LinkBaseTest, ATreeCopyLinksWhatIsUnchangedAndCopiesEveryChange) {
  using Change = std::function<void(const std::string& source, const std::string& earlier)>;
  struct Case {
    std::string name;       // below src and below each tree's DESKTOP
    std::string finalName;  // the source's name after the change
    bool linked;
    Change change;
    bool earlierChangedAfter;
  };
  const Change nothing = [](const std::string&, const std::string&) {};
  const std::vector<Case> cases = {
      {"same.txt", "same.txt", true, nothing, false},
      {"empty", "empty", true, nothing, false},
      {"sub/deeper/same.txt", "sub/deeper/same.txt", true, nothing, false},
      {"read only.txt", "read only.txt", true, nothing, false},
      {"size.txt", "size.txt", false,
       [](const std::string& s, const std::string&) {
         const struct timespec kept = StatOf(s).st_mtim;
         Overwrite(s, *ReadFile(s) + "!");
         SetLastWrite(s, kept);
       },
       true},
      // Only the change time tells this one.
      {"bytes.txt", "bytes.txt", false,
       [](const std::string& s, const std::string&) {
         const struct timespec kept = StatOf(s).st_mtim;
         std::string bytes = *ReadFile(s);
         bytes[0] = 'X';
         Overwrite(s, bytes);
         SetLastWrite(s, kept);
       },
       false},
      {"mtime.txt", "mtime.txt", false,
       [](const std::string& s, const std::string&) {
         SetLastWrite(s, {StatOf(s).st_mtim.tv_sec, 1});
       },
       true},
      {"word.txt", "word.txt", false,
       [](const std::string& s, const std::string&) { SetXattr(s, "user.DOSATTRIB", "0x22"); },
       true},
      {"note.txt", "note.txt", false,
       [](const std::string& s, const std::string&) { SetXattr(s, "user.NOTE", "changed"); }, true},
      {"added.txt", "added.txt", false,
       [](const std::string& s, const std::string&) { SetXattr(s, "user.TAGS", "new"); }, true},
      {"longname.txt", "longname.txt", false,
       [](const std::string& s, const std::string&) {
         SetXattr(s, "user..LONGNAME", "another long name");
       },
       true},
      {"mode.txt", "mode.txt", false,
       [](const std::string& s, const std::string&) { chmod(s.c_str(), 0640); }, true},
      // The same name to VYR, another one on disk.
      {"Renamed.txt", "RENAMED.TXT", false,
       [](const std::string& s, const std::string&) {
         std::filesystem::rename(s, std::filesystem::path(s).parent_path() / "RENAMED.TXT");
       },
       true},
      // Only the change time tells this one: touched right after the earlier copy, within the
      // same second.
      {"touched.txt", "touched.txt", false,
       [](const std::string& s, const std::string&) { chmod(s.c_str(), 0644); }, false},
      {"two links.txt", "two links.txt", false,
       [this](const std::string&, const std::string& e) {
         ASSERT_EQ(link(e.c_str(), (c_ / "elsewhere").c_str()), 0);
       },
       false},
      {"fifo.txt", "fifo.txt", false,
       [](const std::string&, const std::string& e) {
         std::filesystem::remove(e);
         ASSERT_EQ(mkfifo(e.c_str(), 0644), 0);
       },
       false},
  };
  MakeDirs(c_ / "src/sub/deeper");
  std::vector<std::string> sources;
  for (const Case& c : cases) {
    WriteDesktopFile(c.name, std::string(c.name == "empty" ? 0 : 1000, 'a'));
    sources.push_back(c_ / ("src/" + c.name));
  }
  SetXattr(c_ / "src/read only.txt", "user.DOSATTRIB", "0x21");
  chmod((c_ / "src/read only.txt").c_str(), 0444);
  WaitForLaterChangeTimes(c_ / "probe", sources);
  ASSERT_EQ(host().HostCopy("C:\\src", "C:\\old\\DESKTOP", kCopyReplace | kCopyFailIfEasLost),
            status::kOk);

  std::vector<std::string> changed;
  for (const Case& c : cases) {
    c.change(c_ / ("src/" + c.name), c_ / ("old/DESKTOP/" + c.name));
    if (c.earlierChangedAfter) changed.push_back(c_ / ("src/" + c.finalName));
  }
  WaitForLaterChangeTimes(c_ / "probe", changed);
  for (const Case& c : cases) {
    const std::string earlier = c_ / ("old/DESKTOP/" + c.name);
    if (c.earlierChangedAfter) {
      ASSERT_EQ(chmod(earlier.c_str(), StatOf(earlier).st_mode & 07777), 0);
    }
  }

  ResetHost();  // as a second run would
  ASSERT_EQ(host().HostSetLinkBase("C:\\new", "C:\\old"), status::kOk);
  ASSERT_EQ(host().HostCopy("C:\\src", "C:\\new\\DESKTOP", kCopyReplace | kCopyFailIfEasLost),
            status::kOk);
  ASSERT_EQ(host().HostSetLinkBase(nullptr, nullptr), status::kOk);

  EXPECT_EQ(ListTree(c_ / "new/DESKTOP"), ListTree(c_ / "src"));
  for (const Case& c : cases) {
    const std::string copy = c_ / ("new/DESKTOP/" + c.finalName);
    ExpectCopyOf(c_ / ("src/" + c.finalName), copy);
    EXPECT_EQ(SameFile(copy, c_ / ("old/DESKTOP/" + c.name)), c.linked) << c.name;
    EXPECT_EQ(StatOf(copy).st_nlink, c.linked ? 2u : 1u) << c.name;
  }
  // The earlier tree goes once the new one stands: each linked file is left with one link.
  std::filesystem::remove_all(c_ / "old");
  EXPECT_EQ(StatOf(c_ / "new/DESKTOP/same.txt").st_nlink, 1u);
  ExpectCopyOf(c_ / "src/same.txt", c_ / "new/DESKTOP/same.txt");
}

// Each copy call links, under the name its copy ends under: HostCopy on the caller's thread and
// whole-or-old (made under a working name, then renamed), HostCopyFiles with the word its request
// gives, HostCopyLater with the attributes given beside it. A request that would give the copy
// another word or attribute than the earlier file holds is copied.
TEST_F(LinkBaseTest, EveryCopyCallLinksUnderTheNameItsCopyEndsUnder) {
  MakeDirs(c_ / "src");
  WriteDesktopFile("f.txt", "the file");
  WaitForLaterChangeTimes(c_ / "probe", {c_ / "src/f.txt"});
  const std::vector<unsigned char> longName = OneAttribute(".LONGNAME", "given beside");
  const std::vector<unsigned char> otherName = OneAttribute(".LONGNAME", "another");
  const auto copy = [this](std::uint32_t options) {
    return [this, options](const std::string& target) {
      return host().HostCopy("C:\\src\\f.txt", target.c_str(), options);
    };
  };
  const auto files = [this](std::uint32_t word) {
    return [this, word](const std::string& target) {
      FileCopyRequest request{"C:\\src\\f.txt", target.c_str(), word, nullptr};
      return host().HostCopyFiles(&request, 1, kCopyReplace);
    };
  };
  const auto later = [this](const std::vector<unsigned char>& eas) {
    return [this, &eas](const std::string& target) {
      const HostStatus s = host().HostCopyLater("C:\\src\\f.txt", target.c_str(),
                                                kCopyReplace | kCopyFailIfEasLost, eas.data());
      return s != status::kOk ? s : host().HostCopyWait(nullptr, 0);
    };
  };
  using Copy = std::function<HostStatus(const std::string& target)>;
  struct Case {
    std::string name;
    Copy earlier;  // how the earlier copy was made
    Copy again;    // and the new one
    bool linked;
  };
  const std::vector<Case> cases = {
      {"copy", copy(kCopyReplace), copy(kCopyReplace), true},
      {"whole", copy(kCopyReplace | kCopyWholeOrOld), copy(kCopyReplace | kCopyWholeOrOld), true},
      {"word", files(0x21), files(0x21), true},
      {"other word", files(0x21), files(0x23), false},
      {"long name", later(longName), later(longName), true},
      {"other long name", later(longName), later(otherName), false},
  };
  for (const Case& c : cases) ASSERT_EQ(c.earlier("C:\\old\\" + c.name), status::kOk) << c.name;
  ResetHost();
  ASSERT_EQ(host().HostSetLinkBase("C:\\new", "C:\\old"), status::kOk);
  std::vector<std::string> names;
  for (const Case& c : cases) {
    ASSERT_EQ(c.again("C:\\new\\" + c.name), status::kOk) << c.name;
    EXPECT_EQ(SameFile(c_ / ("new/" + c.name), c_ / ("old/" + c.name)), c.linked) << c.name;
    EXPECT_EQ(ReadFile(c_ / ("new/" + c.name)), "the file") << c.name;
    names.push_back(c.name);
  }
  std::sort(names.begin(), names.end());
  // No working entry is left, and each copy has what it was asked for.
  EXPECT_EQ(ListTree(c_ / "new"), names);
  EXPECT_EQ(Attributes("C:\\new\\word"), 0x21u);
  EXPECT_EQ(Attributes("C:\\new\\other word"), 0x23u);
  EXPECT_EQ(GetXattr(c_ / "new/other long name", "user..LONGNAME"), "another");
  // Setting the word a linked copy has already, as a caller does after a copy, keeps the link.
  EXPECT_EQ(SetAttributes("C:\\new\\word", 0x21), status::kOk);
  EXPECT_TRUE(SameFile(c_ / "new/word", c_ / "old/word"));
}

// Only a copy below the new tree links, and only while the trees are set: a refused call, a
// call with both paths null, an earlier tree that does not exist and a target elsewhere all
// leave the copy a copy. Each settings' copy replaces the one before.
TEST_F(LinkBaseTest, OnlyACopyBelowTheNewTreeLinksAndOnlyWhileTheTreesAreSet) {
  MakeDirs(c_ / "src");
  MakeDirs(c_ / "other");
  WriteDesktopFile("f.txt", "the file");
  WaitForLaterChangeTimes(c_ / "probe", {c_ / "src/f.txt"});
  ASSERT_EQ(host().HostCopy("C:\\src\\f.txt", "C:\\old\\f.txt", 0), status::kOk);
  ASSERT_EQ(host().HostCopy("C:\\src\\f.txt", "C:\\old\\DESKTOP", 0), status::kOk);
  struct Case {
    const char* newTree;
    const char* earlierTree;
    HostStatus status;
    const char* target;
    const char* linuxTarget;
    bool linked;
  };
  const Case cases[] = {
      {"C:\\new", "C:\\old", status::kOk, "C:\\new\\f.txt", "new/f.txt", true},
      {"c:/NEW/", "c:/OLD", status::kOk, "C:\\new\\f.txt", "new/f.txt", true},
      {"C:\\", "C:\\old", status::kOk, "C:\\f.txt", "f.txt", true},
      {nullptr, nullptr, status::kOk, "C:\\new\\f.txt", "new/f.txt", false},
      {"C:\\new", nullptr, status::kInvalidParameter, "C:\\new\\f.txt", "new/f.txt", false},
      {nullptr, "C:\\old", status::kInvalidParameter, "C:\\new\\f.txt", "new/f.txt", false},
      {"", "C:\\old", status::kFileNotFound, "C:\\new\\f.txt", "new/f.txt", false},
      {"C:\\new", "Q:\\old", status::kInvalidDrive, "C:\\new\\f.txt", "new/f.txt", false},
      {"C:\\ne|w", "C:\\old", status::kInvalidName, "C:\\new\\f.txt", "new/f.txt", false},
      {"C:\\new", "C:\\missing", status::kOk, "C:\\new\\f.txt", "new/f.txt", false},
      {"C:\\new", "C:\\old", status::kOk, "C:\\other\\f.txt", "other/f.txt", false},
      // A file made as the new tree itself lies in the tree's parent, not below it.
      {"C:\\old\\DESKTOP", "C:\\old", status::kOk, "C:\\old\\DESKTOP", "old/DESKTOP", false},
  };
  for (const Case& c : cases) {
    const std::string what = std::string(c.newTree ? c.newTree : "(null)") + " " +
                             (c.earlierTree ? c.earlierTree : "(null)") + " " + c.target;
    // A good setting first, which a refused call must not leave standing.
    ASSERT_EQ(host().HostSetLinkBase("C:\\new", "C:\\old"), status::kOk);
    EXPECT_EQ(host().HostSetLinkBase(c.newTree, c.earlierTree), c.status) << what;
    ASSERT_EQ(host().HostCopy("C:\\src\\f.txt", c.target, kCopyReplace), status::kOk) << what;
    const std::string copy = c_ / c.linuxTarget;
    EXPECT_EQ(SameFile(copy, c_ / "old/f.txt"), c.linked) << what;
    ExpectCopyOf(c_ / "src/f.txt", copy);
    // The earlier file is left with its one link for the next case.
    ASSERT_EQ(host().HostDelete(c.target), status::kOk) << what;
  }
}

}  // namespace
}  // namespace vyr::testing
