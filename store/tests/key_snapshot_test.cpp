// The key-file snapshot on real temporary drives: the copies, their names, the bytes of
// KEYS.$$$, and what a memory shortage or a full disk leaves behind.
#include "store/key_snapshot.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "fsutil/fsutil.h"
#include "host/fault_host.h"
#include "tests/support/test_support.h"

namespace vyr {
namespace {

using testing::Exists;
using testing::GetXattr;
using testing::ListTree;
using testing::MakeDirs;
using testing::MakeHost;
using testing::ReadFile;
using testing::SetXattr;
using testing::TempDir;
using testing::WriteFile;

constexpr const char* kStore = "C:\\VYR\\ARCHIVES";
// The width is 1 + 4 + 260 + 260: a zero byte, the attributes at 1, the source path at 5 and the
// archived path at 265.
constexpr std::size_t kEntry = 525;

// The 525 bytes an entry must have, built from the record's offsets.
std::string ExpectedEntry(std::uint32_t attributes, const std::string& source,
                          const std::string& archived) {
  // Starting from zeros makes a comparison cover byte 0 and the tails behind both paths, so stray
  // bytes in an entry show up as a difference.
  std::string bytes(kEntry, '\0');
  // The low byte comes first: 0x04030201 becomes 01 02 03 04 at offsets 1 to 4.
  for (int i = 0; i < 4; ++i)
    bytes[1 + static_cast<std::size_t>(i)] = static_cast<char>(attributes >> (8 * i));
  // Each replace puts in as many bytes as it takes out, so the length stays 525 and the second
  // path still lands at 265.
  bytes.replace(5, source.size(), source);
  bytes.replace(265, archived.size(), archived);
  return bytes;
}

// Builds a long-name attribute value: the two marker bytes, the text length as 16 bits with the
// low byte first, then the text without a terminator. For "0" that is FD FF 01 00 30.
std::string LongNameValue(const std::string& text) {
  std::string value = "\xFD\xFF";
  value += static_cast<char>(text.size() & 0xFF);
  value += static_cast<char>(text.size() >> 8);
  return value + text;
}

// Maps two temporary directories to C: and D: and owns the list of key paths. Tests prepare and
// check files directly on the directories, so what they see does not depend on the host under
// test.
class KeySnapshotTest : public ::testing::Test {
 protected:
  // The blocks came from host_ and must go back to it. This body runs before the members are
  // destroyed, so host_ still exists here.
  ~KeySnapshotTest() override {
    for (std::uint16_t i = 0; i < list_.count; ++i) host_->ShellFree(list_.entries[i]);
  }

  // Stores the path with its terminator in a block from host_, because the list holds plain
  // pointers. The order of the calls is the order of the index entries.
  void Add(const std::string& path) {
    auto* entry =
        static_cast<char*>(host_->ShellAlloc(static_cast<std::uint32_t>(path.size() + 1), 0));
    std::memcpy(entry, path.c_str(), path.size() + 1);
    list_.entries[list_.count++] = entry;
  }

  // The host is a parameter so that a test can pass a FaultHost wrapped around host_ while the
  // list itself stays allocated from host_.
  std::uint32_t Snapshot(Host& host, std::uint32_t* flag) {
    return SnapshotKeyFiles(host, "C:", kStore, "0X", list_.count, list_, flag);
  }

  std::string Archive(const std::string& name) const { return c_ / ("VYR/ARCHIVES/0X/" + name); }
  // The marker text keeps a missing index from passing for an empty one.
  std::string Index() const { return ReadFile(Archive("KEYS.$$$")).value_or("<missing>"); }
  // Entry 0 starts at byte 2, behind the count, and entry 1 at 527. substr throws when the start
  // lies past the end, so tests assert the index size before they call this.
  std::string IndexEntry(std::size_t i) const { return Index().substr(2 + kEntry * i, kEntry); }

