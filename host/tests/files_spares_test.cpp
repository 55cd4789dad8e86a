// Files that HostDelete keeps as spares once a program asks for it: a copy made over them
// leaves what a copy onto a fresh drive leaves, a file with another link is never one of them,
// and the spare directory goes with its host, or with the next host when its own was killed.
// HostDeleteTree removes a tree in one step into the spares, and only a tree the drive shows
// whole.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>

#include "host/linux/linux_host.h"
#include "host/linux/spare_files.h"
#include "host/tests/files_fixture.h"

namespace vyr::testing {
namespace {

struct stat StatOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
  return st;
}

// Each file below `root` with what a copy gives it: bytes, permission bits, last-write time to
// the nanosecond and every user attribute with its value.
std::map<std::string, std::string> CopyState(const std::string& root) {
  std::map<std::string, std::string> state;
  for (const std::string& relative : ListTree(root)) {
    if (relative.ends_with('/')) continue;
    const std::string path = root + "/" + relative;
    const struct stat st = StatOf(path);
    std::string line = "mode " + std::to_string(st.st_mode & 07777) + " mtime " +
                       std::to_string(st.st_mtim.tv_sec) + "." +
                       std::to_string(st.st_mtim.tv_nsec);
    for (const std::string& key : ListXattrs(path)) {
      line += " " + key + "=" + GetXattr(path, key).value_or("?");
    }
    state[relative] = line + " bytes " + ReadFile(path).value_or("?");
  }
  return state;
}

std::set<ino_t> Inodes(const std::string& root) {
  std::set<ino_t> inodes;
  for (const std::string& relative : ListTree(root)) {
    if (!relative.ends_with('/')) inodes.insert(StatOf(root + "/" + relative).st_ino);
  }
  return inodes;
}

std::vector<std::string> SpareDirectories(const std::string& root) {
  std::vector<std::string> found;
  for (const std::string& entry : ListTree(root)) {
    if (entry.starts_with(linuxhost::kSpareDirectoryPrefix) &&
        entry.find('/') == entry.size() - 1) {
      found.push_back(entry);
    }
  }
  return found;
}

class SparesTest : public FilesTest {
 protected:
  void SetUp() override {
    FilesTest::SetUp();
    // Sizes from empty to several copy buffers; a read-only file; attributes of both kinds.
    MakeDirs(c_ / "src/sub");
    WriteFile(c_ / "src/a.txt", "alpha");
    SetXattr(c_ / "src/a.txt", "user.DOSATTRIB", "0x22");
    SetXattr(c_ / "src/a.txt", "user.NOTE", "kept");
    WriteFile(c_ / "src/empty", "");
    WriteFile(c_ / "src/sub/ro.txt", "read-only");
    SetXattr(c_ / "src/sub/ro.txt", "user.DOSATTRIB", "0x21");
    chmod((c_ / "src/sub/ro.txt").c_str(), 0444);
    std::string big(3 << 20, '\0');
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7 + i / 4096);
    WriteFile(c_ / "src/sub/big.bin", big);
    struct timespec times[2] = {{1500000000, 123}, {1500000000, 456}};
    utimensat(AT_FDCWD, (c_ / "src/a.txt").c_str(), times, 0);
  }

  // Deletes every file below C:\old through the host, read-only ones too, then its folders.
  void DeleteOld() {
    for (const char* file : {"C:\\old\\a.txt", "C:\\old\\empty", "C:\\old\\sub\\ro.txt",
                             "C:\\old\\sub\\big.bin"}) {
      SetAttributes(file, 0x20);
      ASSERT_EQ(host().HostDelete(file), status::kOk) << file;
    }
    ASSERT_EQ(host().HostDeleteDir("C:\\old\\sub"), status::kOk);
    ASSERT_EQ(host().HostDeleteDir("C:\\old"), status::kOk);
  }

  linuxhost::LinuxHost& Linux() { return static_cast<linuxhost::LinuxHost&>(host()); }
};

