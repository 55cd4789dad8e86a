// HostOpen actions and sharing, handles, and the statuses of delete, move and create on every
// kind of drive.
#include <fcntl.h>
#include <sys/stat.h>

#include "host/tests/files_fixture.h"

namespace vyr::testing {
namespace {

// Checks the status codes of a host that serves drive-letter paths from Linux directories:
// opening, sharing, reading and writing, deleting, moving and creating. Each test prepares the
// backing directory directly, calls the host by its drive path, then often reads the disk again to
// prove that a refused call changed nothing. Tables of cases run in order on one drive, so a row
// sees the files that earlier rows made. A handle opened in a test is closed before a later step
// that its sharing mode could disturb.
class OpenTest : public FilesTest {
 protected:
  // Callers that don't care which action was taken leave out the last argument; the local then
  // receives it, so the host gets a valid pointer either way.
  HostStatus Open(const std::string& path, std::uint32_t actions, std::uint32_t mode, FileHandle* h,
                  std::uint32_t* taken = nullptr) {
    std::uint32_t t;
    return host().HostOpen(path.c_str(), actions, mode, h, taken != nullptr ? taken : &t);
  }
};

TEST_F(OpenTest, Actions) {
  WriteFile(c_ / "exists", "12345");
  struct Case {
    const char* path;
    std::uint32_t actions;
    HostStatus status;
    std::uint32_t taken;
  };
  // Order matters: the two new names must not exist before their rows, and the missing one is
  // never created. A replace alone does not create, hence file-not-found for it.
  const Case cases[] = {
      {"C:\\exists", kOpenIfExists, status::kOk, kActionExisted},
      {"C:\\exists", kOpenIfExists | kCreateIfNew, status::kOk, kActionExisted},
      {"C:\\exists", kCreateIfNew, status::kAccessDenied, 0},
      {"C:\\missing", kOpenIfExists, status::kFileNotFound, 0},
      {"C:\\missing", kReplaceIfExists, status::kFileNotFound, 0},
      {"C:\\new1", kCreateIfNew, status::kOk, kActionCreated},
      {"C:\\new2", kOpenIfExists | kCreateIfNew, status::kOk, kActionCreated},
      {"C:\\exists", kReplaceIfExists, status::kOk, kActionReplaced},
      {"C:\\", kOpenIfExists, status::kAccessDenied, 0},
      {"C:\\nodir\\f", kCreateIfNew, status::kPathNotFound, 0},
      {"C:\\exists", 0x07, status::kInvalidParameter, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " " + std::to_string(c.actions));
    FileHandle h = 0;
    std::uint32_t taken = 0;
    EXPECT_EQ(Open(c.path, c.actions, kAccessReadWrite | kDenyNone, &h, &taken), c.status);
    // The action is compared only after a success; the 0 in the failing rows is a filler that
    // nothing checks.
    if (c.status == status::kOk) {
      EXPECT_EQ(taken, c.taken);
      EXPECT_EQ(host().HostClose(h), status::kOk);
    }
  }
  // The replace row cut the five bytes to none, and no row writes through its handle.
  EXPECT_EQ(ReadFile(c_ / "exists"), "");
  MakeDirs(c_ / "dir");
  FileHandle h;
  EXPECT_EQ(Open("C:\\dir", kOpenIfExists, kAccessReadOnly | kDenyNone, &h), status::kAccessDenied);
}

TEST_F(OpenTest, ModesOutsideTheirValuesAreRefused) {
  WriteFile(c_ / "f", "kept");
  // Access 3 and up, sharing 0x50 to 0x70 and bits above 0x7F name no mode.
  const std::uint32_t modes[] = {0x03, kAccessReadOnly | 0x50, kAccessReadOnly | 0x60,
                                 kAccessReadWrite | 0x70, kAccessReadOnly | kDenyNone | 0x80};
  for (const std::uint32_t mode : modes) {
    SCOPED_TRACE(mode);
    FileHandle h = 0;
    // The actions here suit the file's state, one existing and one new, so the mode alone can
    // cause the refusal.
    EXPECT_EQ(Open("C:\\f", kOpenIfExists, mode, &h), status::kInvalidParameter);
    EXPECT_EQ(Open("C:\\new", kCreateIfNew, mode, &h), status::kInvalidParameter);
  }
  // The mode is checked before anything is touched: a refused create leaves no empty file behind.
  EXPECT_FALSE(Exists(c_ / "new"));
  EXPECT_EQ(ReadFile(c_ / "f"), "kept");
}

TEST_F(OpenTest, ReadWriteAndHandles) {
  FileHandle h;
  ASSERT_EQ(Open("C:\\f", kCreateIfNew, kAccessWriteOnly | kDenyNone, &h), status::kOk);
  std::uint32_t n = 0;
  char buffer[8];
  // Access is fixed when the file is opened: this handle may write but not read, and the read-only
  // one below gets the same status for a write.
  EXPECT_EQ(host().HostRead(h, buffer, sizeof buffer, &n), status::kAccessDenied);
  ASSERT_EQ(host().HostWrite(h, "hello", 5, &n), status::kOk);
  EXPECT_EQ(n, 5u);
  ASSERT_EQ(host().HostClose(h), status::kOk);
  // A closed handle is dead at once, for a second close as well as for a write.
  EXPECT_EQ(host().HostClose(h), status::kInvalidHandle);
  EXPECT_EQ(host().HostWrite(h, "x", 1, &n), status::kInvalidHandle);

  ASSERT_EQ(Open("C:\\f", kOpenIfExists, kAccessReadOnly | kDenyNone, &h), status::kOk);
  EXPECT_EQ(host().HostWrite(h, "x", 1, &n), status::kAccessDenied);
  // The position moves with each read: 3 of the 5 bytes come first, then a request for 8 returns
  // the remaining 2.
  ASSERT_EQ(host().HostRead(h, buffer, 3, &n), status::kOk);
  EXPECT_EQ(std::string(buffer, n), "hel");
  ASSERT_EQ(host().HostRead(h, buffer, sizeof buffer, &n), status::kOk);
  EXPECT_EQ(std::string(buffer, n), "lo");
  // At the end of the file a read succeeds with a count of 0; it is not an error.
  ASSERT_EQ(host().HostRead(h, buffer, sizeof buffer, &n), status::kOk);
  EXPECT_EQ(n, 0u);
  ASSERT_EQ(host().HostClose(h), status::kOk);
}

TEST_F(OpenTest, SharingModes) {
  WriteFile(c_ / "f", "");
  struct Case {
    std::uint32_t first;
    std::uint32_t second;
    HostStatus status;
  };
  // Sharing is checked both ways: the second open's access against what the first denies, and the
  // second's denial against the access the first already holds. So denying reads fails after a
  // read-write open but passes after a write-only one.
  const Case cases[] = {
      {kAccessReadOnly | kDenyNone, kAccessReadWrite | kDenyNone, status::kOk},
      {kAccessReadOnly | kDenyReadWrite, kAccessReadOnly | kDenyNone, status::kSharingViolation},
      {kAccessReadOnly | kDenyWrite, kAccessReadOnly | kDenyNone, status::kOk},
      {kAccessReadOnly | kDenyWrite, kAccessReadWrite | kDenyNone, status::kSharingViolation},
      {kAccessReadWrite | kDenyNone, kAccessReadOnly | kDenyWrite, status::kSharingViolation},
      {kAccessReadWrite | kDenyNone, kAccessReadOnly | kDenyRead, status::kSharingViolation},
      {kAccessWriteOnly | kDenyNone, kAccessReadOnly | kDenyRead, status::kOk},
      {kAccessReadOnly | kDenyRead, kAccessWriteOnly | kDenyNone, status::kOk},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.first) + " then " + std::to_string(c.second));
    FileHandle a;
    FileHandle b;
    ASSERT_EQ(Open("C:\\f", kOpenIfExists, c.first, &a), status::kOk);
    // The other letter case shows that sharing follows the file, not the spelling of its path.
    EXPECT_EQ(Open("C:\\F", kOpenIfExists, c.second, &b), c.status);
    if (c.status == status::kOk) host().HostClose(b);
    host().HostClose(a);
  }
  // A replace counts as writing.
  FileHandle a;
  FileHandle b;
  ASSERT_EQ(Open("C:\\f", kOpenIfExists, kAccessReadOnly | kDenyWrite, &a), status::kOk);
  // This open asks only to read and denies nothing, so the replace action alone conflicts with the
  // first handle's denial of writes.
  EXPECT_EQ(Open("C:\\f", kReplaceIfExists, kAccessReadOnly | kDenyNone, &b),
            status::kSharingViolation);
  host().HostClose(a);
}

