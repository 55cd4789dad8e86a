// The jail: nothing outside a drive's root is ever read or written, whatever the tree holds.
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "host/ea_list.h"
#include "host/tests/files_fixture.h"

namespace vyr::testing {
namespace {

// Drive C holds links to a file and a directory outside it, a FIFO and a socket.
class JailTest : public FilesTest {
 protected:
  // The base SetUp maps drive C. The entries are then made with plain Linux calls, since the host
  // is what is under test. `uplink` is relative and climbs out by `..`, unlike the other two
  // links, which hold the full path of their target.
  void SetUp() override {
    FilesTest::SetUp();
    WriteFile(outside_ / "secret", "secret");
    MakeDirs(outside_ / "dir");
    WriteFile(outside_ / "dir/inner", "inner");
    ASSERT_EQ(symlink((outside_ / "secret").c_str(), (c_ / "filelink").c_str()), 0);
    ASSERT_EQ(symlink((outside_ / "dir").c_str(), (c_ / "dirlink").c_str()), 0);
    ASSERT_EQ(symlink("../..", (c_ / "uplink").c_str()), 0);
    ASSERT_EQ(mkfifo((c_ / "fifo").c_str(), 0644), 0);
    MakeDirs(c_ / "real");
    WriteFile(c_ / "real/f", "f");
  }

  // Compares names, bytes and the attributes of `secret`, because a write that went through a link
  // could change contents or attributes and leave the listing as it was.
  void ExpectOutsideUntouched() {
    EXPECT_EQ(ListTree(outside_.path()), (std::vector<std::string>{"dir/", "dir/inner", "secret"}));
    EXPECT_EQ(ReadFile(outside_ / "secret"), "secret");
    EXPECT_EQ(ReadFile(outside_ / "dir/inner"), "inner");
    EXPECT_EQ(ListXattrs(outside_ / "secret"), std::vector<std::string>{});
  }

