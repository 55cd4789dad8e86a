// Key paths that are empty: an empty profile variable and a line with the prefix alone. Each
// gives an entry that names nothing: attributes 0 and no copy.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/e2e/boot_drive_fixture.h"

namespace vyr::e2e {
namespace {

using testing::ListTree;
using testing::ReadFile;
using testing::WriteFile;

constexpr std::size_t kEntry = 525;
const std::string kDir = "C:\\VYR\\ARCHIVES\\0X\\";

class KeyPathsTest : public BootDriveTest {};

// The value of USER_INI or SYSTEM_INI is used as it stands, the empty one included.
TEST_F(KeyPathsTest, AnEmptyProfileVariableGivesAnEntryWithAnEmptyPath) {
  const struct {
    const char* variable;
    std::vector<std::string> entries;
  } cases[] = {
      {"USER_INI=",
       {KeyIndexEntry(0, "", ""), KeyIndexEntry(0, "\\VYR\\VYRSYS.INI", kDir + "0"),
        KeyIndexEntry(0x20, "C:\\CONFIG.SYS", kDir + "1")}},
      {"SYSTEM_INI=",
       {KeyIndexEntry(0x22, "\\VYR\\VYR.INI", kDir + "0"), KeyIndexEntry(0, "", ""),
        KeyIndexEntry(0x20, "C:\\CONFIG.SYS", kDir + "1")}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.variable);
    ASSERT_EQ(Run(Environment({c.variable})), 0);
    const std::string index = ReadFile(Archive("KEYS.$$$")).value_or("");
    ASSERT_EQ(index.size(), 2 + 6 * kEntry);
    EXPECT_EQ(Le16(index, 0), 6u);
    for (std::size_t i = 0; i < c.entries.size(); ++i) {
      EXPECT_EQ(index.substr(2 + kEntry * i, kEntry), c.entries[i]) << "entry " << i;
    }
    EXPECT_EQ(ListDirectory(C("VYR/ARCHIVES/0X")),
              (std::vector<std::string>{"0", "1", "2", "DESKTOP/", "KEYS.$$$"}));
  }
}

// The empty path names nothing, whatever the current drive: not its current directory.
TEST_F(KeyPathsTest, APrefixAloneNamesNothingOnAnyCurrentDrive) {
  testing::TempDir d;
  WriteFile(d / "DATA.TXT", "data");
  testing::MakeDirs(C("VYR/ARCHIVES"));
  WriteFile(C("VYR/ARCHIVES/VYR.KEY"), "KEYFILE:\r\n");
  for (const char* current : {"C", "D"}) {
    SCOPED_TRACE(std::string("current drive ") + current);
    ASSERT_EQ(Run(Environment({"VYR_DRIVE_D=" + d.path(),
                               std::string("VYR_CURRENT_DRIVE=") + current})),
              0);
    EXPECT_EQ(ReadFile(Archive("KEYS.$$$")), std::string("\x01\x00", 2) + KeyIndexEntry(0, "", ""));
    EXPECT_EQ(ListTree(C("VYR/ARCHIVES/0X")), std::vector<std::string>{"KEYS.$$$"});
  }
}

}  // namespace
}  // namespace vyr::e2e
