/*
 * Checks how a 614-byte archive record is encoded and how RewriteCatalogue drops the records of
 * one id and appends new ones. The fixture maps C: onto a temporary directory, so the tests
 * arrange and read files by Linux path while the code under test works on C: paths. Expected
 * catalogues are joined from the strings Record gives and compared as whole files, so order, count
 * and stray bytes all matter. The failure tests put a FaultHost before the real host, let a
 * rewrite fail or crash, and check that the kept records survive, in several cases by a second
 * rewrite without the fault.
 */
#include "store/catalogue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fsutil/fsutil.h"
#include "host/fault_host.h"
#include "tests/support/test_support.h"

namespace vyr {
namespace {

using testing::Exists;
using testing::ListTree;
using testing::MakeDirs;
using testing::MakeHost;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

// `text` must not be longer than `width`: the unsigned difference would wrap and the string
// constructor would throw.
std::string Padded(const std::string& text, std::size_t width) {
  return text + std::string(width - text.size(), '\0');
}

ArchiveRecord OriginalRecord() {
  ArchiveRecord record;
  record.archiveId = 0x0102A0B0;
  record.tag = 'X';
  // 13:45:59.87 on 15 July 1996, then -60 and 1. The encoding test expects the two-byte values low
  // byte first: 1996 is 0x07CC and becomes CC 07, -60 is 0xFFC4 and becomes C4 FF.
  record.created = {13, 45, 59, 87, 15, 7, 1996, -60, 1};
  std::strcpy(record.label, "Originally installed Archive");
  std::strcpy(record.directoryName, "0X");
  std::strcpy(record.desktopPath, "C:\\Desktop");
  return record;
}

TEST(ArchiveRecordTest, EncodesEveryFieldAtItsOffset) {
  const ArchiveRecordBytes bytes = EncodeArchiveRecord(OriginalRecord());
  // The length is given because the literal holds zero bytes: 4 bytes of id, 2 of tag, 11 of date
  // and time and 4 zeros make 21. The padded texts then start at offsets 21, 102 and 358, and the
  // record ends at 614.
  const std::string expected = std::string(
                                   "\xB0\xA0\x02\x01"
                                   "X\0"
                                   "\x0D\x2D\x3B\x57\x0F\x07\xCC\x07\xC4\xFF\x01"
                                   "\0\0\0\0",
                                   21) +
                               Padded("Originally installed Archive", 81) + Padded("0X", 256) +
                               Padded("C:\\Desktop", 256);
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), expected);
}

TEST(ArchiveRecordTest, DecodesWhatItEncodesAndCutsUnterminatedTexts) {
  const ArchiveRecord record = OriginalRecord();
  const ArchiveRecordBytes bytes = EncodeArchiveRecord(record);
  const ArchiveRecord back = DecodeArchiveRecord(bytes.data());
  EXPECT_EQ(back.archiveId, record.archiveId);
  EXPECT_EQ(back.tag, record.tag);
  EXPECT_EQ(std::memcmp(&back.created, &record.created, sizeof record.created), 0);
  EXPECT_STREQ(back.label, record.label);
  EXPECT_STREQ(back.directoryName, record.directoryName);
  EXPECT_STREQ(back.desktopPath, record.desktopPath);

  ArchiveRecordBytes garbage;
  // With no zero byte anywhere, no text has a terminator, so decoding must give up the last byte
  // of each field for one: 80 characters remain of 81, and 255 of 256.
  garbage.fill(0x41);
  const ArchiveRecord cut = DecodeArchiveRecord(garbage.data());
  EXPECT_EQ(std::strlen(cut.label), 80u);
  EXPECT_EQ(std::strlen(cut.directoryName), 255u);
  EXPECT_EQ(std::strlen(cut.desktopPath), 255u);

  // A field that is full in memory keeps its terminator in the record.
  ArchiveRecord full;
  // Leaves the label in memory without a terminator. The label starts at offset 21 of the record,
  // so byte 100 is the last that may hold text and byte 101 must be zero.
  std::memset(full.label, 'L', sizeof full.label);
  const ArchiveRecordBytes fullBytes = EncodeArchiveRecord(full);
  EXPECT_EQ(fullBytes[21 + 80], 0);
  EXPECT_EQ(fullBytes[21 + 79], 'L');
}

// A record of `id` whose label tells records of one id apart.
std::string Record(std::uint32_t id, const std::string& label) {
  ArchiveRecord record;
  record.archiveId = id;
  record.tag = 'T';
  // The copy is unchecked, so a label must fit its field together with its terminator.
  std::strcpy(record.label, label.c_str());
  const ArchiveRecordBytes bytes = EncodeArchiveRecord(record);
  return std::string(bytes.begin(), bytes.end());
}