  TempDir c_;
  TempDir d_;
  // Declared after both directories because the initializer reads their paths. Only D: has short
  // names, which the long-name test relies on.
  std::unique_ptr<Host> host_ = MakeHost(
      {"VYR_DRIVE_C=" + c_.path(), "VYR_DRIVE_D=" + d_.path(), "VYR_DRIVE_D_OPTIONS=shortnames"});
  KeyFileList list_;
};

TEST_F(KeySnapshotTest, NoKeyPathsCreateTheDirectoryAndAnIndexOfCountZero) {
  // A start value that is neither 0 nor 1 proves that the call wrote the flag.
  std::uint32_t flag = 7;
  EXPECT_EQ(Snapshot(*host_, &flag), 1u);
  EXPECT_EQ(flag, 0u);
  EXPECT_EQ(Index(), std::string(2, '\0'));
  EXPECT_EQ(ListTree(c_ / "VYR/ARCHIVES/0X"), std::vector<std::string>{"KEYS.$$$"});
}

TEST_F(KeySnapshotTest, CopiesEachKeyFileUnderAHexNameAndIndexesEveryPath) {
  WriteFile(c_ / "CONFIG.SYS", "DEVICE=A.SYS\r\n");
  MakeDirs(c_ / "VYR");
  WriteFile(c_ / "VYR/VYR.INI", "[user]\r\n");
  SetXattr(c_ / "VYR/VYR.INI", "user.DOSATTRIB", "0x26");  // hidden, system, archived
  WriteFile(c_ / "STARTUP.CMD", "@echo off\r\n");
  // This exact spelling is what sets the flag to 1 below.
  Add("C:\\CONFIG.SYS");
  Add("\\VYR\\VYR.INI");    // on the current drive
  Add("C:\\AUTOEXEC.BAT");  // missing: its name goes to the next key file
  Add("C:\\STARTUP.CMD");
  Add("C:\\STARTUP.CMD");  // named twice: copied twice

  std::uint32_t flag = 0;
  ASSERT_EQ(Snapshot(*host_, &flag), 1u);
  EXPECT_EQ(flag, 1u);
  // Five paths give four copies: the missing AUTOEXEC.BAT uses up no name, so the first
  // STARTUP.CMD copy is "2" and the second is "3".
  EXPECT_EQ(ListTree(c_ / "VYR/ARCHIVES/0X"),
            (std::vector<std::string>{"0", "1", "2", "3", "KEYS.$$$"}));

  const std::string index = Index();
  ASSERT_EQ(index.size(), 2 + 5 * kEntry);
  // The explicit length is needed because the count's high byte is zero, where a plain literal
  // would end.
  EXPECT_EQ(index.substr(0, 2), std::string("\x05\x00", 2));
  const std::string dir = "C:\\VYR\\ARCHIVES\\0X\\";
  EXPECT_EQ(IndexEntry(0), ExpectedEntry(0x00, "C:\\CONFIG.SYS", dir + "0"));
  // The entry keeps the source's attributes and the path as it was given, without a drive. The
  // copy itself loses 0x26 and becomes read-only, so the index is what still holds the old value.
  EXPECT_EQ(IndexEntry(1), ExpectedEntry(0x26, "\\VYR\\VYR.INI", dir + "1"));
  // A missing source still gets an entry, with zero attributes and an empty archived path. The
  // count therefore follows the list and not the number of copies.
  EXPECT_EQ(IndexEntry(2), ExpectedEntry(0x00, "C:\\AUTOEXEC.BAT", ""));
  EXPECT_EQ(IndexEntry(3), ExpectedEntry(0x00, "C:\\STARTUP.CMD", dir + "2"));
  EXPECT_EQ(IndexEntry(4), ExpectedEntry(0x00, "C:\\STARTUP.CMD", dir + "3"));

  EXPECT_EQ(ReadFile(Archive("0")), "DEVICE=A.SYS\r\n");
  EXPECT_EQ(ReadFile(Archive("1")), "[user]\r\n");
  EXPECT_EQ(ReadFile(Archive("3")), "@echo off\r\n");
  // Every copy is read-only alone, whatever its source carried; the index stays writable.
  for (const char* name : {"0", "1", "2", "3"}) {
    // Both spellings of the value 1 are accepted, so the check does not depend on how the number
    // is padded.
    const std::optional<std::string> word = GetXattr(Archive(name), "user.DOSATTRIB");
    EXPECT_TRUE(word == "0x1" || word == "0x01") << name << ": " << word.value_or("none");
    struct stat st {};
    ASSERT_EQ(stat(Archive(name).c_str(), &st), 0);
    // 0222 covers the write bits of owner, group and others, so the copy must be read-only in the
    // file mode as well as in the attribute.
    EXPECT_EQ(st.st_mode & 0222, 0u) << name;
  }
  EXPECT_NE(GetXattr(Archive("KEYS.$$$"), "user.DOSATTRIB").value_or("0x20"), "0x1");
}

// Lower case, a missing drive and a trailing blank each keep the flag at 0, even where the path
// could lead to the same file.
TEST_F(KeySnapshotTest, ConfigSysIsListedOnlyByItsExactBytes) {
  struct Case {
    const char* path;
    std::uint32_t listed;
  };
  for (const Case& c : {Case{"C:\\CONFIG.SYS", 1}, Case{"c:\\config.sys", 0},
                        Case{"\\CONFIG.SYS", 0}, Case{"C:\\CONFIG.SYS ", 0}}) {
    // This list points at a stack buffer, so it stays apart from list_, whose entries the fixture
    // hands to ShellFree.
    KeyFileList one;
    char path[64];
    std::strcpy(path, c.path);
    one.entries[0] = path;
    one.count = 1;
    // Reset for each case, so a 0 must come from the call and cannot be left over. From the second
    // case on, the 0X directory already exists and the snapshot must still succeed.
    std::uint32_t flag = 7;
    // CONFIG.SYS does not exist: the flag says it is listed, not that it was copied.
    EXPECT_EQ(SnapshotKeyFiles(*host_, "C:", kStore, "0X", 1, one, &flag), 1u);
    EXPECT_EQ(flag, c.listed) << c.path;
  }
}

TEST_F(KeySnapshotTest, FreeNamesSkipEveryTakenEntry) {
  struct Case {
    std::vector<std::string> taken;
    const char* expected;
  };
  // The lowest free number is taken, in lower-case hexadecimal without leading zeros: with 0 and 2
  // taken the answer is 1, and after 9 comes a. The last case holds an upper-case F, which must
  // block f as well, so the search goes on to 10.
  const std::vector<Case> cases = {
      {{}, "0"},
      {{"0", "1"}, "2"},
      {{"0", "2"}, "1"},
      {{"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"}, "a"},
      {{"0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "a", "b", "c", "d", "e", "F"}, "10"},
  };
  for (const Case& c : cases) {
    // A new drive for each case keeps names taken in an earlier one from counting.
    TempDir drive;
    MakeDirs(drive / "ARC/sub");
    for (const std::string& name : c.taken) {
      // Hidden files and directories take a name as well as plain files do.
      if (name == "1") {
        MakeDirs(drive / ("ARC/" + name));
      } else {
        WriteFile(drive / ("ARC/" + name), "x");
      }
      if (name == "2") SetXattr(drive / ("ARC/" + name), "user.DOSATTRIB", "0x02");
    }
    auto host = MakeHost({"VYR_DRIVE_C=" + drive.path()});
    char directory[260] = "unchanged";
    char name[5] = "????";
    // Only the part up to the last separator matters: the names are looked for in C:\ARC\, beside
    // sub and not inside it.
    ASSERT_EQ(FindFreeEntryName(*host, "C:\\ARC\\sub", directory, name), 1u);
    EXPECT_STREQ(directory, "C:\\ARC\\");
    EXPECT_STREQ(name, c.expected);
  }
  char directory[260] = "unchanged";
  char name[5] = "????";
  // Without a separator there is no directory part. The call gives 0 and must leave both output
  // buffers as they were.
  EXPECT_EQ(FindFreeEntryName(*host_, "NOSEPARATOR", directory, name), 0u);
  EXPECT_STREQ(directory, "unchanged");
  EXPECT_STREQ(name, "????");
}

// Under a double-byte code page the trail byte 0x5C of a character is not a separator: the
// directory part ends at the last separator of its own.
TEST(FindFreeEntryNameTest, ATrailByteIsNeverTakenForTheLastSeparator) {
  TempDir drive;
  MakeDirs(drive / "ARC");
  auto host = MakeHost({"VYR_DRIVE_C=" + drive.path(), "VYR_CODEPAGE=932"});
  char directory[260] = "unchanged";
  char name[5] = "????";
  // 95 5C is one character in code page 932. A search byte by byte would stop at its 5C and return
  // a directory that ends in the middle of the last name.
  ASSERT_EQ(FindFreeEntryName(*host, "C:\\ARC\\X\x95\x5C", directory, name), 1u);
  EXPECT_STREQ(directory, "C:\\ARC\\");
  EXPECT_STREQ(name, "0");
}

// Key files on an 8.3 drive whose recorded long names are another copy's name, or the index's:
// each copy still lies under its own hexadecimal name, and the index stays whole.
TEST_F(KeySnapshotTest, RecordedLongNamesNeverRedirectACopy) {
  WriteFile(d_ / "A.INI", "first");
  WriteFile(d_ / "B.INI", "second");
  WriteFile(d_ / "C.INI", "third");
  // A's recorded name equals the name its copy gets anyway. B's would lead onto A's copy instead
  // of "1", and C's would lead onto the index.
  SetXattr(d_ / "A.INI", "user..LONGNAME", LongNameValue("0"));
  SetXattr(d_ / "B.INI", "user..LONGNAME", LongNameValue("0"));
  SetXattr(d_ / "C.INI", "user..LONGNAME", LongNameValue("KEYS.$$$"));
  Add("D:\\A.INI");
  Add("D:\\B.INI");
  Add("D:\\C.INI");

  std::uint32_t flag = 0;
  ASSERT_EQ(Snapshot(*host_, &flag), 1u);
  EXPECT_EQ(ListTree(c_ / "VYR/ARCHIVES/0X"),
            (std::vector<std::string>{"0", "1", "2", "KEYS.$$$"}));
  EXPECT_EQ(ReadFile(Archive("0")), "first");
  EXPECT_EQ(ReadFile(Archive("1")), "second");
  EXPECT_EQ(ReadFile(Archive("2")), "third");
  // The recorded name travels with the copy unchanged; it just has no say in where the copy lies.
  EXPECT_EQ(GetXattr(Archive("2"), "user..LONGNAME"), LongNameValue("KEYS.$$$"));
  ASSERT_EQ(Index().size(), 2 + 3 * kEntry);
  EXPECT_EQ(IndexEntry(2), ExpectedEntry(0, "D:\\C.INI", "C:\\VYR\\ARCHIVES\\0X\\2"));
}

TEST_F(KeySnapshotTest, MemoryShortageTouchesNothingAndGivesEveryBlockBack) {
  for (int i = 0; i < 5; ++i) {
    WriteFile(c_ / ("K" + std::to_string(i)), "k");
    Add("C:\\K" + std::to_string(i));
  }
  // The list was allocated through host_ before this wrapper existed, so its blocks do not appear
  // in the outstanding count below.
  FaultHost host(*host_);
  host.FailAllocAt(3);
  std::uint32_t flag = 7;
  EXPECT_EQ(Snapshot(host, &flag), 0u);
  // On a shortage the flag is not written either. Together with the missing VYR directory and zero
  // change calls, this pins the order: all memory is obtained before the first change to the disk.
  EXPECT_EQ(flag, 7u);
  EXPECT_FALSE(Exists(c_ / "VYR"));
  EXPECT_EQ(host.outstandingBlocks(), 0);
  EXPECT_EQ(host.changeCalls(), 0u);
}

TEST_F(KeySnapshotTest, AFullDiskLeavesThePartOfTheIndexWrittenAndTheCopies) {
  for (int i = 0; i < 5; ++i) {
    WriteFile(c_ / ("K" + std::to_string(i)), "k");
    Add("C:\\K" + std::to_string(i));
  }
  FaultHost host(*host_);
  // That is 1152 bytes. The third entry starts at 1052 and would end at 1577, so its first 100
  // bytes still get written.
  host.ShortWritesAfter(2 + 2 * kEntry + 100);  // the disk fills inside the third entry
  std::uint32_t flag = 0;
  EXPECT_EQ(Snapshot(host, &flag), 0u);
  EXPECT_EQ(Index().size(), 2 + 2 * kEntry + 100);
  // Copies 3 and 4 exist although the index broke off inside the third entry, so the copying is
  // finished before the index is written.
  EXPECT_EQ(ListTree(c_ / "VYR/ARCHIVES/0X"),
            (std::vector<std::string>{"0", "1", "2", "3", "4", "KEYS.$$$"}));
  EXPECT_EQ(host.outstandingBlocks(), 0);
}

TEST_F(KeySnapshotTest, AnIndexThatCannotBeCreatedFailsTheSnapshotAndKeepsTheCopies) {
  WriteFile(c_ / "K", "k");
  Add("C:\\K");
  // A directory under the index's name lets the copying succeed and makes only the creation of the
  // index fail.
  MakeDirs(c_ / "VYR/ARCHIVES/0X/KEYS.$$$");
  std::uint32_t flag = 0;
  EXPECT_EQ(Snapshot(*host_, &flag), 0u);
  EXPECT_EQ(ReadFile(Archive("0")), "k");
}

TEST(KeyFileEntryTest, EncodesAtFixedOffsetsWithZerosBehindTerminators) {
  KeyFileEntry entry;
  // Four different bytes make a wrong byte order visible.
  entry.attributes = 0x04030201;
  std::strcpy(entry.sourcePath, "C:\\CONFIG.SYS");
  std::strcpy(entry.archivedPath, "C:\\VYR\\ARCHIVES\\0X\\0");
  entry.sourcePath[100] = 'z';  // behind the terminator: never written
  const KeyFileEntryBytes bytes = EncodeKeyFileEntry(entry);
  const std::string expected =
      ExpectedEntry(0x04030201, "C:\\CONFIG.SYS", "C:\\VYR\\ARCHIVES\\0X\\0");
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), expected);

  const KeyFileEntry back = DecodeKeyFileEntry(bytes.data());
  EXPECT_EQ(back.attributes, 0x04030201u);
  EXPECT_STREQ(back.sourcePath, "C:\\CONFIG.SYS");
  EXPECT_STREQ(back.archivedPath, "C:\\VYR\\ARCHIVES\\0X\\0");
}

TEST(KeyFileEntryTest, DecodingCutsUnterminatedFieldsToTheirWidth) {
  // No byte is zero, so neither path has a terminator. Each field of 260 bytes must come back as
  // 259 characters plus a terminator added by the decoder.
  std::string bytes(kEntry, 'p');
  const KeyFileEntry entry =
      DecodeKeyFileEntry(reinterpret_cast<const unsigned char*>(bytes.data()));
  EXPECT_EQ(std::strlen(entry.sourcePath), 259u);
  EXPECT_EQ(std::strlen(entry.archivedPath), 259u);
}

// Three rules meet here: files directly in the archive go, DESKTOP goes with everything below it,
// and any other subdirectory stays with its contents. The catalogue beside 0X must survive too.
TEST_F(KeySnapshotTest, RemoveArchiveDeletesFilesAndTheDesktopCopyAndKeepsOtherSubdirectories) {
  MakeDirs(c_ / "VYR/ARCHIVES/0X/DESKTOP/Work/Old Project");
  MakeDirs(c_ / "VYR/ARCHIVES/0X/DESKTOP/Locked");
  MakeDirs(c_ / "VYR/ARCHIVES/0X/3/SUB");  // the copy of a key directory
  for (const char* name :
       {"VYR/ARCHIVES/0X/0", "VYR/ARCHIVES/0X/KEYS.$$$", "VYR/ARCHIVES/0X/3/SUB/F",
        "VYR/ARCHIVES/0X/DESKTOP/note.txt", "VYR/ARCHIVES/0X/DESKTOP/Work/Old Project/plan.text",
        "VYR/ARCHIVES/0X/DESKTOP/Locked/ro.txt", "VYR/ARCHIVES/0X/DESKTOP/Locked/hidden.sys",
        "VYR/ARCHIVES/ARCHIVES.$$$"})
    WriteFile(c_ / name, "x");
  const std::string desktop = "C:\\VYR\\ARCHIVES\\0X\\DESKTOP";
  // Attributes are set on files and directories alike, since a protected or hidden entry must
  // neither stop the removal nor be overlooked by it.
  ASSERT_EQ(SetReadOnly(*host_, "C:\\VYR\\ARCHIVES\\0X\\0"), 1u);
  testing::SetAttributes(*host_, (desktop + "\\Locked\\ro.txt").c_str(), kAttrReadOnly);
  testing::SetAttributes(*host_, (desktop + "\\Locked\\hidden.sys").c_str(),
                         kAttrHidden | kAttrSystem);
  testing::SetAttributes(*host_, (desktop + "\\Locked").c_str(),
                         kAttrReadOnly | kAttrHidden | kAttrSystem);
  testing::SetAttributes(*host_, (desktop + "\\Work").c_str(), kAttrHidden);
  testing::SetAttributes(*host_, desktop.c_str(), kAttrReadOnly);

  EXPECT_EQ(RemoveArchive(*host_, "C:\\VYR\\ARCHIVES", "0X"), 1u);
  // 0X itself stays because directory 3 is still inside it.
  const std::vector<std::string> left = {"0X/", "0X/3/", "0X/3/SUB/", "0X/3/SUB/F", "ARCHIVES.$$$"};
  EXPECT_EQ(ListTree(c_ / "VYR/ARCHIVES"), left);
  // An archive or a store that does not exist counts as removed and gives 1. The second call also
  // passes a store path that ends in a separator.
  EXPECT_EQ(RemoveArchive(*host_, "C:\\VYR\\ARCHIVES", "1X"), 1u);
  EXPECT_EQ(RemoveArchive(*host_, "C:\\VYR\\MISSING\\", "0X"), 1u);
  EXPECT_EQ(ListTree(c_ / "VYR/ARCHIVES"), left);
}

TEST_F(KeySnapshotTest, RemoveArchiveLeavesOnlyDesktopDirectoriesHoldingWhatNoSearchShows) {
  const std::string desktop = c_ / "VYR/ARCHIVES/0X/DESKTOP";
  MakeDirs(desktop + "/A/B");
  MakeDirs(desktop + "/C");
  for (const char* name : {"/A/B/f", "/A/g", "/C/h", "/top"}) WriteFile(desktop + name, "x");
  // A pipe keeps B, and through it A and DESKTOP, from becoming empty. C and all plain files still
  // go, and the result is 1 although DESKTOP stays.
  ASSERT_EQ(mkfifo((desktop + "/A/B/pipe").c_str(), 0600), 0);
  EXPECT_EQ(RemoveArchive(*host_, "C:\\VYR\\ARCHIVES", "0X"), 1u);
  EXPECT_EQ(
      ListTree(c_ / "VYR/ARCHIVES/0X"),
      (std::vector<std::string>{"DESKTOP/", "DESKTOP/A/", "DESKTOP/A/B/", "DESKTOP/A/B/pipe"}));
}

// A desktop copy that cannot go whole fails the removal, since a new copy would merge into
// what stays; a file directly in the archive directory that stays counts for nothing.
TEST_F(KeySnapshotTest, RemoveArchiveGivesZeroOnlyWhenTheDesktopCopyCannotGo) {
  const std::string archive = c_ / "VYR/ARCHIVES/0X";
  struct Case {
    const char* what;
    std::function<void(FaultHost&)> fault;
    std::uint32_t result;
    std::vector<std::string> left;
  } const cases[] = {
      // A desktop copy that the host cannot remove in one step goes entry by entry.
      {"a desktop file",
       [](FaultHost& f) {
         // Refusing the one-step removal forces the way through the single entries. There a.txt
         // fails, yet b.txt and the archive's own file 0 are gone afterwards: one failure sets the
         // result to 0 without ending the work.
         f.FailOperation(Operation::kHostDeleteTree, status::kAccessDenied);
         f.FailOperation(Operation::kHostDelete, status::kIoError, 0, "DESKTOP\\a.txt");
       },
       0,
       {"DESKTOP/", "DESKTOP/a.txt"}},
      {"memory",
       [](FaultHost& f) { f.FailAllocAt(1); },
       0,
       {"0", "DESKTOP/", "DESKTOP/a.txt", "DESKTOP/b.txt"}},
      {"a file directly inside",
       [](FaultHost& f) { f.FailOperation(Operation::kHostDelete, status::kIoError, 0, "0X\\0"); },
       1,
       {"0"}},
  };
  // The cases share one directory. Each round writes its three files again over what the case
  // before left, so every case starts from the same tree.
  for (const Case& c : cases) {
    MakeDirs(archive + "/DESKTOP");
    for (const char* name : {"/0", "/DESKTOP/a.txt", "/DESKTOP/b.txt"})
      WriteFile(archive + name, "x");
    auto real = MakeHost({"VYR_DRIVE_C=" + c_.path()});
    FaultHost faults(*real);
    c.fault(faults);
    EXPECT_EQ(RemoveArchive(faults, kStore, "0X"), c.result) << c.what;
    EXPECT_EQ(ListTree(archive), c.left) << c.what;
    EXPECT_EQ(faults.outstandingBlocks(), 0) << c.what;
  }
}

}  // namespace
}  // namespace vyr
