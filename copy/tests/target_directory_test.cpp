// Creating the copy of a directory under the name the target volume can hold.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "copy/long_names.h"
#include "copy/tests/copy_fixture.h"

namespace vyr {
namespace {

using copytest::CopyTest;
using copytest::kLongNameXattr;
using copytest::LongNameValue;
using testing::Exists;
using testing::GetXattr;
using testing::MakeDirs;
using testing::SetXattr;

constexpr CopyVolumeInfo kLongToShort{1, 1, 1, 0};
constexpr CopyVolumeInfo kShortToLong{1, 1, 0, 1};

class CreateTargetDirectoryTest : public CopyTest {
 protected:
  // CreateTargetDirectory into the 261- or 13-byte buffer the volumes call for; the name it
  // gives, or "<failed>".
  std::string Create(Host& h, const char* source, const char* parent, const char* name,
                     const CopyVolumeInfo& volumes, std::uint32_t restore = 1) {
    std::vector<char> buffer(volumes.targetLongNames ? 261 : 13, '#');
    if (CreateTargetDirectory(h, source, parent, name, volumes, buffer.data(), restore) == 0) {
      return "<failed>";
    }
    return buffer.data();
  }
};

TEST_F(CreateTargetDirectoryTest, LongToShortMapsAndNumbersNamesThatDoNotFit) {
  MakeDirs(OnC("Travel Photos"));
  MakeDirs(OnC("Project Alpha"));
  MakeDirs(OnC("Project Beta"));
  MakeDirs(OnC("DATA"));
  SetXattr(OnC("Project Beta"), "user.COLOUR", "blue");

  EXPECT_EQ(Create(*host, "C:\\Travel Photos", "D:\\", "Travel Photos", kLongToShort), "Travel_P");
  EXPECT_EQ(RecordedLongName(OnD("Travel_P")), "Travel Photos");
  // A second copy into the same parent: the 8.3 name is taken, so it is numbered.
  EXPECT_EQ(Create(*host, "C:\\Travel Photos", "D:", "Travel Photos", kLongToShort), "Travel_P.1");
  EXPECT_EQ(RecordedLongName(OnD("Travel_P.1")), "Travel Photos");
  // A drive-relative parent: the buffer gets the name alone, even a full 12-character one.
  MakeDirs(OnC("Annual Reports.old"));
  EXPECT_EQ(Create(*host, "C:\\Annual Reports.old", "D:", "Annual Reports.old", kLongToShort),
            "Annual_R.old");
  EXPECT_EQ(RecordedLongName(OnD("Annual_R.old")), "Annual Reports.old");

  EXPECT_EQ(Create(*host, "C:\\Project Alpha", "D:\\", "Project Alpha", kLongToShort), "Project_");
  EXPECT_EQ(Create(*host, "C:\\Project Beta", "D:\\", "Project Beta", kLongToShort), "Project_.1");
  EXPECT_EQ(RecordedLongName(OnD("Project_.1")), "Project Beta");
  EXPECT_EQ(GetXattr(OnD("Project_.1"), "user.COLOUR"), "blue");

  // A name the volume takes is used as it is, without a record, and found again the next time.
  EXPECT_EQ(Create(*host, "C:\\DATA", "D:\\", "DATA", kLongToShort), "DATA");
  EXPECT_EQ(RecordedLongName(OnD("DATA")), "<none>");
  EXPECT_EQ(Create(*host, "C:\\DATA", "D:\\", "DATA", kLongToShort), "DATA");
  EXPECT_EQ(TreeOfD(), (std::vector<std::string>{"Annual_R.old/", "DATA/", "Project_.1/",
                                                 "Project_/", "Travel_P.1/", "Travel_P/"}));
}

TEST_F(CreateTargetDirectoryTest, AnAttributeOfTheSourceNamedLikeTheRecordWins) {
  MakeDirs(OnC("Old Letters"));
  SetXattr(OnC("Old Letters"), kLongNameXattr, LongNameValue("Older Name"));
  EXPECT_EQ(Create(*host, "C:\\Old Letters", "D:\\", "Old Letters", kLongToShort), "Old_Lett");
  EXPECT_EQ(RecordedLongName(OnD("Old_Lett")), "Older Name");
}

TEST_F(CreateTargetDirectoryTest, ShortToLongRestoresACleanedRecordedLongName) {
  struct Case {
    const char* record;  // nullptr: none
    std::uint32_t restore;
    const char* expected;
  };
  for (const Case& c : std::vector<Case>{
           {"Travel Photos", 1, "Travel Photos"},
           {"Notes: old", 1, "Notes! old"},
           {"..\\..\\CONFIG.SYS", 1, "..!..!CONFIG.SYS"},
           {nullptr, 1, "TRAVEL_P"},
           {"Travel Photos", 0, "TRAVEL_P"},
       }) {
    testing::TempDir source;
    testing::TempDir target;
    auto h = testing::MakeHost({"VYR_DRIVE_D=" + source.path(), "VYR_DRIVE_D_OPTIONS=shortnames",
                                "VYR_DRIVE_E=" + target.path()});
    MakeDirs(source / "TRAVEL_P");
    if (c.record != nullptr) SetXattr(source / "TRAVEL_P", kLongNameXattr, LongNameValue(c.record));
    EXPECT_EQ(Create(*h, "D:\\TRAVEL_P", "E:\\", "TRAVEL_P", kShortToLong, c.restore), c.expected)
        << (c.record ? c.record : "(none)");
    EXPECT_EQ(testing::ListTree(target.path()),
              std::vector<std::string>{c.expected + std::string("/")});
  }
}

TEST_F(CreateTargetDirectoryTest, ARecordedLongNameThatIsNoPlainNameIsNotUsed) {
  // Emptied or made only of dots, the name would be the parent itself or the one above it.
  for (const char* record : {"", ".", "..", "..."}) {
    testing::TempDir target;
    MakeDirs(target / "Parent");
    auto h = testing::MakeHost({"VYR_DRIVE_D=" + shortDrive.path(),
                                "VYR_DRIVE_D_OPTIONS=shortnames", "VYR_DRIVE_E=" + target.path()});
    MakeDirs(OnD("NOTES"));
    SetXattr(OnD("NOTES"), kLongNameXattr, LongNameValue(record));
    const std::string expected = "NOTES";
    EXPECT_EQ(Create(*h, "D:\\NOTES", "E:\\Parent", "NOTES", kShortToLong), expected)
        << "'" << record << "'";
    EXPECT_EQ(testing::ListTree(target.path()),
              (std::vector<std::string>{"Parent/", "Parent/" + expected + "/"}))
        << "'" << record << "'";
  }
}

TEST_F(CreateTargetDirectoryTest, AnExistingDirectoryCountsAsCreatedAnythingElseFails) {
  MakeDirs(OnC("Letters"));
  MakeDirs(OnD("LETTERS"));
  SetXattr(OnD("LETTERS"), "user.OWN", "kept");
  SetXattr(OnC("Letters"), "user.OWN", "source");
  // Found with status 5: the name looked for, and its own attributes are left.
  EXPECT_EQ(Create(*host, "C:\\Letters", "D:\\", "LETTERS", kLongToShort), "LETTERS");
  EXPECT_EQ(GetXattr(OnD("LETTERS"), "user.OWN"), "kept");
  MakeDirs(OnD("NOTES"));
  EXPECT_EQ(Create(*host, "D:\\NOTES", "C:\\", "Letters", kShortToLong), "Letters");

  // A file in the way, a hidden directory in the way, a missing parent.
  testing::WriteFile(OnD("FILE"), "x");
  EXPECT_EQ(Create(*host, "C:\\Letters", "D:\\", "FILE", kLongToShort), "<failed>");
  MakeDirs(OnD("HIDDEN"));
  SetAttributes("D:\\HIDDEN", kAttrDirectory | kAttrHidden);
  EXPECT_EQ(Create(*host, "C:\\Letters", "D:\\", "HIDDEN", kLongToShort), "<failed>");
  EXPECT_EQ(Create(*host, "C:\\Letters", "D:\\NOWHERE", "Letters", kLongToShort), "<failed>");
  EXPECT_EQ(Create(*host, "D:\\NOTES", "C:\\Nowhere", "NOTES", kShortToLong), "<failed>");
}

TEST_F(CreateTargetDirectoryTest, NoMemoryForThePathFails) {
  MakeDirs(OnC("Letters"));
  fault.FailAllocAt(1, true);
  EXPECT_EQ(Create(fault, "C:\\Letters", "D:\\", "Letters", kLongToShort), "<failed>");
  EXPECT_TRUE(TreeOfD().empty());
  EXPECT_FALSE(Exists(OnD("Letters")));
}

}  // namespace
}  // namespace vyr