class CatalogueTest : public ::testing::Test {
 protected:
  // Declared before `host`, whose initialiser uses the path; the directory also outlives the host,
  // as members are destroyed in reverse order.
  TempDir drive;
  std::unique_ptr<linuxhost::LinuxHost> host = MakeHost({"VYR_DRIVE_C=" + drive.path()});
  const std::string newRecord = Record(0, "new");

  void SetUp() override { MakeDirs(drive / "VYR/ARCHIVES"); }
  // A new host sees what the test changed on the Linux side behind the old one's back.
  void Fresh() { host = MakeHost({"VYR_DRIVE_C=" + drive.path()}); }
  std::string Linux(const char* name) { return drive / (std::string("VYR/ARCHIVES/") + name); }
  // Drops id 0, the id newRecord itself bears, so a repeated call replaces that record instead of
  // adding another. Empty `records` stands for newRecord, so this helper cannot ask for zero new
  // records. The count is the size divided by 614, so `records` must hold whole records.
  std::uint32_t Rewrite(Host& through, const std::string& records = "") {
    const std::string& append = records.empty() ? newRecord : records;
    return RewriteCatalogue(through, "C:\\VYR\\ARCHIVES", 0,
                            static_cast<std::uint16_t>(append.size() / kArchiveRecordSize),
                            reinterpret_cast<const unsigned char*>(append.data()));
  }
  // The marker keeps an absent catalogue distinct from an empty one, which reads as "".
  std::string Catalogue() { return ReadFile(Linux("ARCHIVES.$$$")).value_or("<missing>"); }
  bool ReadOnly(const char* path) {
    std::uint32_t word = 0;
    return QueryAttributes(*host, path, &word) == 1 && (word & kAttrReadOnly) != 0;
  }
};

TEST_F(CatalogueTest, DropsEveryRecordOfTheIdAndAppendsTheNewOnes) {
  struct Case {
    const char* name;
    std::string before;  // "<missing>" when there is no catalogue
    std::string after;
  };
  // 0x100 has a zero low byte and 0x80000000 has zero low 16 bits, so a comparison of fewer bits
  // would take them for id 0 and drop them. The 300-byte tail and the 613-byte file, one byte
  // short of a record, must be left out without failing the rewrite.
  const std::vector<Case> cases = {
      {"no catalogue", "<missing>", newRecord},
      {"empty catalogue", "", newRecord},
      {"ids 3 0 5", Record(3, "a") + Record(0, "old") + Record(5, "b"),
       Record(3, "a") + Record(5, "b") + newRecord},
      {"every record of id 0", Record(0, "x") + Record(7, "c") + Record(0, "y") + Record(0, "z"),
       Record(7, "c") + newRecord},
      {"all 32 bits compared", Record(0x100, "d") + Record(0x80000000u, "e"),
       Record(0x100, "d") + Record(0x80000000u, "e") + newRecord},
      {"trailing partial record", Record(4, "f") + std::string(300, '\x01'),
       Record(4, "f") + newRecord},
      {"shorter than a record", std::string(613, '\0'), newRecord},
  };
  for (const Case& c : cases) {
    // The case before left the catalogue read-only, hence the forced delete; the "no catalogue"
    // case also needs it gone.
    DeleteFileForced(*host, "C:\\VYR\\ARCHIVES\\ARCHIVES.$$$");
    if (c.before != "<missing>") WriteFile(Linux("ARCHIVES.$$$"), c.before);
    Fresh();
    EXPECT_EQ(Rewrite(*host), 1u) << c.name;
    EXPECT_EQ(Catalogue(), c.after) << c.name;
    EXPECT_TRUE(ReadOnly("C:\\VYR\\ARCHIVES\\ARCHIVES.$$$")) << c.name;
    // The catalogue as the only entry shows that the temporary file was moved, not copied and left
    // behind.
    EXPECT_EQ(ListTree(drive / "VYR/ARCHIVES"), std::vector<std::string>{"ARCHIVES.$$$"}) << c.name;
  }
}

TEST_F(CatalogueTest, AppendsSeveralRecordsInOrderAndTakesAStoreDirectoryWithSeparator) {
  // Two of the new records bear id 0, the id being dropped. Both must stay, since the filter
  // applies to the old records only.
  const std::string records = Record(0, "one") + Record(9, "two") + Record(0, "three");
  WriteFile(Linux("ARCHIVES.$$$"), Record(2, "kept"));
  EXPECT_EQ(RewriteCatalogue(*host, "C:\\VYR\\ARCHIVES\\", 0, 3,
                             reinterpret_cast<const unsigned char*>(records.data())),
            1u);
  EXPECT_EQ(Catalogue(), Record(2, "kept") + records);
}

