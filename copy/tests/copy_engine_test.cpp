// The probe, the choice between a plain and a mapped copy, and mapped copies of single files.
#include "copy/copy_engine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "copy/tests/copy_fixture.h"

namespace vyr {
namespace {

using copytest::CopyTest;
using copytest::kLongNameXattr;
using copytest::LongNameValue;
using testing::Exists;
using testing::MakeDirs;
using testing::ReadFile;
using testing::SetXattr;
using testing::WriteFile;

// Has to stay equal to kProbeName in the probe's own source, because the tests below compare whole
// recorded paths. Its 19 letters without a dot overrun the base of an 8.3 name, so the D: drive
// refuses to create it.
constexpr const char* kProbe = "ZYXWVUTSRQPONMLKJIH";

// Filters the call log of `h` by operation and keeps the order of the calls. The log runs on for
// the whole test, so a later look at the same host also sees the calls made before.
std::vector<std::string> PathsOf(const FaultHost& h, Operation operation) {
  std::vector<std::string> paths;
  for (const auto& call : h.calls()) {
    if (call.operation == operation) paths.push_back(call.path);
  }
  return paths;
}

class SupportsLongNamesTest : public CopyTest {};

TEST_F(SupportsLongNamesTest, ProbesTheDirectoryAndRemovesOnlyItsOwnProbe) {
  MakeDirs(OnC("Dir"));
  WriteFile(OnC("Dir/file.txt"), "x");
  EXPECT_EQ(SupportsLongNames(fault, "C:\\"), 1u);
  EXPECT_EQ(SupportsLongNames(fault, "C:\\Dir"), 1u);
  // The file path is cut after its last `\`, so this probes in `C:\Dir\` again and the expected
  // list below holds that path twice.
  EXPECT_EQ(SupportsLongNames(fault, "C:\\Dir\\file.txt"), 1u);
  EXPECT_EQ(SupportsLongNames(fault, "D:\\"), 0u);
  EXPECT_EQ(
      PathsOf(fault, Operation::kHostOpen),
      (std::vector<std::string>{std::string("C:\\") + kProbe, std::string("C:\\Dir\\") + kProbe,
                                std::string("C:\\Dir\\") + kProbe, std::string("D:\\") + kProbe}));
  // No probe is left behind: the open reported each one as newly created, which is the condition
  // for SupportsLongNames to delete it.
  EXPECT_EQ(TreeOfC(), (std::vector<std::string>{"Dir/", "Dir/file.txt"}));
  EXPECT_TRUE(TreeOfD().empty());

  // A probe file that was there before is opened and left as it was.
  WriteFile(OnC(kProbe), "mine");
  // The open now finds an existing file, so its action is not kActionCreated and the delete is
  // skipped. The answer is still 1, since the name could be opened.
  EXPECT_EQ(SupportsLongNames(*host, "C:\\"), 1u);
  EXPECT_EQ(ReadFile(OnC(kProbe)), "mine");
}

TEST_F(SupportsLongNamesTest, PathsWithoutADirectoryPartAndUnwritableVolumes) {
  // Neither `\` nor `:`, and not a directory: nothing is probed.
  EXPECT_EQ(SupportsLongNames(fault, "NOTES.TXT"), 0u);
  // The directory part has length 0, and SupportsLongNames returns on that before it allocates or
  // opens anything.
  EXPECT_TRUE(PathsOf(fault, Operation::kHostOpen).empty());
  // A drive-relative file path probes in that drive's current directory.
  SupportsLongNames(fault, "D:NOTES.TXT");
  // Without a `\` the cut falls behind the `:`, and no separator is put after it. With one, the
  // probe would go to the root of D: instead of its current directory.
  EXPECT_EQ(PathsOf(fault, Operation::kHostOpen),
            std::vector<std::string>{std::string("D:") + kProbe});

  // The probe has to create its file, so a volume that refuses all writing answers 0 just as one
  // limited to 8.3 names does. A missing directory, below, fails the open in the same way.
  testing::TempDir readOnly;
  auto h = testing::MakeHost({"VYR_DRIVE_R=" + readOnly.path(), "VYR_DRIVE_R_OPTIONS=ro"});
  EXPECT_EQ(SupportsLongNames(*h, "R:\\"), 0u);
  EXPECT_EQ(SupportsLongNames(*host, "C:\\Missing\\file"), 0u);
}

// 250 characters, a separator and the 19 of the probe name make 270, past the limit of 259. The
// prefixes of `deep` that end in `\` have 3, 104 and 205 characters; the longest that leaves room
// is taken, and 205 + 19 = 224.
TEST_F(SupportsLongNamesTest, ADirectoryTooDeepForTheProbeIsProbedFromAbove) {
  const std::string a(100, 'a');
  const std::string b(100, 'b');
  const std::string c(45, 'c');
  MakeDirs(OnC(a + "/" + b + "/" + c));
  const std::string deep = "C:\\" + a + "\\" + b + "\\" + c;  // 250 characters
  ASSERT_EQ(deep.size(), 250u);
  EXPECT_EQ(SupportsLongNames(fault, deep.c_str()), 1u);
  EXPECT_EQ(PathsOf(fault, Operation::kHostOpen),
            std::vector<std::string>{"C:\\" + a + "\\" + b + "\\" + kProbe});
  EXPECT_FALSE(Exists(OnC(a + "/" + b + "/" + kProbe)));
}

class PlainCopyTest : public CopyTest {
 protected:
  // Tree holds three entries, so a copy listed together with its top directory counts four.
  void SetUp() override {
    MakeDirs(OnC("Tree/Sub Dir"));
    WriteFile(OnC("Tree/Long File Name.text"), "long");
    WriteFile(OnC("Tree/Sub Dir/inner.txt"), "inner");
  }
};

// Source and target name the same drive letter, so there are no two kinds of volume to compare,
// and the host copies the whole tree in one call.
TEST_F(PlainCopyTest, OneDriveIsOneHostCopyWithoutAProbe) {
  MakeDirs(OnC("Out"));
  EXPECT_EQ(CopyEntry(fault, "C:\\Tree", "C:\\Out", "Copy Of Tree", nullptr, 1), 1u);
  EXPECT_TRUE(PathsOf(fault, Operation::kHostOpen).empty());
  EXPECT_EQ(PathsOf(fault, Operation::kHostCopy).size(), 1u);
  EXPECT_EQ(TreeOfC("Out"),
            (std::vector<std::string>{"Copy Of Tree/", "Copy Of Tree/Long File Name.text",
                                      "Copy Of Tree/Sub Dir/", "Copy Of Tree/Sub Dir/inner.txt"}));
}

TEST_F(PlainCopyTest, DrivesOfOneKindAreProbedThenCopiedInOneGo) {
  testing::TempDir other;
  auto h = testing::MakeHost({"VYR_DRIVE_C=" + longDrive.path(), "VYR_DRIVE_E=" + other.path()});
  FaultHost counting(*h);
  EXPECT_EQ(CopyEntry(counting, "C:\\Tree", "E:\\", "Tree", nullptr, 1), 1u);
  // One probe for each side. Both answer 1, so no name needs mapping and a single host copy covers
  // the tree.
  EXPECT_EQ(PathsOf(counting, Operation::kHostOpen).size(), 2u);
  EXPECT_EQ(PathsOf(counting, Operation::kHostCopy).size(), 1u);
  EXPECT_EQ(testing::ListTree(other.path()).size(), 4u);

  // `c:` and `C:` count as different drives: both probed, same kind, one host copy.
  FaultHost again(*host);
  MakeDirs(OnC("Out"));
  EXPECT_EQ(CopyEntry(again, "c:\\Tree", "C:\\Out", "Tree", nullptr, 1), 1u);
  // `again` is a new FaultHost with an empty log, so these counts cover this one copy.
  EXPECT_EQ(PathsOf(again, Operation::kHostOpen).size(), 2u);
  EXPECT_EQ(PathsOf(again, Operation::kHostCopy).size(), 1u);
  EXPECT_EQ(TreeOfC("Out").size(), 4u);
}

TEST_F(PlainCopyTest, AProtectedTargetIsReplaced) {
  WriteFile(OnC("CONFIG.SYS"), "new");
  MakeDirs(OnC("Boot"));
  WriteFile(OnC("Boot/CONFIG.X"), "old");
  SetAttributes("C:\\Boot\\CONFIG.X", kAttrReadOnly | kAttrHidden | kAttrSystem);
  // The result is a status, so 0 is success here, while CopyEntry gives 1 for success. The target
  // directory may end in `\`, as here, or not, as in the calls below.
  EXPECT_EQ(CopyFileReplacing(*host, "C:\\CONFIG.SYS", "C:\\Boot\\", "CONFIG.X"), 0u);
  EXPECT_EQ(ReadFile(OnC("Boot/CONFIG.X")), "new");
  EXPECT_EQ(CopyFileReplacing(*host, "C:\\Missing", "C:\\Boot", "X"), status::kFileNotFound);
  // With its first allocation refused, the call reports a nonzero result and must not have started
  // on the target.
  fault.FailAllocAt(1);
  EXPECT_EQ(CopyFileReplacing(fault, "C:\\CONFIG.SYS", "C:\\Boot", "OTHER"), 1u);
  EXPECT_FALSE(Exists(OnC("Boot/OTHER")));
}

class MappedFileCopyTest : public CopyTest {};

// `My Document.text` keeps eight characters of its base and three of its extension, with the space
// turned into `_`: `My_Docum` and `tex`. CONFIG.SYS comes through unchanged, so there is nothing
// to record for it.
TEST_F(MappedFileCopyTest, LongToShortKeepsNamesThatFitAndRecordsThoseThatDoNot) {
  WriteFile(OnC("CONFIG.SYS"), "config");
  WriteFile(OnC("My Document.text"), "document");
  WriteFile(OnC(".profile"), "profile");
  EXPECT_EQ(CopyEntry(*host, "C:\\CONFIG.SYS", "D:\\", "CONFIG.SYS", nullptr, 1), 1u);
  EXPECT_EQ(CopyEntry(*host, "C:\\My Document.text", "D:\\", "My Document.text", nullptr, 1), 1u);
  // `.pro` has no base, which no 8.3 volume takes: the copy gives it `_`.
  EXPECT_EQ(CopyEntry(*host, "C:\\.profile", "D:\\", ".profile", nullptr, 1), 1u);
  EXPECT_EQ(TreeOfD(), (std::vector<std::string>{"CONFIG.SYS", "My_Docum.tex", "_.pro"}));
  EXPECT_EQ(RecordedLongName(OnD("_.pro")), ".profile");
  EXPECT_EQ(RecordedLongName(OnD("CONFIG.SYS")), "<none>");
  EXPECT_EQ(RecordedLongName(OnD("My_Docum.tex")), "My Document.text");
  EXPECT_EQ(ReadFile(OnD("My_Docum.tex")), "document");
}

TEST_F(MappedFileCopyTest, ShortToLongUsesTheRecordedLongNameElseTheGivenOne) {
  WriteFile(OnD("MY_DOCUM.TEX"), "document");
  SetXattr(OnD("MY_DOCUM.TEX"), kLongNameXattr, LongNameValue("My Document.text"));
  WriteFile(OnD("PLAIN.TXT"), "plain");
  MakeDirs(OnC("Back"));
  // GIVEN.TXT is passed only as the fallback; it must not show up in the listing, because the
  // source carries a usable record.
  EXPECT_EQ(CopyEntry(*host, "D:\\MY_DOCUM.TEX", "C:\\Back", "GIVEN.TXT", nullptr, 1), 1u);
  EXPECT_EQ(CopyEntry(*host, "D:\\PLAIN.TXT", "C:\\Back", "PLAIN.TXT", nullptr, 1), 1u);
  EXPECT_EQ(TreeOfC("Back"), (std::vector<std::string>{"My Document.text", "PLAIN.TXT"}));
  EXPECT_EQ(ReadFile(OnC("Back/My Document.text")), "document");
}

TEST_F(MappedFileCopyTest, ARecordedLongNameThatIsNoPlainNameGivesWayToTheGivenName) {
  // Each would put the copy outside the target directory, onto it, or onto another file.
  for (const std::string& record :
       {std::string("..\\..\\CONFIG.SYS"), std::string("../CONFIG.SYS"), std::string("C:X"),
        std::string("Sub\\x"), std::string(""), std::string("."), std::string(".."),
        std::string("..."), std::string(261, 'n')}) {
    testing::TempDir target;
    // Two levels deep, so that `..\..\CONFIG.SYS` would land in the root of E:, still inside the
    // temporary directory, where the listing of the whole target shows it.
    MakeDirs(target / "Out/Deep");
    auto h = testing::MakeHost({"VYR_DRIVE_D=" + shortDrive.path(),
                                "VYR_DRIVE_D_OPTIONS=shortnames", "VYR_DRIVE_E=" + target.path()});
    WriteFile(OnD("NAME.TXT"), "data");
    // Takes the place of the record set in the round before. The last record, 261 bytes, is one
    // byte longer than the longest that the copy reads.
    SetXattr(OnD("NAME.TXT"), kLongNameXattr, LongNameValue(record));
    EXPECT_EQ(CopyEntry(*h, "D:\\NAME.TXT", "E:\\Out\\Deep", "NAME.TXT", nullptr, 1), 1u) << record;
    EXPECT_EQ(testing::ListTree(target.path()),
              (std::vector<std::string>{"Out/", "Out/Deep/", "Out/Deep/NAME.TXT"}))
        << record;
  }
}

// SupportsLongNames takes one block for each probe, so allocations 1 and 2 belong to the two
// drives and the third is the first that the copy itself asks for.
TEST_F(MappedFileCopyTest, NoMemoryFailsTheCopy) {
  WriteFile(OnC("My Document.text"), "document");
  fault.FailAllocAt(3, true);  // after the two probes
  EXPECT_EQ(CopyEntry(fault, "C:\\My Document.text", "D:\\", "My Document.text", nullptr, 1), 0u);
  EXPECT_TRUE(TreeOfD().empty());
}

class DoubleByteCopyTest : public CopyTest {
 protected:
  DoubleByteCopyTest() : CopyTest({"VYR_CODEPAGE=932"}) {}
};

TEST_F(DoubleByteCopyTest, ADoubleByteCharacterEndingInBackslashIsOnePlainCharacter) {
  WriteFile(OnD("HYO.TXT"), "table");
  // In code page 932 the bytes 95 5C are one character, although the second equals `\`. Tested
  // byte by byte, the record would be refused and HYO.TXT would appear in the listing.
  SetXattr(OnD("HYO.TXT"), kLongNameXattr, LongNameValue("\x95\x5C.txt"));
  WriteFile(OnD("LEAD.TXT"), "lead");
  // A lead byte at the end would take the next separator as its second byte.
  SetXattr(OnD("LEAD.TXT"), kLongNameXattr, LongNameValue("ab\x95"));
  MakeDirs(OnC("Back"));
  EXPECT_EQ(CopyEntry(*host, "D:\\HYO.TXT", "C:\\Back", "HYO.TXT", nullptr, 1), 1u);
  EXPECT_EQ(CopyEntry(*host, "D:\\LEAD.TXT", "C:\\Back", "LEAD.TXT", nullptr, 1), 1u);
  // The Linux side holds the name in UTF-8, so the two code page bytes show up as the three bytes
  // E8 A1 A8.
  EXPECT_EQ(TreeOfC("Back"), (std::vector<std::string>{"LEAD.TXT", "\xE8\xA1\xA8.txt"}));
}

}  // namespace
}  // namespace vyr
