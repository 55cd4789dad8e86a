// HostDeleteTree removes a tree in one step, and only a tree the drive shows whole; what lies
// below goes on threads and is gone when the host ends, and a tree that an ended host left
// under its hidden name goes when the next one starts. No copy is made over a file that the
// host deleted, replaced or removed with its tree: whoever holds one keeps its bytes.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "host/linux/linux_host.h"
#include "host/linux/durability/tree_removals.h"
#include "host/tests/files_fixture.h"

namespace vyr::testing {
namespace {

// Every entry below `root` with the bytes of each regular file, the host's removed trees left
// out (their entries go on threads of the host).
std::map<std::string, std::string> Contents(const std::string& root) {
  std::map<std::string, std::string> contents;
  for (const std::string& relative : ListTree(root)) {
    if (relative.starts_with(linuxhost::kRemovedTreePrefix)) continue;
    struct stat st {};
    const std::string path = root + "/" + relative;
    contents[relative] = lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)
                             ? ReadFile(path).value_or("<unreadable>")
                             : "";
  }
  return contents;
}

// A small tree below `top`: a folder, a read-only file, a folder marked read-only.
void MakeTree(const std::string& top) {
  MakeDirs(top + "/sub");
  WriteFile(top + "/sub/file.txt", "x");
  WriteFile(top + "/ro.txt", "read-only");
  SetXattr(top + "/ro.txt", "user.DOSATTRIB", "0x21");
  chmod((top + "/ro.txt").c_str(), 0444);
  SetXattr(top, "user.DOSATTRIB", "0x11");
}

class DeleteTreeTest : public FilesTest {};

TEST_F(DeleteTreeTest, ATreeGoesInOneStepOnlyWhenTheDriveShowsAllOfIt) {
  const TempDir& readOnly = AddDrive('R', "ro");
  MakeDirs(readOnly / "T");
  MakeTree(c_ / "Whole");
  MakeTree(c_ / "Link");
  ASSERT_EQ(symlink("nowhere", (c_ / "Link/sub/link").c_str()), 0);
  MakeTree(c_ / "Fifo");
  ASSERT_EQ(mkfifo((c_ / "Fifo/sub/pipe").c_str(), 0600), 0);
  MakeTree(c_ / "Unnamed");
  WriteFile(c_ / "Unnamed/sub/Price \xE2\x82\xAC.txt", "not in code page 850");
  MakeTree(c_ / "Deep");
  std::string deep = c_ / "Deep";
  for (int i = 0; i < 30; ++i) deep += "/ten chars";  // past 259 characters below C:\Deep
  MakeDirs(deep);
  WriteFile(c_ / "file.txt", "a file");

  struct Case {
    const char* path;
    HostStatus expected;
    const char* what;
  } const cases[] = {
      {"C:\\Link", status::kAccessDenied, "a symbolic link below"},
      {"C:\\Fifo", status::kAccessDenied, "a FIFO below"},
      {"C:\\Unnamed", status::kAccessDenied, "a name the code page cannot show"},
      {"C:\\Deep", status::kAccessDenied, "a path past 259 characters"},
      {"C:\\file.txt", status::kAccessDenied, "a file"},
      {"C:\\", status::kAccessDenied, "the root"},
      {"C:\\Missing", status::kFileNotFound, "missing"},
      {"R:\\T", status::kWriteProtect, "a write-protected drive"},
      // Last: what goes on threads afterwards is no part of what the other cases compare.
      {"C:\\Whole", status::kOk, "every entry shown, read-only ones too"},
  };
  for (const Case& c : cases) {
    const std::map<std::string, std::string> before = Contents(c_.path());
    EXPECT_EQ(host().HostDeleteTree(c.path), c.expected) << c.what;
    if (c.expected == status::kOk) {
      EXPECT_FALSE(Exists(c_ / "Whole")) << c.what;
      EXPECT_EQ(Find("C:\\Whole*", kAttrDirectory), std::vector<std::string>{}) << c.what;
      // The host ends once its threads have unlinked the tree, so that the listings of the
      // cases after it do not meet the tree as it goes.
      ResetHost();
    } else {
      EXPECT_EQ(Contents(c_.path()), before) << c.what << ": something changed";
    }
  }
  EXPECT_TRUE(Exists(readOnly / "T"));
  // Nothing of the tree is left once the host ends.
  ResetHost();
  for (const std::string& entry : ListTree(c_.path())) {
    EXPECT_FALSE(entry.starts_with("Whole") || entry.starts_with("\x01")) << "left: " << entry;
  }
}

// However large and deep the tree, every entry of it goes by the host's end, on threads (a
// directory of many files shared out among them) and on the host's own thread alone; a file
// with a link elsewhere keeps it.
class LargeTreeDeleteTest : public DeleteTreeTest,
                            public ::testing::WithParamInterface<const char*> {};  // threads

TEST_P(LargeTreeDeleteTest, EveryEntryOfALargeTreeGoesByTheHostsEnd) {
  if (*GetParam() != '\0') AddEnv(std::string("VYR_COPY_THREADS=") + GetParam());
  ResetHost();
  TempDir outside;
  std::vector<std::string> dirs = {"Tree"};
  for (std::size_t at = 0; at < dirs.size(); ++at) {
    MakeDirs(c_ / dirs[at]);
    WriteFile(c_ / (dirs[at] + "/file.txt"), dirs[at]);
    if (std::count(dirs[at].begin(), dirs[at].end(), '/') < 5) {
      for (const char* sub : {"a", "b", "c"}) dirs.push_back(dirs[at] + "/" + sub);
    }
  }
  for (std::size_t i = 0; i < 2500; ++i) {
    WriteFile(c_ / ("Tree/b/file " + std::to_string(i)), std::string(i % 7, 'x'));
  }
  WriteFile(c_ / "Tree/a/b/linked.txt", "kept outside");
  ASSERT_EQ(link((c_ / "Tree/a/b/linked.txt").c_str(), (outside / "link").c_str()), 0);
  // A folder without write permission, as a copy of a read-only one can be.
  chmod((c_ / "Tree/c/a").c_str(), 0555);
  WriteFile(c_ / "Stays.txt", "stays");
  ASSERT_EQ(host().HostDeleteTree("C:\\Tree"), status::kOk);
  EXPECT_EQ(Find("C:\\*", kAttrDirectory), std::vector<std::string>{"Stays.txt"});
  ResetHost();
  EXPECT_EQ(ListTree(c_.path()), std::vector<std::string>{"Stays.txt"});
  EXPECT_EQ(ReadFile(outside / "link"), "kept outside");
  struct stat st {};
  ASSERT_EQ(lstat((outside / "link").c_str(), &st), 0);
  EXPECT_EQ(st.st_nlink, 1u);
}

INSTANTIATE_TEST_SUITE_P(Threads, LargeTreeDeleteTest, ::testing::Values("1", ""));

// A tree that an ended host left under its hidden name goes when the next host starts on that
// drive, and so does a directory that earlier versions of the host worked in; one whose lock a
// running host holds stays, and nothing changes on a write-protected drive.
TEST_F(DeleteTreeTest, ATreeLeftBehindGoesWhenTheNextHostStarts) {
  const TempDir& readOnly = AddDrive('R', "ro");
  const std::string left = c_ / (std::string(linuxhost::kRemovedTreePrefix) + "1.1");
  MakeTree(left + "/Desktop");
  chmod((left + "/Desktop/sub").c_str(), 0555);
  const std::string earlier = c_ / "\x01vyr-spare.1.1";
  MakeTree(earlier + "/t0");
  const std::string held = c_ / (std::string(linuxhost::kRemovedTreePrefix) + "2.1");
  MakeTree(held);
  const int heldFd = open(held.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(heldFd, 0);
  ASSERT_EQ(flock(heldFd, LOCK_EX), 0);
  const std::string protectedLeft = readOnly / (std::string(linuxhost::kRemovedTreePrefix) + "1.1");
  MakeTree(protectedLeft);
  WriteFile(c_ / "kept.txt", "kept");
  const std::map<std::string, std::string> heldBefore = Contents(held);

  host();
  ResetHost();
  EXPECT_FALSE(Exists(left));
  EXPECT_FALSE(Exists(earlier));
  EXPECT_EQ(Contents(held), heldBefore);
  EXPECT_TRUE(Exists(protectedLeft + "/sub/file.txt"));
  EXPECT_EQ(ReadFile(c_ / "kept.txt"), "kept");
  // Once its holder is gone, the next host takes it.
  close(heldFd);
  host();
  ResetHost();
  EXPECT_EQ(ListTree(c_.path()), std::vector<std::string>{"kept.txt"});
}

// One file held open and mapped by another party.
struct Held {
  std::string bytes;
  int fd = -1;
  char* map = nullptr;
};

Held HoldOpen(const std::string& path) {
  Held h;
  h.bytes = ReadFile(path).value_or("");
  h.fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
  EXPECT_GE(h.fd, 0) << path;
  void* map = mmap(nullptr, h.bytes.size(), PROT_READ | PROT_WRITE, MAP_SHARED, h.fd, 0);
  EXPECT_NE(map, MAP_FAILED) << path;
  h.map = map == MAP_FAILED ? nullptr : static_cast<char*>(map);
  return h;
}

// Every way the host gives a file's name up, followed by copies of files of the same sizes: a
// descriptor and a mapping of each file given up still read its bytes, and writes through them
// reach no file of the drive.
TEST_F(DeleteTreeTest, AFileTheHostGivesUpKeepsItsBytesForWhoeverHoldsIt) {
  const auto bytes = [](const std::string& seed) {
    std::string b;
    while (b.size() < 5000) b += seed + std::to_string(b.size());
    return b.substr(0, 5000);
  };
  MakeDirs(c_ / "src");
  MakeDirs(c_ / "live");
  MakeDirs(c_ / "Tree/sub");
  for (const char* name : {"a", "b", "c", "d", "e", "f"}) {
    WriteFile(c_ / (std::string("src/") + name), bytes(std::string("new ") + name));
  }
  struct Way {
    const char* path;  // the Linux path below C
    const char* what;
  } const ways[] = {
      {"live/deleted", "deleted"},
      {"Tree/sub/in tree", "removed with its tree"},
      {"live/replaced by files", "replaced by HostCopyFiles"},
      {"live/replaced by copy", "replaced by HostCopy"},
  };
  std::vector<Held> held;
  for (const Way& way : ways) {
    WriteFile(c_ / way.path, bytes(std::string("old ") + way.what));
    held.push_back(HoldOpen(c_ / way.path));
  }
  ASSERT_EQ(host().HostDelete("C:\\live\\deleted"), status::kOk);
  ASSERT_EQ(host().HostDeleteTree("C:\\Tree"), status::kOk);
  FileCopyRequest request = {"C:\\src\\a", "C:\\live\\replaced by files", kSourceAttributes,
                             nullptr};
  ASSERT_EQ(host().HostCopyFiles(&request, 1, kCopyReplace), status::kOk);
  ASSERT_EQ(host().HostCopy("C:\\src\\b", "C:\\live\\replaced by copy", kCopyReplace),
            status::kOk);
  ASSERT_EQ(host().HostCopy("C:\\src", "C:\\copy", 0), status::kOk);
  ResetHost();

  const std::map<std::string, std::string> drive = Contents(c_.path());
  for (std::size_t i = 0; i < held.size(); ++i) {
    std::string read(held[i].bytes.size() + 1, '\0');
    const ssize_t got = pread(held[i].fd, read.data(), read.size(), 0);
    read.resize(got < 0 ? 0 : static_cast<std::size_t>(got));
    EXPECT_EQ(read, held[i].bytes) << ways[i].what;
    ASSERT_NE(held[i].map, nullptr);
    EXPECT_EQ(std::string(held[i].map, held[i].bytes.size()), held[i].bytes) << ways[i].what;
    const std::string mark = "written through the held descriptor";
    EXPECT_EQ(pwrite(held[i].fd, mark.data(), mark.size(), 0), static_cast<ssize_t>(mark.size()));
    std::memset(held[i].map + 100, '#', 100);
    EXPECT_EQ(msync(held[i].map, held[i].bytes.size(), MS_SYNC), 0);
    EXPECT_EQ(fsync(held[i].fd), 0);
    munmap(held[i].map, held[i].bytes.size());
    close(held[i].fd);
  }
  EXPECT_EQ(Contents(c_.path()), drive);
  for (const std::string& entry : ListTree(c_.path())) {
    EXPECT_FALSE(entry.starts_with("\x01")) << "left: " << entry;
  }
  EXPECT_EQ(ReadFile(c_ / "live/replaced by files"), ReadFile(c_ / "src/a"));
  EXPECT_EQ(ReadFile(c_ / "live/replaced by copy"), ReadFile(c_ / "src/b"));
}

}  // namespace
}  // namespace vyr::testing
