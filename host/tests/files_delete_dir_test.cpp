// HostDeleteDir: an empty directory goes; one that holds anything (entries no drive shows
// included), a read-only one, a root and a file stay; a write-protected drive refuses.
#include <sys/stat.h>
#include <unistd.h>

#include "host/tests/files_fixture.h"

namespace vyr::testing {
namespace {

// Sets up entries directly on the Linux side through the drive's temporary directory, calls the
// host with drive-letter paths, and then compares the Linux tree with what should be left. One
// test runs a table of independent paths against a single prepared tree. The other follows one
// directory through listing, removal, re-creation and protection on the same host, so state kept
// from earlier calls would show up as a wrong answer.
class DeleteDirTest : public FilesTest {};

TEST_F(DeleteDirTest, OnlyAnEmptyWritableDirectoryGoes) {
  const TempDir& s = AddDrive('S', "shortnames");
  const TempDir& r = AddDrive('R', "ro");
  MakeDirs(c_ / "empty");
  MakeDirs(c_ / "hidden system");
  // 0x16 is directory (0x10), system (0x04) and hidden (0x02). The read-only bit 0x01 is clear, so
  // this directory may go.
  SetXattr(c_ / "hidden system", "user.DOSATTRIB", "0x16");
  MakeDirs(c_ / "full");
  WriteFile(c_ / "full/f", "x");
  MakeDirs(c_ / "inner");
  MakeDirs(c_ / "inner/sub");
  MakeDirs(c_ / "link");
  // The link's target does not exist, so the refusal has to come from the entry itself and not
  // from anything it leads to.
  ASSERT_EQ(symlink("nowhere", (c_ / "link/to f").c_str()), 0);
  MakeDirs(c_ / "fifo");
  ASSERT_EQ(mkfifo((c_ / "fifo/pipe").c_str(), 0600), 0);
  MakeDirs(s / "LONG");
  WriteFile(s / "LONG/not eight three.text", "x");
  MakeDirs(c_ / "ro");
  SetXattr(c_ / "ro", "user.DOSATTRIB", "0x11");
  MakeDirs(c_ / "owner cannot write");  // no stored word: read-only from its mode
  // Linux checks write permission on the parent for a removal, not on the directory itself, so a
  // bare rmdir could succeed here. The refusal must come from the host reading the mode.
  chmod((c_ / "owner cannot write").c_str(), 0555);
  WriteFile(c_ / "file", "x");
  MakeDirs(r / "d");

  struct Case {
    const char* path;
    HostStatus expected;
    const char* what;
  } const cases[] = {
      {"C:\\empty", status::kOk, "an empty directory"},
      {"C:\\HIDDEN SYSTEM", status::kOk, "hidden and system do not protect it"},
      {"C:\\full", status::kAccessDenied, "a directory holding a file"},
      {"C:\\inner", status::kAccessDenied, "a directory holding a directory"},
      {"C:\\link", status::kAccessDenied, "holding only a symbolic link"},
      {"C:\\fifo", status::kAccessDenied, "holding only a FIFO"},
      {"S:\\LONG", status::kAccessDenied, "holding only a name a shortnames drive hides"},
      {"C:\\ro", status::kAccessDenied, "a read-only directory"},
      {"C:\\owner cannot write", status::kAccessDenied, "read-only by its mode"},
      {"C:\\", status::kAccessDenied, "a drive's root"},
      {"C:\\file", status::kAccessDenied, "a file"},
      {"C:\\missing", status::kFileNotFound, "a missing name"},
      {"C:\\missing\\d", status::kPathNotFound, "a missing directory on the way"},
      {"C:\\link\\to f", status::kFileNotFound, "an invisible entry"},
      {"R:\\d", status::kWriteProtect, "a write-protected drive"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(host().HostDeleteDir(c.path), c.expected) << c.what;
  }
  // Of the directories made above, just "empty" and "hidden system" are missing, which matches the
  // two kOk rows. A refusal that had already removed something inside would show here.
  EXPECT_EQ(
      ListTree(c_.path()),
      (std::vector<std::string>{"fifo/", "fifo/pipe", "file", "full/", "full/f", "inner/",
                                "inner/sub/", "link/", "link/to f", "owner cannot write/", "ro/"}));
  EXPECT_EQ(ListTree(s.path()), (std::vector<std::string>{"LONG/", "LONG/not eight three.text"}));
  EXPECT_EQ(ListTree(r.path()), std::vector<std::string>{"d/"});
}

TEST_F(DeleteDirTest, ARemovedDirectoryIsGoneForEveryLaterCall) {
  MakeDirs(c_ / "a/b");
  WriteFile(c_ / "a/b/f", "x");
  // Resolved and listed before: the host keeps the directory open and its listing.
  EXPECT_EQ(Find("C:\\a\\b\\*", 0), std::vector<std::string>{"f"});
  ASSERT_EQ(host().HostDelete("C:\\a\\b\\f"), status::kOk);
  ASSERT_EQ(host().HostDeleteDir("C:\\a\\b"), status::kOk);
  EXPECT_EQ(Find("C:\\a\\*", kAttrDirectory), (std::vector<std::string>{".", ".."}));
  EXPECT_EQ(Attributes("C:\\a\\b"), 0xFFFFFFFFu);
  // The missing part is the directory and not the last name, hence path-not-found, as with
  // C:\missing\d in the table.
  EXPECT_EQ(Put("C:\\a\\b\\f", "y"), status::kPathNotFound);
  // A directory of the same name made afterwards is a new, empty one.
  ASSERT_EQ(host().HostCreateDir("C:\\a\\b"), status::kOk);
  // The mask 0 leaves out "." and "..", so an f surviving from the earlier listing would be the
  // one thing to appear.
  EXPECT_EQ(Find("C:\\a\\b\\*", 0, nullptr), std::vector<std::string>{});
  ASSERT_EQ(Put("C:\\a\\b\\g", "z"), status::kOk);
  EXPECT_EQ(ListTree(c_.path()), (std::vector<std::string>{"a/", "a/b/", "a/b/g"}));
  // Once its protection is cleared, a read-only directory goes too.
  ASSERT_EQ(host().HostDelete("C:\\a\\b\\g"), status::kOk);
  // The directory is empty again by now, so the refusal that follows can only be due to the
  // read-only bit.
  ASSERT_EQ(SetAttributes("C:\\a\\b", kAttrDirectory | kAttrReadOnly), status::kOk);
  EXPECT_EQ(host().HostDeleteDir("C:\\a\\b"), status::kAccessDenied);
  ASSERT_EQ(SetAttributes("C:\\a\\b", kAttrDirectory), status::kOk);
  EXPECT_EQ(host().HostDeleteDir("C:\\a\\b"), status::kOk);
  EXPECT_EQ(ListTree(c_.path()), std::vector<std::string>{"a/"});
}

}  // namespace
}  // namespace vyr::testing