TEST_F(CatalogueTest, ReplacesAStaleTemporaryFile) {
  WriteFile(Linux("ARCHIVES.$$$"), Record(3, "a"));
  // While a catalogue exists, a leftover temporary file is no source of records: neither record 8
  // nor the junk may reach the result.
  WriteFile(Linux("ARCHIVES.BAK"), Record(8, "stale") + "junk");
  EXPECT_EQ(Rewrite(*host), 1u);
  EXPECT_EQ(Catalogue(), Record(3, "a") + newRecord);
  EXPECT_FALSE(Exists(Linux("ARCHIVES.BAK")));
}

// A host that remembers the largest read and the largest block asked for.
class SizeRecorder : public ForwardingHost {
 public:
  using ForwardingHost::ForwardingHost;
  using Host::ShellNextChar;
  std::uint32_t largestRead = 0;
  std::uint32_t largestBlock = 0;
  HostStatus HostRead(FileHandle handle, void* buffer, std::uint32_t length,
                      std::uint32_t* bytesRead) override {
    largestRead = std::max(largestRead, length);
    return ForwardingHost::HostRead(handle, buffer, length, bytesRead);
  }
  void* ShellAlloc(std::uint32_t size, std::uint32_t flags) override {
    largestBlock = std::max(largestBlock, size);
    return ForwardingHost::ShellAlloc(size, flags);
  }
};

TEST_F(CatalogueTest, StreamsALargeCatalogueOneRecordAtATime) {
  std::string before;
  std::string after;
  // Ids run 0, 1, 2, 3 in turn, so 750 of the 3000 records are dropped and 2250 kept. The running
  // number as label makes a change of order visible.
  for (std::uint32_t id = 0; id < 3000; ++id) {
    const std::string record = Record(id % 4, std::to_string(id));
    before += record;
    if (id % 4 != 0) after += record;
  }
  WriteFile(Linux("ARCHIVES.$$$"), before);
  SizeRecorder recorder(*host);
  EXPECT_EQ(Rewrite(recorder), 1u);
  EXPECT_EQ(Catalogue(), after + newRecord);
  EXPECT_EQ(recorder.largestRead, kArchiveRecordSize);
  // The file holds 1,842,000 bytes, so a rewrite that loaded it whole would break this bound of
  // two path buffers and one record.
  EXPECT_LE(recorder.largestBlock, 2 * kPathBufferSize + kArchiveRecordSize);
}

TEST_F(CatalogueTest, FailuresLeaveTheCatalogueAsTheyFoundIt) {
  const std::string before = Record(3, "a") + Record(0, "old") + Record(5, "b");
  struct Case {
    const char* name;
    void (*arrange)(FaultHost&);
  };
  // The rewritten file is records 3 and 5 and then the new one. A limit of 700 bytes cuts the
  // second kept record after 86 bytes; 2 * 614 + 1 = 1229 lets both kept records through and cuts
  // the appended one after its first byte.
  const std::vector<Case> cases = {
      {"catalogue cannot be opened",
       [](FaultHost& f) {
         f.FailOperation(Operation::kHostOpen, status::kAccessDenied, 0, "$$$");
       }},
      {"temporary cannot be created",
       [](FaultHost& f) {
         f.FailOperation(Operation::kHostOpen, status::kAccessDenied, 0, "BAK");
       }},
      {"read error",
       [](FaultHost& f) { f.FailOperation(Operation::kHostRead, status::kIoError, 2); }},
      {"write error",
       [](FaultHost& f) { f.FailOperation(Operation::kHostWrite, status::kIoError, 1); }},
      {"short write while copying", [](FaultHost& f) { f.ShortWritesAfter(700); }},
      {"short write while appending", [](FaultHost& f) { f.ShortWritesAfter(2 * 614 + 1); }},
      {"catalogue cannot be deleted",
       [](FaultHost& f) { f.FailOperation(Operation::kHostDelete, status::kAccessDenied); }},
      {"no memory", [](FaultHost& f) { f.FailAllocAt(1, true); }},
  };
  for (const Case& c : cases) {
    DeleteFileForced(*host, "C:\\VYR\\ARCHIVES\\ARCHIVES.$$$");
    WriteFile(Linux("ARCHIVES.$$$"), before);
    Fresh();
    // The fault lies in this wrapper alone, so the second rewrite, which goes straight to `host`,
    // runs without it.
    FaultHost faults(*host);
    c.arrange(faults);
    EXPECT_EQ(Rewrite(faults), 0u) << c.name;
    EXPECT_EQ(Catalogue(), before) << c.name;
    // The next rewrite works from the intact catalogue.
    EXPECT_EQ(Rewrite(*host), 1u) << c.name;
    EXPECT_EQ(Catalogue(), Record(3, "a") + Record(5, "b") + newRecord) << c.name;
  }
}