TEST_F(OpenTest, DeleteMoveAndCreateDir) {
  AddDrive('D', "");
  WriteFile(c_ / "f", "x");
  MakeDirs(c_ / "d/sub");
  EXPECT_EQ(host().HostDelete("C:\\missing"), status::kFileNotFound);
  EXPECT_EQ(host().HostDelete("C:\\d"), status::kAccessDenied);
  EXPECT_EQ(host().HostCreateDir("C:\\f"), status::kAccessDenied);
  // The existing directory is named d on disk; names match without regard to case, so this one is
  // taken.
  EXPECT_EQ(host().HostCreateDir("C:\\D"), status::kAccessDenied);
  EXPECT_EQ(host().HostCreateDir("C:\\none\\x"), status::kPathNotFound);
  // A directory as target is a name already in use; the file is not moved into it.
  EXPECT_EQ(host().HostMove("C:\\f", "C:\\D"), status::kAccessDenied);
  EXPECT_EQ(host().HostMove("C:\\missing", "C:\\x"), status::kFileNotFound);
  // A directory cannot move below itself.
  EXPECT_EQ(host().HostMove("C:\\d", "C:\\d\\sub\\d"), status::kAccessDenied);
  ASSERT_EQ(host().HostMove("C:\\f", "C:\\d\\sub\\moved"), status::kOk);
  EXPECT_EQ(ReadFile(c_ / "d/sub/moved"), "x");
  // Changing only the letter case renames.
  ASSERT_EQ(host().HostMove("C:\\d\\sub\\moved", "C:\\d\\sub\\MOVED"), status::kOk);
  EXPECT_EQ(ListTree(c_ / "d/sub"), std::vector<std::string>{"MOVED"});
  ASSERT_EQ(host().HostMove("C:\\d", "C:\\e"), status::kOk);
  // The lower-case name still finds the file now stored as MOVED.
  ASSERT_EQ(host().HostDelete("C:\\e\\sub\\moved"), status::kOk);
  EXPECT_EQ(ListTree(c_.path()), (std::vector<std::string>{"e/", "e/sub/"}));
  EXPECT_EQ(host().HostMove("C:\\e", "D:\\e"), 17u);  // another drive
}

