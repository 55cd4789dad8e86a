// Names, the `.LONGNAME` record and attribute copies.
#include "copy/long_names.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "copy/tests/copy_fixture.h"

namespace vyr {
namespace {

using copytest::CopyTest;
using copytest::kLongNameXattr;
using copytest::LongNameValue;
using testing::GetXattr;
using testing::MakeDirs;
using testing::SetXattr;
using testing::WriteFile;

// The last dot separates the extension and earlier dots become underscores, so `a.b.c` gives
// `a_b.c`. Base and extension are then cut to eight and three characters. The function knows
// nothing of other names: both annual reports give `Annual_R.doc`, and telling them apart is left
// to the numbering.
TEST(MakeShortNameTest, MapsLongNamesToEightDotThree) {
  struct Case {
    const char* longName;
    const char* shortName;
  };
  for (const Case& c : std::vector<Case>{{"Travel Photos", "Travel_P"},
                                         {"My Document.text", "My_Docum.tex"},
                                         {"x+y=z[1].txt", "x_y_z_1_.txt"},
                                         {"a.b.c", "a_b.c"},
                                         {".profile", ".pro"},
                                         {"name.", "name"},
                                         {"README", "README"},
                                         {"Annual Report 1.doc", "Annual_R.doc"},
                                         {"Annual Report 2.doc", "Annual_R.doc"},
                                         {"Project Beta", "Project_"},
                                         {"ab .c d", "ab_.c_d"}}) {
    char output[13];
    // The filler makes a missing terminator show up as extra characters in the comparison.
    std::memset(output, 'x', sizeof output);
    MakeShortName(c.longName, output);
    EXPECT_STREQ(output, c.shortName) << c.longName;
  }
}

// The code page decides what a byte means. 0x5C is a backslash under 850 and gets replaced, but
// after 0x95 under 932 it is the second half of one character and has to stay.
TEST(ReplaceInvalidNameCharsTest, ReplacesEachInvalidCharacterWithoutSplittingDoubleBytes) {
  struct Case {
    const char* codePage;
    std::string name;
    std::string expected;
  };
  for (const Case& c : std::vector<Case>{
           {"850", "Notes: old", "Notes! old"},
           {"850", "a\"b*c/d<e>f?g\\h|i", "a!b!c!d!e!f!g!h!i"},
           {"850", "\x01\x02\x1F", "!!!"},
           {"850", "", ""},
           {"850", "plain name", "plain name"},
           // 0x95 0x5C is one double-byte character under 932, two bytes under 850.
           {"932", "\x95\x5C:", "\x95\x5C!"},
           {"932", "\x95\x7C", "\x95\x7C"},
           {"850", "\x95\x5C", "\x95!"},
       }) {
    auto host = testing::MakeHost({"VYR_CODEPAGE=" + std::string(c.codePage)});
    // The function edits the text in place, so it works on a copy. Each replacement is one byte
    // for one byte, which keeps the length.
    std::string buffer = c.name;
    ReplaceInvalidNameChars(*host, buffer.data());
    EXPECT_EQ(buffer, c.expected) << c.codePage << " " << c.name;
  }
  auto host = testing::MakeHost({});
  ReplaceInvalidNameChars(*host, nullptr);  // an absent name is left alone
}

class LongNameRecordTest : public CopyTest {};

// The write is checked against the raw attribute as well as by reading it back; a matching mistake
// in writer and reader would otherwise go unnoticed.
TEST_F(LongNameRecordTest, WritesTheLengthPrecededFormAndReadsItBack) {
  WriteFile(OnD("TRAVEL_P"), "x");
  ASSERT_EQ(WriteLongName(*host, "D:\\", "TRAVEL_P", "Travel Photos"), 1u);
  EXPECT_EQ(GetXattr(OnD("TRAVEL_P"), kLongNameXattr), LongNameValue("Travel Photos"));

  // Room for 260 characters and the terminator, the size the reading functions expect of their
  // caller.
  char output[261];
  ASSERT_EQ(ReadLongName(*host, "D:\\TRAVEL_P", output), 1u);
  EXPECT_STREQ(output, "Travel Photos");
  // Another text attribute in the same form, beside it.
  ASSERT_EQ(WriteAsciiEa(*host, "D:", "TRAVEL_P", "NOTE", "kept"), 1u);
  ASSERT_EQ(ReadAsciiEa(*host, "D:\\TRAVEL_P", "NOTE", output), 1u);
  EXPECT_STREQ(output, "kept");
  // Writing a second attribute must leave the first one on the file as it was.
  ASSERT_EQ(ReadLongName(*host, "D:\\TRAVEL_P", output), 1u);
  EXPECT_STREQ(output, "Travel Photos");
}

TEST_F(LongNameRecordTest, AnythingButAFittingTextRecordReadsAsNoLongName) {
  struct Case {
    const char* what;
    std::string value;  // empty: no attribute at all
  };
  const std::vector<Case> cases{
      {"missing", ""},
      {"other type word",
       "\xFE\xFF\x03\x00"
       "abc"},
      {"length word past the value",
       "\xFD\xFF\x09\x00"
       "abc"},
      {"shorter than the type and length words", "\xFD\xFF\x01"},
      {"261-byte text", LongNameValue(std::string(261, 'a'))},
      {"262-byte text", LongNameValue(std::string(262, 'a'))},
      {"value too large for the reading list", LongNameValue(std::string(300, 'a'))},
  };
  for (const Case& c : cases) {
    // The file is made anew for every case and removed at its end, so that no attribute of an
    // earlier case is left for the one without any.
    WriteFile(OnC("f"), "x");
    if (!c.value.empty()) SetXattr(OnC("f"), kLongNameXattr, c.value);
    // One byte more than the reader may use, as a guard against a text that is cut or terminated
    // one place too late.
    char output[262];
    std::memset(output, 'x', sizeof output);
    output[261] = '#';  // a byte past the 261-byte buffer: must stay as it is
    EXPECT_EQ(ReadLongName(*host, "C:\\f", output), 0u) << c.what;
    // The buffer is emptied when there is nothing to return, so a caller that overlooks the result
    // does not see old text.
    EXPECT_EQ(output[0], '\0') << c.what;
    EXPECT_EQ(output[261], '#') << c.what;
    std::remove(OnC("f").c_str());
  }
  // The longest text the buffer holds is read whole.
  WriteFile(OnC("g"), "x");
  // 260 bytes and the terminator fill the 261-byte buffer exactly; one byte more is already
  // refused in the cases above.
  SetXattr(OnC("g"), kLongNameXattr, LongNameValue(std::string(260, 'b')));
  char output[261];
  ASSERT_EQ(ReadLongName(*host, "C:\\g", output), 1u);
  EXPECT_EQ(std::string(output), std::string(260, 'b'));
}

// Covers a target that does not exist and a shortage of memory. Both give 0, and the failed write
// must leave no partial record on the file.
TEST_F(LongNameRecordTest, WriteFailsWhereTheHostRefuses) {
  EXPECT_EQ(WriteLongName(*host, "D:\\", "MISSING", "Long Name"), 0u);
  WriteFile(OnC("f"), "x");
  fault.FailAllocAt(1, true);
  EXPECT_EQ(WriteLongName(fault, "C:\\", "f", "Long Name"), 0u);
  // Old text in the buffer shows that a failed read clears it too.
  char output[261] = "stale";
  EXPECT_EQ(ReadLongName(fault, "C:\\f", output), 0u);
  EXPECT_STREQ(output, "");
  EXPECT_FALSE(GetXattr(OnC("f"), kLongNameXattr).has_value());
}

class CopyExtendedAttributesTest : public CopyTest {};

TEST_F(CopyExtendedAttributesTest, CarriesEveryAttributeAndNothingWhenThereIsNone) {
  WriteFile(OnC("plain"), "x");
  WriteFile(OnC("rich"), "x");
  WriteFile(OnD("TARGET1"), "x");
  WriteFile(OnD("TARGET2"), "x");
  SetXattr(OnC("rich"), "user.A", "1");
  // A value far larger than a name record, to show that large attributes arrive whole.
  SetXattr(OnC("rich"), "user.BIG", std::string(2000, 'v'));
  SetXattr(OnC("rich"), kLongNameXattr, LongNameValue("Rich Name"));

  EXPECT_EQ(CopyExtendedAttributes(fault, "C:\\plain", "D:\\TARGET1"), 0u);
  // The target is not touched at all when the source has nothing to carry; the counters of the
  // fault host show this where the result 0 alone could not.
  EXPECT_EQ(fault.operationCalls(Operation::kHostSetEas), 0u);
  EXPECT_EQ(fault.allocCalls(), 0u);  // a source without attributes costs no allocation
  EXPECT_TRUE(testing::ListXattrs(OnD("TARGET1")).empty());

  EXPECT_EQ(CopyExtendedAttributes(*host, "C:\\rich", "D:\\TARGET2"), 0u);
  EXPECT_EQ(GetXattr(OnD("TARGET2"), "user.A"), "1");
  EXPECT_EQ(GetXattr(OnD("TARGET2"), "user.BIG"), std::string(2000, 'v'));
  EXPECT_EQ(GetXattr(OnD("TARGET2"), kLongNameXattr), LongNameValue("Rich Name"));
}

// The result is a status here, with 0 for success, unlike the name functions, which return 1. The
// target is missing in the first call too, yet the shortage is reported, so the memory is needed
// before the target matters.
TEST_F(CopyExtendedAttributesTest, ReportsMemoryAndHostFailures) {
  WriteFile(OnC("rich"), "x");
  SetXattr(OnC("rich"), "user.A", "1");
  fault.FailAllocAt(1);
  EXPECT_EQ(CopyExtendedAttributes(fault, "C:\\rich", "C:\\missing"), kEaListNoMemory);
  // With the fault gone, the next failure can only come from the missing target.
  fault.ClearFaults();
  EXPECT_NE(CopyExtendedAttributes(fault, "C:\\rich", "C:\\missing"), 0u);
  EXPECT_EQ(CopyExtendedAttributes(fault, "C:\\absent", "C:\\rich"), status::kFileNotFound);
}

// The source lies on the volume without attributes. Its answer must not be passed on as an error,
// or every copy from such a volume would seem to fail.
TEST(CopyExtendedAttributesNoEasTest, AVolumeWithoutAttributesCountsAsNothingToCopy) {
  testing::TempDir a;
  testing::TempDir b;
  auto host = testing::MakeHost(
      {"VYR_DRIVE_C=" + a.path(), "VYR_DRIVE_E=" + b.path(), "VYR_DRIVE_E_OPTIONS=noeas"});
  testing::WriteFile(a / "f", "x");
  testing::WriteFile(b / "g", "x");
  EXPECT_EQ(CopyExtendedAttributes(*host, "E:\\g", "C:\\f"), 0u);
}

class CreateUniqueShortDirectoryTest : public CopyTest {};

TEST_F(CreateUniqueShortDirectoryTest, NumbersTheExtensionUntilANameIsFree) {
  // The name found is written back into this buffer, so it needs room to grow: `TRAVEL_P` becomes
  // `TRAVEL_P.1`.
  char path[32] = "D:\\TRAVEL_P";
  ASSERT_EQ(CreateUniqueShortDirectory(*host, path), 1u);
  EXPECT_STREQ(path, "D:\\TRAVEL_P");
  std::strcpy(path, "D:\\TRAVEL_P");
  ASSERT_EQ(CreateUniqueShortDirectory(*host, path), 1u);
  EXPECT_STREQ(path, "D:\\TRAVEL_P.1");

  // With an extension present the number takes its place and is not appended: `MYDIR.TXT` leads to
  // `MYDIR.1`.
  MakeDirs(OnD("MYDIR.TXT"));
  std::strcpy(path, "D:\\MYDIR.TXT");
  ASSERT_EQ(CreateUniqueShortDirectory(*host, path), 1u);
  EXPECT_STREQ(path, "D:\\MYDIR.1");
  EXPECT_TRUE(testing::Exists(OnD("MYDIR.1")));
}

TEST_F(CreateUniqueShortDirectoryTest, GivesUpWithoutEverWritingInFrontOfTheName) {
  struct Case {
    const char* name;
    // The name itself counts as the first attempt: 1 plus 9999 numbers gives 10000, and 1 plus 999
    // gives 1000 for the empty base.
    std::uint64_t attempts;  // numbering ends after 9999, or at 1000 for an empty base
    const char* last;
  };
  for (const Case& c : std::vector<Case>{
           {"MYDIR.TXT", 10000, "MYDI9.999"}, {"A", 10000, "9.999"}, {".pro", 1000, ".999"}}) {
    FaultHost refusing(*host);
    // Every creation is refused, and not because the name exists; the numbering goes on all the
    // same until it runs out.
    refusing.FailOperation(Operation::kHostCreateDir, status::kDiskFull);
    char path[40];
    // The filler reveals any byte written past the longest possible name.
    std::memset(path, '#', sizeof path);
    std::strcpy(path, "D:\\SUB\\");
    // `D:\SUB\` is seven characters long, so the name starts at index 7.
    std::strcpy(path + 7, c.name);
    EXPECT_EQ(CreateUniqueShortDirectory(refusing, path), 0u) << c.name;
    EXPECT_EQ(refusing.operationCalls(Operation::kHostCreateDir), c.attempts) << c.name;
    // With the empty base of `.pro`, a carried digit would land on the backslash in front of it;
    // the numbering has to stop before that.
    EXPECT_EQ(std::string(path, 7), "D:\\SUB\\") << c.name;
    // After giving up, the buffer holds the last name tried and not the one passed in, so a caller
    // must not go on using it as the original path.
    EXPECT_STREQ(path + 7, c.last) << c.name;
    EXPECT_EQ(path[7 + 13], '#') << c.name;  // nothing past a 12-character name

    // The attempts in order: the name, then the numbers, carrying into the base past 999.
    std::vector<std::string> tried;
    for (const auto& call : refusing.calls()) {
      // Cutting off the first seven characters leaves the bare name of each attempt.
      if (call.operation == Operation::kHostCreateDir) tried.push_back(call.path.substr(7));
    }
    if (std::string(c.name) == "MYDIR.TXT") {
      EXPECT_EQ(tried[0], "MYDIR.TXT");
      EXPECT_EQ(tried[1], "MYDIR.1");
      EXPECT_EQ(tried[999], "MYDIR.999");
      EXPECT_EQ(tried[1000], "MYDI1.000");
      EXPECT_EQ(tried[1001], "MYDI1.001");
    }
    if (std::string(c.name) == "A") {
      // A name without an extension is first tried with a dot at its end, while the path handed
      // back after a success, as for `TRAVEL_P` above, has none.
      EXPECT_EQ(tried[0], "A.");
    }
  }
}

}  // namespace
}  // namespace vyr