TEST_F(CatalogueTest, AFailedRenameLosesNoRecord) {
  WriteFile(Linux("ARCHIVES.$$$"), Record(3, "a") + Record(0, "old") + Record(5, "b"));
  FaultHost faults(*host);
  // The move comes after the old catalogue is deleted, so this failure strikes when the temporary
  // file is the only copy of the records.
  faults.FailOperation(Operation::kHostMove, status::kAccessDenied);
  EXPECT_EQ(Rewrite(faults), 0u);
  // The old catalogue is gone; the rewritten one waits as ARCHIVES.BAK.
  EXPECT_FALSE(Exists(Linux("ARCHIVES.$$$")));
  EXPECT_EQ(ReadFile(Linux("ARCHIVES.BAK")), Record(3, "a") + Record(5, "b") + newRecord);

  const std::string second = Record(0, "second");
  // With no ARCHIVES.$$$ the records are taken from ARCHIVES.BAK. It holds ids 3, 5 and 0; the 0
  // is dropped like any old record and `second` is appended.
  EXPECT_EQ(Rewrite(*host, second), 1u);
  EXPECT_EQ(Catalogue(), Record(3, "a") + Record(5, "b") + second);
  EXPECT_FALSE(Exists(Linux("ARCHIVES.BAK")));
  EXPECT_TRUE(ReadOnly("C:\\VYR\\ARCHIVES\\ARCHIVES.$$$"));
}

TEST_F(CatalogueTest, ATemporaryFileThatCannotBePutInPlaceIsKept) {
  const std::string rewritten = Record(3, "a") + newRecord;
  // Starts from the state a failed move leaves. The leftover must be put in place before a new
  // temporary file is begun, or its records would be lost; its unchanged content after the failed
  // move shows that order.
  WriteFile(Linux("ARCHIVES.BAK"), rewritten);
  FaultHost faults(*host);
  faults.FailOperation(Operation::kHostMove, status::kAccessDenied);
  EXPECT_EQ(Rewrite(faults), 0u);
  EXPECT_FALSE(Exists(Linux("ARCHIVES.$$$")));
  EXPECT_EQ(ReadFile(Linux("ARCHIVES.BAK")), rewritten);
}

TEST_F(CatalogueTest, ACrashAtAnyChangeLosesNoRecord) {
  const std::string before = Record(3, "a") + Record(0, "old") + Record(5, "b");
  WriteFile(Linux("ARCHIVES.$$$"), before);
  // This run is not disturbed; it only counts the changes, so that the loop can crash once before
  // each of them.
  FaultHost counting(*host);
  ASSERT_EQ(Rewrite(counting), 1u);
  const std::uint64_t changes = counting.changeCalls();
  for (std::uint64_t n = 1; n <= changes; ++n) {
    DeleteFileForced(*host, "C:\\VYR\\ARCHIVES\\ARCHIVES.$$$");
    WriteFile(Linux("ARCHIVES.$$$"), before);
    Fresh();
    // The rewrite runs in a child process, whose file changes stay on the disk for the parent to
    // examine. If no crash happens the child leaves with 0, which is not the expected code. _Exit
    // runs no destructors, so the child does not remove the shared temporary directory.
    EXPECT_EXIT(
        {
          FaultHost crashing(*host);
          crashing.CrashBeforeChange(n);
          Rewrite(crashing);
          std::_Exit(0);
        },
        ::testing::ExitedWithCode(FaultHost::kCrashExitCode), "")
        << n;
    auto fresh = MakeHost({"VYR_DRIVE_C=" + drive.path()});
    EXPECT_EQ(Rewrite(*fresh), 1u) << n;
    // The result is the same for every n: whether the interrupted run left the old record of id 0
    // or already its own, that record is dropped and the new one stands once.
    EXPECT_EQ(Catalogue(), Record(3, "a") + Record(5, "b") + newRecord) << n;
  }
}
}  // namespace
}  // namespace vyr