TEST_F(SparesTest, ACopyWrittenOverSparesLeavesWhatAFreshCopyLeaves) {
  ASSERT_EQ(host().HostCopy("C:\\src", "C:\\fresh", 0), status::kOk);
  ASSERT_EQ(host().HostCopy("C:\\src", "C:\\old", 0), status::kOk);
  // The old copy differs from what the new one must be: other bytes, longer and shorter,
  // attributes the source lacks, other modes.
  WriteFile(c_ / "old/a.txt", std::string(100000, 'x'));
  SetXattr(c_ / "old/a.txt", "user.STALE", "must go");
  SetXattr(c_ / "old/empty", "user.DOSATTRIB", "0x27");
  chmod((c_ / "old/empty").c_str(), 0600);
  WriteFile(c_ / "old/sub/big.bin", "short");
  const std::set<ino_t> old = Inodes(c_ / "old");

  Linux().KeepSpares(3);
  DeleteOld();
  ASSERT_EQ(host().HostCopy("C:\\src", "C:\\new", 0), status::kOk);

  EXPECT_EQ(CopyState(c_ / "new"), CopyState(c_ / "fresh"));
  EXPECT_EQ(Inodes(c_ / "new"), old) << "the new copy was not written over the spares";
}

TEST_F(SparesTest, AFileWithAnotherLinkIsNeverWrittenOver) {
  TempDir outside;
  WriteFile(c_ / "linked.txt", "the outside link keeps this");
  ASSERT_EQ(link((c_ / "linked.txt").c_str(), (outside / "link").c_str()), 0);
  const ino_t linked = StatOf(c_ / "linked.txt").st_ino;
  Linux().KeepSpares(3);
  ASSERT_EQ(host().HostDelete("C:\\linked.txt"), status::kOk);
  EXPECT_FALSE(Exists(c_ / "linked.txt"));
  ASSERT_EQ(host().HostCopy("C:\\src", "C:\\new", 0), status::kOk);
  EXPECT_EQ(Inodes(c_ / "new").count(linked), 0u);
  EXPECT_EQ(ReadFile(outside / "link"), "the outside link keeps this");
  EXPECT_EQ(StatOf(outside / "link").st_nlink, 1u);
}

TEST_F(SparesTest, TheSpareDirectoryGoesWithItsHostAndALeftOneWithTheNext) {
  // Held by a host that still runs, made when it kept its first spare: a host that keeps
  // none changes nothing.
  WriteFile(c_ / "first.txt", "the running host's spare");
  std::unique_ptr<linuxhost::LinuxHost> running = MakeHost({"VYR_DRIVE_C=" + c_.path()});
  running->KeepSpares(3);
  EXPECT_EQ(SpareDirectories(c_.path()), std::vector<std::string>{});
  ASSERT_EQ(running->HostDelete("C:\\first.txt"), status::kOk);
  const std::vector<std::string> runningOnly = SpareDirectories(c_.path());
  ASSERT_EQ(runningOnly.size(), 1u);
  // Left by a host that was killed: unlocked, holding a spare.
  const std::string left = c_ / (std::string(linuxhost::kSpareDirectoryPrefix) + "1");
  MakeDirs(left);
  WriteFile(left + "/0", "a spare of a killed run");

  {
    std::unique_ptr<linuxhost::LinuxHost> next = MakeHost({"VYR_DRIVE_C=" + c_.path()});
    next->KeepSpares(3);
    ASSERT_EQ(next->HostCopy("C:\\src", "C:\\copy", 0), status::kOk);
    ASSERT_EQ(next->HostDelete("C:\\copy\\a.txt"), status::kOk);
    EXPECT_FALSE(Exists(left));
    // The running host's and its own.
    EXPECT_EQ(SpareDirectories(c_.path()).size(), 2u);
  }
  // Its own went with it, spare and all; the running host's stays while it runs.
  EXPECT_EQ(SpareDirectories(c_.path()), runningOnly);
  running.reset();
  EXPECT_EQ(SpareDirectories(c_.path()), std::vector<std::string>{});
  EXPECT_FALSE(Exists(c_ / "copy/a.txt"));
}