TEST_F(OpenTest, WriteProtectedDriveRefusesEveryChange) {
  const TempDir& r = AddDrive('R', "ro");
  WriteFile(r / "f", "keep");
  MakeDirs(r / "d");
  FileHandle h;
  EXPECT_EQ(Open("R:\\f", kOpenIfExists, kAccessReadWrite | kDenyNone, &h), status::kWriteProtect);
  // Read access would be allowed here; the replace is what the drive refuses.
  EXPECT_EQ(Open("R:\\f", kReplaceIfExists, kAccessReadOnly | kDenyNone, &h),
            status::kWriteProtect);
  EXPECT_EQ(Open("R:\\new", kCreateIfNew, kAccessReadOnly | kDenyNone, &h), status::kWriteProtect);
  EXPECT_EQ(host().HostDelete("R:\\f"), status::kWriteProtect);
  EXPECT_EQ(host().HostMove("R:\\f", "R:\\g"), status::kWriteProtect);
  EXPECT_EQ(host().HostCreateDir("R:\\x"), status::kWriteProtect);
  EXPECT_EQ(host().HostCopy("C:\\", "R:\\d\\x", 0), status::kWriteProtect);
  EXPECT_EQ(SetAttributes("R:\\f", kAttrHidden), status::kWriteProtect);
  // Plain reading still works, so the refusals above come from the change asked for, not from the
  // drive or the path.
  ASSERT_EQ(Open("R:\\f", kOpenIfExists, kAccessReadOnly | kDenyNone, &h), status::kOk);
  host().HostClose(h);
  EXPECT_EQ(ListTree(r.path()), (std::vector<std::string>{"d/", "f"}));
  EXPECT_EQ(ReadFile(r / "f"), "keep");
}

TEST_F(OpenTest, ChangesByOthersBetweenCallsAreSeen) {
  // An old time stamp on the directory, so that the change below surely moves it.
  struct timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, c_.path().c_str(), old, 0), 0);
  // The empty result comes first on purpose: a listing remembered from this search would hide the
  // file written next, which goes to the disk without passing through the host.
  EXPECT_EQ(Find("C:\\*", 0), std::vector<std::string>{});
  WriteFile(c_ / "late", "");
  EXPECT_EQ(Find("C:\\*", 0), std::vector<std::string>{"late"});
}

}  // namespace
}  // namespace vyr::testing