  // A temporary directory of its own, not below drive C, so only a followed link or an escaping
  // `..` leads there.
  TempDir outside_;
};

TEST_F(JailTest, SpecialEntriesAreInvisible) {
  // The mask lets hidden, system and directory entries through, so attributes cannot be why the
  // others are missing.
  EXPECT_EQ(Find("C:\\*", 0x37), (std::vector<std::string>{"real"}));
  FileStatus st;
  for (const char* p : {"C:\\filelink", "C:\\dirlink", "C:\\fifo", "C:\\uplink"}) {
    SCOPED_TRACE(p);
    EXPECT_EQ(host().HostQueryPathInfo(p, &st), status::kFileNotFound);
    HostStatus s;
    Get(p, &s);
    EXPECT_EQ(s, status::kFileNotFound);  // and the FIFO open did not hang
  }
  // A link in the middle of a path counts as a missing directory, while one at its end counts as a
  // missing file.
  EXPECT_EQ(host().HostQueryPathInfo("C:\\dirlink\\inner", &st), status::kPathNotFound);
  EXPECT_EQ(host().HostQueryPathInfo("C:\\uplink\\secret", &st), status::kPathNotFound);
  ExpectOutsideUntouched();
}

TEST_F(JailTest, SpecialEntriesHoldTheirNames) {
  // `FIFO` differs in case from the entry on disk. A check for the exact name alone would miss it
  // and create a second entry beside it.
  for (const char* p : {"C:\\filelink", "C:\\dirlink", "C:\\FIFO"}) {
    SCOPED_TRACE(p);
    EXPECT_EQ(Put(p, "overwrite"), status::kAccessDenied);
    EXPECT_EQ(host().HostCreateDir(p), status::kAccessDenied);
    // Even with kCopyReplace the entry is not replaced, neither by a file nor by a directory.
    EXPECT_EQ(host().HostCopy("C:\\real\\f", p, kCopyReplace), status::kAccessDenied);
    EXPECT_EQ(host().HostCopy("C:\\real", p, kCopyReplace), status::kAccessDenied);
    EXPECT_EQ(host().HostMove("C:\\real\\f", p), status::kAccessDenied);
    // Calls that need an existing entry do not see it, so they report it missing; only calls that
    // would take the name are denied.
    EXPECT_EQ(host().HostDelete(p), status::kFileNotFound);
    unsigned char list[64];
    EXPECT_EQ(host().HostQueryEas(p, nullptr, list, sizeof list, nullptr), status::kFileNotFound);
  }
  FileStatus st = {};
  st.attributes = kAttrReadOnly;
  EXPECT_EQ(host().HostSetPathInfo("C:\\filelink", st), status::kFileNotFound);
  EXPECT_EQ(host().HostSetCurrentDir("C:\\dirlink"), status::kPathNotFound);
  struct stat lst;
  // lstat looks at the link itself, so this shows that the link was neither replaced nor removed.
  ASSERT_EQ(lstat((c_ / "filelink").c_str(), &lst), 0);
  EXPECT_TRUE(S_ISLNK(lst.st_mode));
  ASSERT_EQ(lstat((c_ / "fifo").c_str(), &lst), 0);
  EXPECT_TRUE(S_ISFIFO(lst.st_mode));
  ExpectOutsideUntouched();
}

TEST_F(JailTest, DotDotChainsStayInside) {
  HostStatus s;
  EXPECT_EQ(Get("C:\\..\\..\\..\\real\\f", &s), "f");
  EXPECT_EQ(s, status::kOk);
  // The first `..` leaves `real`, the other three stay at the root, and `made` lands directly in
  // it.
  EXPECT_EQ(Put("C:\\real\\..\\..\\..\\..\\made", "m"), status::kOk);
  EXPECT_TRUE(Exists(c_ / "made"));
  ASSERT_EQ(host().HostSetCurrentDir("C:\\real"), status::kOk);
  // The same rule from a relative path: one step up from C:\real reaches the root and two more
  // stay there.
  EXPECT_EQ(Put("..\\..\\..\\made2", "m"), status::kOk);
  EXPECT_TRUE(Exists(c_ / "made2"));
  ExpectOutsideUntouched();
}

TEST_F(JailTest, TreeCopySkipsSpecialEntries) {
  MakeDirs(c_ / "tree");
  WriteFile(c_ / "tree/file", "data");
  ASSERT_EQ(symlink((outside_ / "secret").c_str(), (c_ / "tree/link").c_str()), 0);
  ASSERT_EQ(symlink((outside_ / "dir").c_str(), (c_ / "tree/dlink").c_str()), 0);
  ASSERT_EQ(mkfifo((c_ / "tree/fifo").c_str(), 0644), 0);
  const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
  struct sockaddr_un addr = {};
  addr.sun_family = AF_UNIX;
  const std::string sockPath = c_ / "tree/sock";
  // sun_path is a short fixed array. With a longer temporary path the socket is left out and the
  // test runs on with the other entries; `<` keeps room for the closing zero.
  if (sockPath.size() < sizeof addr.sun_path) {
    std::copy(sockPath.begin(), sockPath.end(), addr.sun_path);
    ASSERT_EQ(bind(sock, reinterpret_cast<struct sockaddr*>(&addr), sizeof addr), 0);
  }
  // Closing the descriptor leaves the socket's entry in the directory, so the copy still meets it.
  close(sock);
  // Skipped entries are no failure, even with kCopyFailIfEasLost.
  ASSERT_EQ(host().HostCopy("C:\\tree", "C:\\copy", kCopyReplace | kCopyFailIfEasLost),
            status::kOk);
  EXPECT_EQ(ListTree(c_ / "copy"), std::vector<std::string>{"file"});
  ExpectOutsideUntouched();
}

TEST_F(JailTest, SymlinkedDirectoryOnTheWayIsNotFollowedForChanges) {
  EXPECT_EQ(Put("C:\\dirlink\\new", "x"), status::kPathNotFound);
  EXPECT_EQ(host().HostCreateDir("C:\\dirlink\\newdir"), status::kPathNotFound);
  EXPECT_EQ(host().HostDelete("C:\\dirlink\\inner"), status::kPathNotFound);
  // Here the link is on the way to the target, so the path is missing; in the next call the link
  // is the source itself, so the file is missing.
  EXPECT_EQ(host().HostCopy("C:\\real", "C:\\dirlink\\copy", 0), status::kPathNotFound);
  EXPECT_EQ(host().HostCopy("C:\\dirlink", "C:\\copy", 0), status::kFileNotFound);
  ExpectOutsideUntouched();
}

}  // namespace
}  // namespace vyr::testing