TEST_F(SparesTest, ATreeGoesInOneStepOnlyWhenTheDriveShowsAllOfIt) {
  const TempDir& readOnly = AddDrive('R', "ro");
  MakeDirs(readOnly / "T");
  const auto tree = [&](const std::string& name) {
    MakeDirs(c_ / (name + "/sub"));
    WriteFile(c_ / (name + "/sub/file.txt"), "x");
    WriteFile(c_ / (name + "/ro.txt"), "read-only");
    SetXattr(c_ / (name + "/ro.txt"), "user.DOSATTRIB", "0x21");
    chmod((c_ / (name + "/ro.txt")).c_str(), 0444);
    SetXattr(c_ / name, "user.DOSATTRIB", "0x11");
  };
  tree("Whole");
  tree("Link");
  ASSERT_EQ(symlink("nowhere", (c_ / "Link/sub/link").c_str()), 0);
  tree("Fifo");
  ASSERT_EQ(mkfifo((c_ / "Fifo/sub/pipe").c_str(), 0600), 0);
  tree("Unnamed");
  WriteFile(c_ / "Unnamed/sub/Price \xE2\x82\xAC.txt", "not in code page 850");
  tree("Deep");
  std::string deep = c_ / "Deep";
  for (int i = 0; i < 30; ++i) deep += "/ten chars";  // past 259 characters below C:\Deep
  MakeDirs(deep);
  WriteFile(c_ / "file.txt", "a file");

  struct Case {
    const char* path;
    HostStatus expected;
    const char* what;
  } const cases[] = {
      {"C:\\Whole", status::kOk, "every entry shown, read-only ones too"},
      {"C:\\Link", status::kAccessDenied, "a symbolic link below"},
      {"C:\\Fifo", status::kAccessDenied, "a FIFO below"},
      {"C:\\Unnamed", status::kAccessDenied, "a name the code page cannot show"},
      {"C:\\Deep", status::kAccessDenied, "a path past 259 characters"},
      {"C:\\file.txt", status::kAccessDenied, "a file"},
      {"C:\\", status::kAccessDenied, "the root"},
      {"C:\\Missing", status::kFileNotFound, "missing"},
      {"R:\\T", status::kWriteProtect, "a write-protected drive"},
  };
  Linux().KeepSpares(3);
  for (const Case& c : cases) {
    const std::string linux = std::string(c.path).replace(0, 3, c_.path() + "/");
    const std::vector<std::string> before = ListTree(c_.path());
    EXPECT_EQ(host().HostDeleteTree(c.path), c.expected) << c.what;
    if (c.expected == status::kOk) {
      EXPECT_FALSE(Exists(linux)) << c.what;
      EXPECT_EQ(Find("C:\\Whole*", kAttrDirectory), std::vector<std::string>{}) << c.what;
    } else {
      EXPECT_EQ(ListTree(c_.path()), before) << c.what << ": something changed";
    }
  }
  // The removed tree's files are spares: the next files made take them.
  const std::vector<std::string> spares = SpareDirectories(c_.path());
  ASSERT_EQ(spares.size(), 1u);
  const ino_t kept = StatOf(c_ / (spares[0] + "t0/sub/file.txt")).st_ino;
  ASSERT_EQ(host().HostCopy("C:\\src", "C:\\new", 0), status::kOk);
  EXPECT_EQ(Inodes(c_ / "new").count(kept), 1u);
}

// Every file of a removed tree becomes a spare, also where a directory holds more files than
// the removal reads the statuses of at a time: a copy of the same files afterwards is written
// over all of them.
TEST_F(SparesTest, EveryFileOfALargeRemovedTreeIsASpare) {
  MakeDirs(c_ / "Large/many");
  MakeDirs(c_ / "Large/few");
  for (std::size_t i = 0; i < 2500; ++i) {
    WriteFile(c_ / ("Large/many/file " + std::to_string(i)), std::string(i % 7, 'x'));
  }
  WriteFile(c_ / "Large/few/one", "one");
  ASSERT_EQ(host().HostCopy("C:\\Large", "C:\\Old", 0), status::kOk);
  const std::set<ino_t> old = Inodes(c_ / "Old");
  ASSERT_EQ(old.size(), 2501u);
  Linux().KeepSpares(3);
  ASSERT_EQ(host().HostDeleteTree("C:\\Old"), status::kOk);
  ASSERT_EQ(host().HostCopy("C:\\Large", "C:\\New", 0), status::kOk);
  EXPECT_EQ(Inodes(c_ / "New"), old);
  EXPECT_EQ(ListTree(c_ / "New"), ListTree(c_ / "Large"));
}

