/*
 * Drives the path, attribute, deletion and directory functions of fsutil against a LinuxHost whose
 * drive C: is a temporary directory. A test builds files through the real file system, calls a
 * function with a DOS path, and then checks both the returned value and the tree left on disk.
 * Where a failure or a count of calls matters, a FaultHost is wrapped round the real host and
 * passed in its place, with its faults set before the call under test. The tests of separators and
 * path building need no drive and make a host only for its code page rules.
 */
#include "fsutil/fsutil.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "fsutil/path_builder.h"
#include "host/fault_host.h"
#include "tests/support/test_support.h"

namespace vyr {
namespace {

using testing::Exists;
using testing::ListTree;
using testing::MakeDirs;
using testing::MakeHost;
using testing::TempDir;
using testing::WriteFile;

// Gives each test its own empty drive C:, so that a listing of the whole drive shows just what
// that test made or left.
class FsutilTest : public ::testing::Test {
 protected:
  // Must stay declared before `host`: members are built in this order, so the path exists when the
  // host is given it, and the host is destroyed before the directory.
  TempDir drive;
  std::unique_ptr<linuxhost::LinuxHost> host = MakeHost({"VYR_DRIVE_C=" + drive.path()});

  // The qualified call is needed, since the plain name would find this member again. Inside `vyr`,
  // `testing` is the project's own namespace, which is why gtest's is written `::testing`.
  void SetAttributes(const char* path, std::uint32_t word) {
    testing::SetAttributes(*host, path, word);
  }
  std::uint32_t Attributes(const char* path) { return testing::Attributes(*host, path); }
  // Gives the directory without drive letter or leading `\`, as in HOME\SUB. The buffer starts
  // zeroed, so a failed query still returns a terminated string beside the reported failure.
  std::string CurrentDir() {
    char buffer[260] = {};
    std::uint32_t length = sizeof buffer;
    EXPECT_EQ(host->HostQueryCurrentDir(0, buffer, &length), 0u);
    return buffer;
  }
};

// The last character decides, in the host's code page: under 932 the double-byte characters
// 0x95 0x5C and 0x83 0x5C end in the byte of `\` and are names all the same.
TEST(AddPathSeparatorTest, AppendsOnlyBehindANameAndReportsIt) {
  // `appended` serves twice: as the flag AddPathSeparator must report and, compared with 1, as the
  // answer NeedsPathSeparator must give beforehand.
  struct Case {
    const char* codePage;
    const char* path;
    const char* expected;
    std::uint32_t appended;
  };
  // The bytes 0x95 0x5C appear under both code pages. Under 932 the last character starts at 0x95
  // and is two bytes long, so a separator is added; under 850 the last character is 0x5C itself, a
  // `\`, and nothing is added.
  for (const Case& c : std::vector<Case>{{"850", "C:", "C:", 0},
                                         {"850", "C:\\X\\", "C:\\X\\", 0},
                                         {"850", "C:\\X", "C:\\X\\", 1},
                                         {"850", "", "", 0},
                                         {"932", "D:\\\x95\x5C", "D:\\\x95\x5C\\", 1},
                                         {"932", "D:\\A\\\x83\x5C", "D:\\A\\\x83\x5C\\", 1},
                                         {"932", "D:\\\x95\x5C\\", "D:\\\x95\x5C\\", 0},
                                         {"932", "D:", "D:", 0},
                                         {"850", "D:\\\x95\x5C", "D:\\\x95\x5C", 0}}) {
    // The code page is a setting of the host, so each case needs a host of its own.
    auto host = testing::MakeHost({std::string("VYR_CODEPAGE=") + c.codePage});
    // AddPathSeparator checks no bounds and writes up to two bytes from the old terminator on. The
    // longest case has 7 bytes, so 9 of the 16 are used.
    char buffer[16] = {};
    std::strcpy(buffer, c.path);
    EXPECT_EQ(NeedsPathSeparator(*host, buffer), c.appended == 1) << c.path;
    // Starting from 7, neither 0 nor 1, shows that the flag is also written when nothing is
    // appended.
    std::uint32_t appended = 7;
    AddPathSeparator(*host, buffer, &appended);
    EXPECT_STREQ(buffer, c.expected) << c.codePage << " " << c.path;
    EXPECT_EQ(appended, c.appended) << c.codePage << " " << c.path;
    AddPathSeparator(*host, buffer);  // the flag is optional
  }
}

// The limit is 259 characters before the terminator: 258 letters and one separator just reach it,
// and one more letter is refused.
TEST(PathBuilderTest, RefusesPiecesThatDoNotFitAPath) {
  auto host = testing::MakeHost({});
  char buffer[kPathBufferSize];
  PathBuilder fits(buffer);
  EXPECT_TRUE(fits.Append(std::string(258, 'a').c_str()));
  EXPECT_TRUE(fits.AddSeparator(*host));
  EXPECT_EQ(std::strlen(buffer), 259u);
  EXPECT_EQ(fits.length(), 259u);
  EXPECT_TRUE(fits.AddSeparator(*host));  // it needs none
  EXPECT_FALSE(fits.Append("b"));
  EXPECT_FALSE(fits.ok());
  EXPECT_FALSE(fits.Append(""));  // a failed builder stays failed

  // A new builder on the same buffer starts from an empty path and without the earlier failure. At
  // 259 letters the separator is really needed and has no room, unlike the call above that had
  // nothing to add.
  PathBuilder full(buffer);
  EXPECT_TRUE(full.Append(std::string(259, 'a').c_str()));
  EXPECT_FALSE(full.AddSeparator(*host));

  // A smaller buffer bounds the path by its own size; nothing is written past it.
  char small[8];
  // The filler makes a write beyond the bound visible: bytes 6 and 7 lie outside the 6 bytes the
  // builder is told of and must still be `#` at the end.
  std::memset(small, '#', sizeof small);
  PathBuilder bounded(small, 6);
  // The count takes just the first 4 characters of the piece. With them in place, "CD" would need
  // 6 characters and a terminator, 7 bytes where 6 are allowed.
  EXPECT_TRUE(bounded.Append("C:\\AB", 4));
  EXPECT_STREQ(bounded.c_str(), "C:\\A");
  EXPECT_FALSE(bounded.Append("CD"));
  EXPECT_EQ(small[6], '#');
  EXPECT_EQ(small[7], '#');
}

// JoinPath puts a separator in only where the directory needs one, while ConcatPath sets its two
// pieces side by side.
TEST(PathBuilderTest, JoinsWithAddPathSeparatorsRuleAndConcatenatesAsGiven) {
  auto host = testing::MakeHost({"VYR_CODEPAGE=932"});
  char buffer[kPathBufferSize];
  struct Case {
    const char* directory;
    const char* joined;  // JoinPath(directory, "N")
  };
  // `C:` gets no separator, so the result C:N stays relative to the drive's current directory. The
  // double-byte name does get one, although its last byte is 0x5C.
  for (const Case& c : std::vector<Case>{{"C:", "C:N"},
                                         {"C:\\", "C:\\N"},
                                         {"C:\\D", "C:\\D\\N"},
                                         {"C:\\\x95\x5C", "C:\\\x95\x5C\\N"}}) {
    ASSERT_TRUE(JoinPath(*host, buffer, c.directory, "N")) << c.directory;
    EXPECT_STREQ(buffer, c.joined) << c.directory;
  }
  std::uint32_t appended = 7;
  PathBuilder flagged(buffer);
  flagged.Append("C:\\\x83\x5C");
  EXPECT_TRUE(flagged.AddSeparator(*host, &appended));
  EXPECT_EQ(appended, 1u);
  // 258 letters, a separator and N make 260 characters, one too many; with 257 letters the same
  // join comes to exactly 259.
  EXPECT_FALSE(JoinPath(*host, buffer, std::string(258, 'a').c_str(), "N"));
  EXPECT_TRUE(JoinPath(*host, buffer, std::string(257, 'a').c_str(), "N"));

  EXPECT_TRUE(ConcatPath(buffer, "C:", "\\VYR"));
  EXPECT_STREQ(buffer, "C:\\VYR");
  // 200 and 60 letters make 260 characters, again one over the limit.
  EXPECT_FALSE(ConcatPath(buffer, std::string(200, 'a').c_str(), std::string(60, 'b').c_str()));
  // The size counts the terminator: C:\XY is 5 characters and fills the 6 bytes, C:\XYZ would need
  // 7.
  EXPECT_TRUE(ConcatPath(buffer, "C:", "\\XY", 6));
  EXPECT_FALSE(ConcatPath(buffer, "C:", "\\XYZ", 6));
}

// True only when the host took every byte: a short write (a full disk) and a failed one are
// failures, and what the host did take stays in the file.
TEST_F(FsutilTest, WriteAllTakesOnlyAWholeWrite) {
  FaultHost faults(*host);
  FileHandle handle = 0;
  std::uint32_t action = 0;
  ASSERT_EQ(faults.HostOpen("C:\\F", kCreateIfNew, kAccessReadWrite | kDenyNone, &handle, &action),
            0u);
  EXPECT_TRUE(WriteAll(faults, handle, "abc", 3));
  // From here the host takes 2 more bytes, so of "defg" only "de" reaches the file and WriteAll
  // must report failure.
  faults.ShortWritesAfter(2);
  EXPECT_FALSE(WriteAll(faults, handle, "defg", 4));
  faults.ClearFaults();
  faults.FailOperation(Operation::kHostWrite, status::kIoError);
  EXPECT_FALSE(WriteAll(faults, handle, "h", 1));
  faults.ClearFaults();
  EXPECT_EQ(faults.HostClose(handle), 0u);
  // "abc" from the whole write and "de" from the short one; the failed write added nothing, and
  // WriteAll does not take back a partial write.
  EXPECT_EQ(testing::ReadFile(drive / "F"), "abcde");
}

// Success means that no file has the name afterwards, so a missing file or a missing parent
// directory gives 1. A directory is refused and stays.
TEST_F(FsutilTest, DeleteFileForcedRemovesProtectedFilesAndAcceptsMissingOnes) {
  WriteFile(drive / "RO.TXT", "x");
  SetAttributes("C:\\RO.TXT", kAttrReadOnly | kAttrHidden | kAttrSystem | kAttrArchived);
  EXPECT_EQ(DeleteFileForced(*host, "C:\\RO.TXT"), 1u);
  EXPECT_FALSE(Exists(drive / "RO.TXT"));

  EXPECT_EQ(DeleteFileForced(*host, "C:\\MISSING.TXT"), 1u);
  EXPECT_EQ(DeleteFileForced(*host, "C:\\NODIR\\MISSING.TXT"), 1u);

  MakeDirs(drive / "DIR");
  EXPECT_EQ(DeleteFileForced(*host, "C:\\DIR"), 0u);
  EXPECT_TRUE(Exists(drive / "DIR"));
}

// Deleting a read-only file takes two steps, and when the first is refused the result is 0 with
// the file still in place.
TEST_F(FsutilTest, DeleteFileForcedFailsWhenProtectionCannotBeCleared) {
  WriteFile(drive / "RO.TXT", "x");
  SetAttributes("C:\\RO.TXT", kAttrReadOnly);
  FaultHost faults(*host);
  faults.FailOperation(Operation::kHostSetPathInfo, status::kAccessDenied);
  EXPECT_EQ(DeleteFileForced(faults, "C:\\RO.TXT"), 0u);
  EXPECT_TRUE(Exists(drive / "RO.TXT"));
}

TEST_F(FsutilTest, CreatePathWalksFromTheRootEnteringOrCreatingEachDirectory) {
  MakeDirs(drive / "A");
  FaultHost faults(*host);
  EXPECT_EQ(CreatePath(faults, "C:\\A\\B\\C"), 1u);
  EXPECT_EQ(ListTree(drive.path()), (std::vector<std::string>{"A/", "A/B/", "A/B/C/"}));

  // Keeps the directory calls in order, with the first four letters of each operation's name cut
  // off.
  std::vector<std::string> walked;
  for (const FaultHost::Call& call : faults.calls())
    if (call.operation == Operation::kHostSetCurrentDir ||
        call.operation == Operation::kHostCreateDir)
      walked.push_back(std::string(OperationName(call.operation)).substr(4) + " " + call.path);
  // The whole path is tried first; that fails because B is missing. The walk then starts at the
  // root: A can be entered, B and C cannot and are created. The last call restores the current
  // directory, here the root.
  EXPECT_EQ(walked, (std::vector<std::string>{"SetCurrentDir C:\\A\\B\\C", "SetCurrentDir C:\\",
                                              "SetCurrentDir C:\\A", "SetCurrentDir C:\\A\\B",
                                              "CreateDir C:\\A\\B", "SetCurrentDir C:\\A\\B\\C",
                                              "CreateDir C:\\A\\B\\C", "SetCurrentDir \\"}));
}

TEST_F(FsutilTest, CreatePathOnExistingDirectoriesCreatesNothing) {
  MakeDirs(drive / "A/B");
  // A trailing separator and the bare root must not lead to an attempt to create a directory with
  // an empty name.
  for (const char* path : {"C:\\A\\B", "C:\\A\\B\\", "C:\\"}) {
    FaultHost faults(*host);
    EXPECT_EQ(CreatePath(faults, path), 1u) << path;
    EXPECT_EQ(faults.operationCalls(Operation::kHostCreateDir), 0u) << path;
  }
  EXPECT_EQ(CreatePath(*host, "C:\\N\\M\\"), 1u);
  EXPECT_EQ(ListTree(drive.path()), (std::vector<std::string>{"A/", "A/B/", "N/", "N/M/"}));
}

// CreatePath tests directories by entering them, which moves the process-wide state of the host;
// it has to be put back after success and after failure alike.
TEST_F(FsutilTest, CreatePathPutsTheCurrentDirectoryBack) {
  MakeDirs(drive / "HOME/SUB");
  ASSERT_EQ(host->HostSetCurrentDir("C:\\HOME\\SUB"), 0u);
  EXPECT_EQ(CreatePath(*host, "C:\\X\\Y"), 1u);
  EXPECT_EQ(CurrentDir(), "HOME\\SUB");
  WriteFile(drive / "FILE", "x");
  // FILE is a file and can be neither entered nor created as a directory, so the walk stops part
  // of the way.
  EXPECT_EQ(CreatePath(*host, "C:\\FILE\\Y"), 0u);
  EXPECT_EQ(CurrentDir(), "HOME\\SUB");
}

TEST_F(FsutilTest, CreatePathFailures) {
  WriteFile(drive / "FILE", "x");
  EXPECT_EQ(CreatePath(*host, "C:\\FILE\\SUB"), 0u);
  // A file holding the last name is a failure too, not a directory that already exists.
  EXPECT_EQ(CreatePath(*host, "C:\\FILE"), 0u);
  // Only paths from a drive's root are walked.
  EXPECT_EQ(CreatePath(*host, "REL\\DIR"), 0u);
  EXPECT_EQ(CreatePath(*host, "\\ROOTED"), 0u);
  // 3 characters of root and 300 letters exceed the 259 a path may have.
  EXPECT_EQ(CreatePath(*host, ("C:\\" + std::string(300, 'a')).c_str()), 0u);
  EXPECT_EQ(ListTree(drive.path()), (std::vector<std::string>{"FILE"}));

  FaultHost faults(*host);
  // The fault matches paths containing C:\P\Q, so creating C:\P still succeeds and the walk fails
  // one level further down.
  faults.FailOperation(Operation::kHostCreateDir, status::kAccessDenied, 0, "C:\\P\\Q");
  EXPECT_EQ(CreatePath(faults, "C:\\P\\Q\\R"), 0u);
  // What was created before the failure stays.
  EXPECT_EQ(ListTree(drive.path()), (std::vector<std::string>{"FILE", "P/"}));

  // It takes no memory of the shell, so a shortage does not stop it.
  FaultHost noMemory(*host);
  noMemory.FailAllocAt(1, true);
  EXPECT_EQ(CreatePath(noMemory, "C:\\Z"), 1u);
  EXPECT_TRUE(Exists(drive / "Z"));
}

TEST_F(FsutilTest, AttributeChangesKeepTheOtherBits) {
  struct Case {
    std::uint32_t (*operation)(Host&, const char*);
    std::uint32_t before;
    std::uint32_t after;
  };
  // SetReadOnly adds one bit, ClearProtection removes read-only, hidden and system, and
  // SetOnlyReadOnly replaces the whole word, so that the archived bit goes as well.
  const std::vector<Case> cases = {
      {SetReadOnly, kAttrHidden | kAttrArchived, kAttrReadOnly | kAttrHidden | kAttrArchived},
      {ClearProtection, kAttrHidden | kAttrArchived, kAttrArchived},
      {ClearProtection, kAttrProtection, 0},
      {SetOnlyReadOnly, kAttrHidden | kAttrSystem | kAttrArchived, kAttrReadOnly},
  };
  WriteFile(drive / "F.TXT", "x");
  for (const Case& c : cases) {
    SetAttributes("C:\\F.TXT", c.before);
    EXPECT_EQ(c.operation(*host, "C:\\F.TXT"), 1u);
    EXPECT_EQ(Attributes("C:\\F.TXT"), c.after) << c.before;
    EXPECT_EQ(c.operation(*host, "C:\\MISSING"), 0u);
  }
  MakeDirs(drive / "D");
  SetAttributes("C:\\D", kAttrHidden);
  EXPECT_EQ(ClearProtection(*host, "C:\\D"), 1u);
  // Clearing the protection of a directory leaves its directory bit standing.
  EXPECT_EQ(Attributes("C:\\D"), kAttrDirectory);
}

TEST_F(FsutilTest, AttributeChangesWriteOnlyWhenNeeded) {
  WriteFile(drive / "F.TXT", "x");
  struct Case {
    std::uint32_t (*operation)(Host&, const char*);
    std::uint32_t word;
    std::uint64_t writes;
  };
  // The first two skip the write when the word is already as wanted. SetOnlyReadOnly writes even
  // then, which is why the refused write below makes it fail on a file that is already read-only.
  for (const Case& c : std::vector<Case>{{SetReadOnly, kAttrReadOnly | kAttrArchived, 0},
                                         {ClearProtection, kAttrArchived, 0},
                                         {SetOnlyReadOnly, kAttrReadOnly, 1}}) {
    SetAttributes("C:\\F.TXT", c.word);
    FaultHost faults(*host);
    EXPECT_EQ(c.operation(faults, "C:\\F.TXT"), 1u);
    EXPECT_EQ(faults.operationCalls(Operation::kHostSetPathInfo), c.writes) << c.word;
  }
  FaultHost faults(*host);
  faults.FailOperation(Operation::kHostSetPathInfo, status::kAccessDenied);
  EXPECT_EQ(SetOnlyReadOnly(faults, "C:\\F.TXT"), 0u);
}

TEST_F(FsutilTest, QueryAttributesLeavesTheOutputAloneOnFailure) {
  WriteFile(drive / "F.TXT", "x");
  SetAttributes("C:\\F.TXT", kAttrHidden | kAttrArchived);
  // A value no query here would give, so that an untouched output can be told from a written one.
  std::uint32_t word = 0xDEAD;
  EXPECT_EQ(QueryAttributes(*host, "C:\\F.TXT", &word), 1u);
  EXPECT_EQ(word, kAttrHidden | kAttrArchived);
  word = 0xDEAD;
  EXPECT_EQ(QueryAttributes(*host, "C:\\MISSING", &word), 0u);
  EXPECT_EQ(word, 0xDEADu);
}

// Protected files go like the others, but subdirectories are not entered: KEEP and KEEP2 must
// survive.
TEST_F(FsutilTest, EmptyDirectoryDeletesEveryFileAndKeepsSubdirectories) {
  MakeDirs(drive / "ARC/SUB/DEEP");
  for (const char* name : {"ARC/RO.TXT", "ARC/HIDDEN", "ARC/SYS.BIN", "ARC/NODOT", "ARC/SUB/KEEP",
                           "ARC/SUB/DEEP/KEEP2"})
    WriteFile(drive / name, "x");
  SetAttributes("C:\\ARC\\RO.TXT", kAttrReadOnly);
  SetAttributes("C:\\ARC\\HIDDEN", kAttrHidden);
  SetAttributes("C:\\ARC\\SYS.BIN", kAttrSystem | kAttrReadOnly);
  SetAttributes("C:\\ARC\\SUB", kAttrHidden);

  // The second pass, spelt with a trailing separator, meets a directory without files and must
  // leave the subdirectories as they are.
  for (const char* directory : {"C:\\ARC", "C:\\ARC\\"}) {
    EmptyDirectory(*host, directory);
    EXPECT_EQ(ListTree(drive / "ARC"),
              (std::vector<std::string>{"SUB/", "SUB/DEEP/", "SUB/DEEP/KEEP2", "SUB/KEEP"}));
  }
  EmptyDirectory(*host, "C:\\MISSING");
  EmptyDirectory(*host, "C:\\ARC\\SUB\\DEEP\\KEEP2");  // a file, not a directory
  EXPECT_TRUE(Exists(drive / "ARC/SUB/DEEP/KEEP2"));
}

TEST_F(FsutilTest, EmptyDirectoryGoesOnPastFilesItCannotDelete) {
  MakeDirs(drive / "ARC");
  for (const char* name : {"ARC/A", "ARC/B", "ARC/C"}) WriteFile(drive / name, "x");
  FaultHost faults(*host);
  // Only the delete of B fails; A and C must go whichever order the search gives them in.
  faults.FailOperation(Operation::kHostDelete, status::kIoError, 0, "\\B");
  EmptyDirectory(faults, "C:\\ARC");
  EXPECT_EQ(ListTree(drive / "ARC"), (std::vector<std::string>{"B"}));
}

TEST_F(FsutilTest, EmptyDirectoryWithoutMemoryDeletesNothing) {
  MakeDirs(drive / "ARC");
  WriteFile(drive / "ARC/A", "x");
  // Either of the first two allocations fails in its own run, and A must survive both: a shortage
  // has to show before the first delete.
  for (std::uint64_t failing : {1u, 2u}) {
    FaultHost faults(*host);
    faults.FailAllocAt(failing);
    EmptyDirectory(faults, "C:\\ARC");
    EXPECT_TRUE(Exists(drive / "ARC/A")) << failing;
  }
}

// Under C:\T: protected files and directories, and a branch of one-letter directories down
// to the path limit with a file at its end, C:\T\D\a\...\a\f (258 characters). Gives the
// branch's deepest directory, relative to the drive.
std::string MakeProtectedTree(const TempDir& drive, Host& host) {
  MakeDirs(drive / "T/RO/HID");
  MakeDirs(drive / "T/SYS");
  for (const char* name : {"T/top", "T/RO/ro.txt", "T/RO/HID/hidden.txt", "T/SYS/sys.txt"})
    WriteFile(drive / name, name);
  testing::SetAttributes(host, "C:\\T\\RO\\ro.txt", kAttrReadOnly | kAttrArchived);
  testing::SetAttributes(host, "C:\\T\\RO\\HID\\hidden.txt", kAttrHidden | kAttrReadOnly);
  testing::SetAttributes(host, "C:\\T\\SYS\\sys.txt", kAttrSystem);
  testing::SetAttributes(host, "C:\\T\\RO\\HID", kAttrHidden | kAttrSystem | kAttrReadOnly);
  testing::SetAttributes(host, "C:\\T\\RO", kAttrReadOnly);
  testing::SetAttributes(host, "C:\\T\\SYS", kAttrSystem);
  testing::SetAttributes(host, "C:\\T", kAttrReadOnly | kAttrHidden);
  // C:\T\D has 6 characters and the 125 levels add 2 each, giving 256; \f makes 258. The search
  // pattern ending in \* also has 258 and fits, where \*.* would need 260.
  std::string deepest = "T/D";
  for (int i = 0; i < 125; ++i) deepest += "/a";
  MakeDirs(drive / deepest);
  WriteFile(drive / (deepest + "/f"), "at the limit");
  return deepest;
}

// The host made to refuse the removal of a tree in one step, as it does for a tree it cannot
// remove so: RemoveTree then goes entry by entry.
void RefuseOneStep(FaultHost& host) {
  host.FailOperation(Operation::kHostDeleteTree, status::kAccessDenied);
}

TEST_F(FsutilTest, RemoveTreeRemovesEveryEntryWhateverItsProtectionAndDepth) {
  MakeProtectedTree(drive, *host);
  FaultHost counted(*host);
  RefuseOneStep(counted);
  EXPECT_EQ(RemoveTree(counted, "C:\\T"), 1u);
  EXPECT_EQ(ListTree(drive.path()), std::vector<std::string>{});
  // The blocks for path, scratch, entry and levels must all be back with the shell.
  EXPECT_EQ(counted.outstandingBlocks(), 0);
  // T, RO, HID, SYS, D and the 125 of the branch, one HostDeleteDir each.
  EXPECT_EQ(counted.operationCalls(Operation::kHostDeleteDir), 130u);

  EXPECT_EQ(RemoveTree(*host, "C:\\T"), 1u);  // nothing has the name
  EXPECT_EQ(RemoveTree(*host, "C:\\NONE\\T"), 1u);
  // A plain file at the top is handed to DeleteFileForced, so it goes in spite of its read-only
  // bit.
  WriteFile(drive / "F", "a file");
  SetAttributes("C:\\F", kAttrReadOnly);
  EXPECT_EQ(RemoveTree(*host, "C:\\F"), 1u);
  EXPECT_FALSE(Exists(drive / "F"));

  // Where the host can, in one step: nothing is left once it ends.
  auto again = MakeHost({"VYR_DRIVE_C=" + drive.path()});
  MakeProtectedTree(drive, *again);
  {
    FaultHost oneStep(*again);
    EXPECT_EQ(RemoveTree(oneStep, "C:\\T"), 1u);
    // No directory was deleted singly, so the result came from HostDeleteTree alone.
    EXPECT_EQ(oneStep.operationCalls(Operation::kHostDeleteDir), 0u);
  }
  // The tree is promised to be gone only once the host has ended, so the listing must wait for
  // this. The inner scope has already destroyed the FaultHost that refers to it.
  again.reset();
  EXPECT_EQ(ListTree(drive.path()), std::vector<std::string>{});
}

// A pipe, a symbolic link and a name too long for a path cannot be removed through the host. In
// the removal entry by entry, the directories holding them answer with access denied, which
// RemoveEmptied accepts, so the result is still 1.
TEST_F(FsutilTest, RemoveTreeLeavesWhatHoldsEntriesNoSearchShowsWithTheDirectoriesAbove) {
  const std::string deepest = MakeProtectedTree(drive, *host);
  ASSERT_EQ(mkfifo((drive / "T/RO/HID/pipe").c_str(), 0600), 0);
  ASSERT_EQ(symlink("nowhere", (drive / "T/SYS/link").c_str()), 0);
  WriteFile(drive / (deepest + "/past the limit"), "no path names it");
  EXPECT_EQ(RemoveTree(*host, "C:\\T"), 1u);
  std::vector<std::string> expected = {"T/", "T/D/", deepest + "/past the limit"};
  // Adds the 125 directories of the branch, each with a closing slash: they stay because the
  // deepest one still holds a file.
  for (std::string branch = "T/D"; branch != deepest;) expected.push_back((branch += "/a") + "/");
  for (const char* kept : {"T/RO/", "T/RO/HID/", "T/RO/HID/pipe", "T/SYS/", "T/SYS/link"})
    expected.push_back(kept);
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(ListTree(drive.path()), expected);
}

TEST_F(FsutilTest, RemoveTreeGivesZeroWhenAnEntryCannotBeRemovedAndRemovesTheRest) {
  // One fault per case, aimed by operation, count and part of the path. What stays is the entry
  // concerned and the directories above it, since a directory that is not empty cannot be deleted.
  struct Case {
    const char* what;
    Operation operation;
    // For the directory delete this must not be access denied: RemoveEmptied takes that for a
    // directory with entries no search shows, and the result would be 1.
    HostStatus status;
    std::uint64_t nth;
    const char* pathContains;
    // Only the failed query of the top leaves everything, because RemoveTree returns before it
    // removes anything.
    std::vector<std::string> left;  // empty: the whole tree
  } const cases[] = {
      {"a file",
       Operation::kHostDelete,
       status::kIoError,
       1,
       "\\sys.txt",
       {"T/", "T/SYS/", "T/SYS/sys.txt"}},
      {"a read-only file's protection",
       Operation::kHostSetPathInfo,
       status::kAccessDenied,
       1,
       "\\ro.txt",
       {"T/", "T/RO/", "T/RO/ro.txt"}},
      // The first change below HID is hidden.txt's.
      {"a read-only directory's protection",
       Operation::kHostSetPathInfo,
       status::kAccessDenied,
       2,
       "\\HID",
       {"T/", "T/RO/", "T/RO/HID/"}},
      {"a directory", Operation::kHostDeleteDir, status::kIoError, 1, "\\SYS", {"T/", "T/SYS/"}},
      {"a directory's search",
       Operation::kHostFindFirst,
       status::kIoError,
       1,
       "\\SYS\\",
       {"T/", "T/SYS/", "T/SYS/sys.txt"}},
      {"the top", Operation::kHostQueryPathInfo, status::kIoError, 1, "C:\\T", {}},
  };
  for (const Case& c : cases) {
    // Each case removes most of its tree, so each gets a new drive and host.
    TempDir fresh;
    auto real = MakeHost({"VYR_DRIVE_C=" + fresh.path()});
    MakeProtectedTree(fresh, *real);
    const std::vector<std::string> whole = ListTree(fresh.path());
    FaultHost faults(*real);
    RefuseOneStep(faults);
    faults.FailOperation(c.operation, c.status, c.nth, c.pathContains);
    EXPECT_EQ(RemoveTree(faults, "C:\\T"), 0u) << c.what;
    EXPECT_EQ(ListTree(fresh.path()), c.left.empty() ? whole : c.left) << c.what;
    EXPECT_EQ(faults.outstandingBlocks(), 0) << c.what;
  }
}

TEST_F(FsutilTest, RemoveTreeKeepsWhatASearchFailingHalfWayHadNotShown) {
  MakeDirs(drive / "T");
  for (const char* name : {"A.TXT", "B.TXT", "C.TXT"})
    WriteFile(drive / ("T/" + std::string(name)), name);
  FaultHost faults(*host);
  RefuseOneStep(faults);
  // The search shows `.`, `..` and A.TXT; the next step fails, which is no end of the listing.
  faults.FailOperation(Operation::kHostFindNext, status::kIoError, 3);
  // HostFindFirst gives `.`, two HostFindNext calls give `..` and A.TXT, and the third fails. By
  // then A.TXT is deleted; Step closes the search and leaves T without trying to delete it.
  EXPECT_EQ(RemoveTree(faults, "C:\\T"), 0u);
  EXPECT_EQ(ListTree(drive.path()), (std::vector<std::string>{"T/", "T/B.TXT", "T/C.TXT"}));
  EXPECT_EQ(faults.outstandingBlocks(), 0);
}

TEST_F(FsutilTest, RemoveTreeWithoutMemoryRemovesNothing) {
  MakeProtectedTree(drive, *host);
  const std::vector<std::string> before = ListTree(drive.path());
  std::uint64_t allocations = 0;
  {
    // A trial run on a separate drive counts the allocations. An empty T is enough, since
    // RemoveTree takes its blocks before it looks at any entry.
    TempDir probe;
    MakeDirs(probe / "T");
    auto real = MakeHost({"VYR_DRIVE_C=" + probe.path()});
    FaultHost counted(*real);
    RefuseOneStep(counted);
    ASSERT_EQ(RemoveTree(counted, "C:\\T"), 1u);
    allocations = counted.allocCalls();
  }
  // With a count of 0 the loop below would run no case and the test would pass without checking
  // anything.
  ASSERT_GT(allocations, 0u);
  // Whichever block is missing, RemoveTree returns 0 before the first removal and gives the others
  // back, so the same tree serves each round.
  for (std::uint64_t n = 1; n <= allocations; ++n) {
    FaultHost faults(*host);
    RefuseOneStep(faults);
    faults.FailAllocAt(n);
    EXPECT_EQ(RemoveTree(faults, "C:\\T"), 0u) << n;
    EXPECT_EQ(ListTree(drive.path()), before) << n;
    EXPECT_EQ(faults.outstandingBlocks(), 0) << n;
  }
}

TEST_F(FsutilTest, IsDirectoryAndPathExists) {
  MakeDirs(drive / "DIR");
  MakeDirs(drive / "HIDDIR");
  MakeDirs(drive / "SYSDIR");
  WriteFile(drive / "FILE.TXT", "x");
  WriteFile(drive / "HIDDEN.TXT", "x");
  SetAttributes("C:\\HIDDIR", kAttrHidden);
  SetAttributes("C:\\SYSDIR", kAttrSystem);
  SetAttributes("C:\\HIDDEN.TXT", kAttrHidden | kAttrSystem | kAttrReadOnly);
  struct Case {
    const char* path;
    std::uint32_t isDirectory;
    std::uint32_t exists;
    std::uint32_t isFile;
  };
  // The hidden and system directories exist but are not reported by IsDirectory, whose mask lacks
  // those bits. FileExists has them in its mask and lacks the directory bit, so it finds
  // HIDDEN.TXT and no directory.
  for (const Case& c : std::vector<Case>{{"C:\\DIR", 1, 1, 0},
                                         {"C:\\dir", 1, 1, 0},
                                         {"C:\\HIDDIR", 0, 1, 0},
                                         {"C:\\SYSDIR", 0, 1, 0},
                                         {"C:\\FILE.TXT", 0, 1, 1},
                                         {"C:\\HIDDEN.TXT", 0, 1, 1},
                                         {"C:\\MISSING", 0, 0, 0},
                                         {"C:\\NODIR\\MISSING", 0, 0, 0}}) {
    EXPECT_EQ(IsDirectory(*host, c.path), c.isDirectory) << c.path;
    EXPECT_EQ(PathExists(*host, c.path), c.exists) << c.path;
    EXPECT_EQ(FileExists(*host, c.path), c.isFile) << c.path;
    // PathIsFree is the opposite of PathExists only while the search gives a clear answer; the I/O
    // error below makes both 0.
    EXPECT_EQ(PathIsFree(*host, c.path), 1 - c.exists) << c.path;
  }
  // A search that fails for another reason proves nothing: the name is not free.
  FaultHost ioError(*host);
  ioError.FailOperation(Operation::kHostFindFirst, status::kIoError);
  EXPECT_EQ(PathExists(ioError, "C:\\MISSING"), 0u);
  EXPECT_EQ(PathIsFree(ioError, "C:\\MISSING"), 0u);
  // A memory shortage never makes an existing path look absent.
  FaultHost noMemory(*host);
  noMemory.FailAllocAt(1, true);
  EXPECT_EQ(PathExists(noMemory, "C:\\FILE.TXT"), 1u);
  EXPECT_EQ(IsDirectory(noMemory, "C:\\DIR"), 1u);
}

}  // namespace
}  // namespace vyr
