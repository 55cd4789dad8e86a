// Names and paths: separators, trailing dots, invalid names, letter case, limits, double-byte
// code pages, current directories.
#include <sys/stat.h>

#include "host/tests/files_fixture.h"

namespace vyr::testing {
namespace {

// Checks how a path given to the host becomes an entry on disk, and which status comes back when
// it cannot. Files are made through the host and looked at on disk, or the other way round, so
// that a mistake made alike in both directions does not hide. Code pages and extra drives are
// settings read when the host is first used, so they are added at the start of a test. Current
// directories are state of the host, and later relative paths in the same test depend on them.
class NamesTest : public FilesTest {};

TEST_F(NamesTest, CreateThenReadBackWhateverTheCaseAndSeparator) {
  ASSERT_EQ(Put("C:\\hello.txt", "abc"), status::kOk);
  EXPECT_EQ(ReadFile(c_ / "hello.txt"), "abc");
  HostStatus s;
  // Differs from the created path in drive letter case, separator and name case at once.
  EXPECT_EQ(Get("c:/HELLO.TXT", &s), "abc");
  EXPECT_EQ(s, status::kOk);
}

// One name and the answer each kind of drive gives; the test puts the drive and root in front, so
// `name` is a single component.
struct NameCase {
  const char* name;
  HostStatus longDrive;   // HostCreateDir on a long-name drive
  HostStatus shortDrive;  // and on a `shortnames` drive
};

TEST_F(NamesTest, WhichNamesEachDriveTakes) {
  AddDrive('S', "shortnames");
  // These strings must outlive the table, which keeps only pointers into them. 255 bytes is the
  // longest name taken, 256 the first refused.
  const std::string long255(255, 'x');
  const std::string long256(256, 'x');
  // The `shortnames` drive answers kNameTooLong for whatever does not fit 8.3, even for a bad
  // character, where the long-name drive says kInvalidName. `ABCDEFGHI` is one over the 8 of the
  // base, `A.BCDE` one over the 3 of the extension. The control-character literals are split
  // because a `\x` escape would take the following `b` as another hex digit.
  const NameCase cases[] = {
      {"PLAIN", status::kOk, status::kOk},
      {"plain.txt", status::kOk, status::kOk},
      {"Long name with spaces", status::kOk, status::kNameTooLong},
      {"ABCDEFGHI", status::kOk, status::kNameTooLong},
      {"A.BCDE", status::kOk, status::kNameTooLong},
      {"A.B.C", status::kOk, status::kNameTooLong},
      {"A+B", status::kOk, status::kNameTooLong},
      {"A[1]", status::kOk, status::kNameTooLong},
      {".hidden", status::kOk, status::kNameTooLong},
      {"a\"b", status::kInvalidName, status::kNameTooLong},
      {"a*b", status::kInvalidName, status::kNameTooLong},
      {"a:b", status::kInvalidName, status::kNameTooLong},
      {"a<b", status::kInvalidName, status::kNameTooLong},
      {"a>b", status::kInvalidName, status::kNameTooLong},
      {"a?b", status::kInvalidName, status::kNameTooLong},
      {"a|b", status::kInvalidName, status::kNameTooLong},
      {"a\x01"
       "b",
       status::kInvalidName, status::kNameTooLong},
      {"a\x1F"
       "b",
       status::kInvalidName, status::kNameTooLong},
      {"...", status::kInvalidName, status::kNameTooLong},
      {long255.c_str(), status::kOk, status::kNameTooLong},
      {long256.c_str(), status::kNameTooLong, status::kNameTooLong},
  };
  for (const NameCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The directories stay for the whole loop, and creating an existing name gives kAccessDenied,
    // so a new row must not equal an earlier one when case is ignored.
    EXPECT_EQ(host().HostCreateDir((std::string("C:\\") + c.name).c_str()), c.longDrive);
    EXPECT_EQ(host().HostCreateDir((std::string("S:\\") + c.name).c_str()), c.shortDrive);
  }
}

TEST_F(NamesTest, TrailingDotsAreDroppedAndDotNamesWalk) {
  ASSERT_EQ(host().HostCreateDir("C:\\dir..."), status::kOk);
  EXPECT_TRUE(Exists(c_ / "dir"));
  EXPECT_EQ(host().HostCreateDir("C:\\dir."), status::kAccessDenied);  // same name
  // `.` stays in `dir`, `..` goes back to the root, `dir` enters again, and the last dot of
  // `f.txt.` is dropped.
  ASSERT_EQ(Put("C:\\dir\\.\\..\\dir\\f.txt.", "x"), status::kOk);
  EXPECT_TRUE(Exists(c_ / "dir/f.txt"));
  // `..` above the root stays at the root.
  HostStatus s;
  EXPECT_EQ(Get("C:\\..\\..\\dir\\f.txt", &s), "x");
  EXPECT_EQ(s, status::kOk);
}

TEST_F(NamesTest, PathLimits) {
  std::string path = "C:\\";
  while (path.size() < 259) path += "a\\";
  // The loop already ends at this length: 3 characters plus 128 times 2 is 259.
  path.resize(259);
  // The `a` directories do not exist, so the call fails anyway; the point is that length is not
  // the reason.
  EXPECT_NE(host().HostCreateDir(path.c_str()), status::kNameTooLong);
  path += "b";
  // At 260 characters the path is refused although its last name is one letter: the whole path is
  // measured here, not the component.
  EXPECT_EQ(host().HostCreateDir(path.c_str()), status::kNameTooLong);
}

TEST_F(NamesTest, ExactMatchFirstElseFirstInSearchOrder) {
  // Three separate files on disk whose names are equal when case is ignored; the contents tell
  // which one was opened.
  WriteFile(c_ / "abc", "lower");
  WriteFile(c_ / "ABC", "upper");
  WriteFile(c_ / "Abc", "mixed");
  HostStatus s;
  EXPECT_EQ(Get("C:\\abc", &s), "lower");
  EXPECT_EQ(Get("C:\\Abc", &s), "mixed");
  EXPECT_EQ(Get("C:\\ABC", &s), "upper");
  // No exact match: the first of them in search order (by their own bytes: "ABC").
  EXPECT_EQ(Get("C:\\aBC", &s), "upper");
}

TEST_F(NamesTest, NewEntryKeepsItsCaseReplacedKeepsItsLinuxName) {
  ASSERT_EQ(Put("C:\\MiXeD.TxT", "1"), status::kOk);
  EXPECT_TRUE(Exists(c_ / "MiXeD.TxT"));
  ASSERT_EQ(Put("C:\\MIXED.TXT", "2"), status::kOk);
  // A single entry shows that the second Put found the first file despite the case and wrote into
  // that name, with no second file beside it.
  EXPECT_EQ(ListTree(c_.path()), std::vector<std::string>{"MiXeD.TxT"});
  EXPECT_EQ(ReadFile(c_ / "MiXeD.TxT"), "2");
}

TEST_F(NamesTest, StatusesOfMissingThings) {
  WriteFile(c_ / "file", "");
  FileStatus st;
  EXPECT_EQ(host().HostQueryPathInfo("C:\\missing", &st), status::kFileNotFound);
  EXPECT_EQ(host().HostQueryPathInfo("C:\\missing\\x", &st), status::kPathNotFound);
  // A file in the middle of a path is treated like a missing directory.
  EXPECT_EQ(host().HostQueryPathInfo("C:\\file\\x", &st), status::kPathNotFound);
  EXPECT_EQ(host().HostQueryPathInfo("Q:\\x", &st), status::kInvalidDrive);
  // No entry `a*b` exists, yet the answer is kInvalidName and not kPathNotFound: a malformed
  // component outranks a missing one.
  EXPECT_EQ(host().HostQueryPathInfo("C:\\a*b\\x", &st), status::kInvalidName);
}

// The empty path names nothing: not the current directory, on a writable drive or a
// write-protected one, and nothing on disk changes.
TEST_F(NamesTest, TheEmptyPathNamesNothingInEveryOperation) {
  AddDrive('D', "ro");
  WriteFile(c_ / "file", "x");
  for (const char* current : {"C:", "D:"}) {
    SCOPED_TRACE(current);
    ASSERT_EQ(host().HostSetCurrentDir(current), status::kOk);
    FileStatus st;
    FileHandle file = 0;
    std::uint32_t action = 0;
    SearchHandle search = 0;
    FindEntry entry;
    unsigned char list[64] = {};
    std::uint32_t needed = 0;
    const unsigned char emptyList[4] = {4, 0, 0, 0};
    // The calls run here, in the order listed, while the array is being filled; the loop below
    // only compares statuses. A new operation needs just one more row.
    const std::pair<const char*, HostStatus> calls[] = {
        {"HostQueryPathInfo", host().HostQueryPathInfo("", &st)},
        {"HostSetPathInfo", host().HostSetPathInfo("", FileStatus{})},
        {"HostOpen", host().HostOpen("", kOpenIfExists | kCreateIfNew, kAccessReadWrite | kDenyNone,
                                     &file, &action)},
        {"HostFindFirst", host().HostFindFirst("", 0x37, &search, &entry)},
        {"HostQueryEas", host().HostQueryEas("", nullptr, list, sizeof list, &needed)},
        {"HostSetEas", host().HostSetEas("", emptyList, false)},
        {"HostCopy from", host().HostCopy("", "C:\\copy", kCopyReplace)},
        {"HostCopy to", host().HostCopy("C:\\file", "", kCopyReplace)},
        {"HostMove from", host().HostMove("", "C:\\moved")},
        {"HostMove to", host().HostMove("C:\\file", "")},
        {"HostDelete", host().HostDelete("")},
        {"HostDeleteDir", host().HostDeleteDir("")},
        {"HostCreateDir", host().HostCreateDir("")},
        {"HostSetCurrentDir", host().HostSetCurrentDir("")},
    };
    for (const auto& [operation, status] : calls) {
      // The loop variable `status` hides the namespace of that name, but a name before `::` is
      // looked up among namespaces and types only, so kFileNotFound is still found.
      EXPECT_EQ(status, status::kFileNotFound) << operation;
    }
    // Neither `copy` nor `moved` was made, and `file` is still in its place.
    EXPECT_EQ(ListTree(c_.path()), std::vector<std::string>{"file"});
  }
}

TEST_F(NamesTest, NamesAreConvertedToUtf8OnDisk) {
  AddEnv("VYR_CODEPAGE=850");
  ASSERT_EQ(Put("C:\\caf\x82.txt", "x"), status::kOk);  // é in code page 850
  EXPECT_TRUE(Exists(c_ / "caf\xC3\xA9.txt"));
  // A Linux name the code page cannot hold, or that is not UTF-8, is invisible.
  WriteFile(c_ / "\xE2\x82\xAC.txt", "");  // €: not in code page 850
  // The byte 0xFF cannot occur in UTF-8.
  WriteFile(c_ / "\xFF.txt", "");
  // Names come back in the code page's bytes, so the two bytes C3 A9 on disk are the single byte
  // 82 here.
  EXPECT_EQ(Find("C:\\*", 0x37), std::vector<std::string>{"caf\x82.txt"});
}

TEST_F(NamesTest, DoubleByteTrailBytesAreNeverSeparators) {
  AddEnv("VYR_CODEPAGE=932");
  // 0x95 0x5C is one character whose second byte is the code of `\`.
  const std::string name = "\x95\x5C.txt";
  ASSERT_EQ(Put("C:\\" + name, "dbcs"), status::kOk);
  std::string utf8;
  const auto names = ListTree(c_.path());
  // One entry means that the byte 0x5C did not split the name into a directory and a file.
  ASSERT_EQ(names.size(), 1u);
  EXPECT_EQ(names[0].find('\\'), std::string::npos);
  HostStatus s;
  EXPECT_EQ(Get("C:\\" + name, &s), "dbcs");
  // A lower-case ASCII byte after a lead byte is not folded.
  const std::string a = "\x82\x61";  // one double-byte character
  ASSERT_EQ(Put("C:\\" + a, "1"), status::kOk);
  // Folding byte by byte would turn 82 61 into 82 41 and find the file just made. They are two
  // different characters, so this one must be missing.
  Get("C:\\\x82\x41", &s);
  EXPECT_EQ(s, status::kFileNotFound);
}

TEST_F(NamesTest, CurrentDirectoryPerDrive) {
  AddDrive('D', "");
  MakeDirs(c_ / "One/Two");
  WriteFile(c_ / "One/Two/f", "here");
  std::uint32_t disk = 0;
  ASSERT_EQ(host().HostQueryCurrentDisk(&disk), status::kOk);
  // Drives are numbered from 1 for A, so C is 3 and D is 4; 0 in HostQueryCurrentDir stands for
  // the current drive.
  EXPECT_EQ(disk, 3u);
  ASSERT_EQ(host().HostSetCurrentDir("\\one\\two"), status::kOk);
  char buffer[300];
  std::uint32_t length = sizeof buffer;
  ASSERT_EQ(host().HostQueryCurrentDir(0, buffer, &length), status::kOk);
  // The directory comes back with the case it has on disk, not the case it was set with, and
  // without drive letter or leading separator.
  EXPECT_STREQ(buffer, "One\\Two");
  HostStatus s;
  EXPECT_EQ(Get("f", &s), "here");
  EXPECT_EQ(Get("C:f", &s), "here");
  EXPECT_EQ(Get("..\\two\\f", &s), "here");

  length = 3;
  EXPECT_EQ(host().HostQueryCurrentDir(3, buffer, &length), status::kBufferOverflow);
  // On overflow the length becomes the size needed: 7 characters of `One\Two` and the closing
  // zero.
  EXPECT_EQ(length, 8u);
  // Another drive's directory changes; the current drive stays.
  ASSERT_EQ(host().HostSetCurrentDir("D:\\"), status::kOk);
  ASSERT_EQ(host().HostQueryCurrentDisk(&disk), status::kOk);
  EXPECT_EQ(disk, 3u);
  // The length is both input and output, and the failed call left 8 in it, so it is set again.
  length = sizeof buffer;
  ASSERT_EQ(host().HostQueryCurrentDir(4, buffer, &length), status::kOk);
  // The root is the empty string, since the leading separator is left out.
  EXPECT_STREQ(buffer, "");
  EXPECT_EQ(host().HostSetCurrentDir("C:\\nowhere"), status::kPathNotFound);
  EXPECT_EQ(host().HostSetCurrentDir("C:\\One\\Two\\f"), status::kPathNotFound);
  EXPECT_EQ(host().HostQueryCurrentDir(5, buffer, &length), status::kInvalidDrive);
}

}  // namespace
}  // namespace vyr::testing