// What no copy took of a kept tree goes when its host ends: spares, files that could not be
// spares, and every directory, however many and however deep (they are shared out among
// threads).
TEST_F(SparesTest, AKeptTreeGoesWholeWithItsHost) {
  TempDir outside;
  std::vector<std::string> dirs = {"Tree"};
  for (std::size_t at = 0; at < dirs.size(); ++at) {
    MakeDirs(c_ / dirs[at]);
    WriteFile(c_ / (dirs[at] + "/file.txt"), dirs[at]);
    if (std::count(dirs[at].begin(), dirs[at].end(), '/') < 5) {
      for (const char* sub : {"a", "b", "c"}) dirs.push_back(dirs[at] + "/" + sub);
    }
  }
  WriteFile(c_ / "Tree/a/b/linked.txt", "kept outside");
  ASSERT_EQ(link((c_ / "Tree/a/b/linked.txt").c_str(), (outside / "link").c_str()), 0);
  {
    std::unique_ptr<linuxhost::LinuxHost> own = MakeHost({"VYR_DRIVE_C=" + c_.path()});
    own->KeepSpares(3);
    ASSERT_EQ(own->HostDeleteTree("C:\\Tree"), status::kOk);
    ASSERT_EQ(SpareDirectories(c_.path()).size(), 1u);
  }
  const std::vector<std::string> left = {"src/",     "src/a.txt",       "src/empty",
                                         "src/sub/", "src/sub/big.bin", "src/sub/ro.txt"};
  EXPECT_EQ(ListTree(c_.path()), left);
  EXPECT_EQ(ReadFile(outside / "link"), "kept outside");
  EXPECT_EQ(StatOf(outside / "link").st_nlink, 1u);
}

TEST_F(SparesTest, WithoutSparesATreeIsLeftToBeRemovedEntryByEntry) {
  MakeDirs(c_ / "T/sub");
  WriteFile(c_ / "T/sub/file.txt", "x");
  EXPECT_EQ(host().HostDeleteTree("C:\\T"), status::kAccessDenied);
  EXPECT_EQ(ReadFile(c_ / "T/sub/file.txt"), "x");
}

// A file that HostCopyFiles replaces is kept, not freed, and the next file made is written
// over it; one with another link is only renamed over, its other name keeping its bytes.
TEST_F(SparesTest, AFileThatACopyReplacesIsKeptForTheNextOne) {
  TempDir outside;
  MakeDirs(c_ / "live");
  WriteFile(c_ / "live/a.txt", "the old a, replaced");
  WriteFile(c_ / "live/b.txt", "the old b, linked");
  ASSERT_EQ(link((c_ / "live/b.txt").c_str(), (outside / "b").c_str()), 0);
  const ino_t oldA = StatOf(c_ / "live/a.txt").st_ino;
  Linux().KeepSpares(3);
  std::vector<FileCopyRequest> requests(2);
  requests[0] = {"C:\\src\\a.txt", "C:\\live\\a.txt", kSourceAttributes, nullptr};
  requests[1] = {"C:\\src\\sub\\ro.txt", "C:\\live\\b.txt", kSourceAttributes, nullptr};
  ASSERT_EQ(host().HostCopyFiles(requests.data(), 2, kCopyReplace), status::kOk);
  EXPECT_EQ(ReadFile(c_ / "live/a.txt"), "alpha");
  EXPECT_EQ(ReadFile(c_ / "live/b.txt"), "read-only");
  EXPECT_EQ(ReadFile(outside / "b"), "the old b, linked");
  EXPECT_EQ(StatOf(outside / "b").st_nlink, 1u);

  ASSERT_EQ(host().HostCopy("C:\\src", "C:\\new", 0), status::kOk);
  EXPECT_EQ(Inodes(c_ / "new").count(oldA), 1u) << "the replaced file was not written over";
  ASSERT_EQ(host().HostCopy("C:\\src", "C:\\fresh", 0), status::kOk);
  EXPECT_EQ(CopyState(c_ / "new"), CopyState(c_ / "fresh"));
}

}  // namespace
}  // namespace vyr::testing
