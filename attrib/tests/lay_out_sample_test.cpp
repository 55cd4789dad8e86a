// scripts/lay-out-sample sets the manifest's words and long names with vyr-attrib: each one
// lands in the exact bytes the host keeps (the text word, the recorded long name in code page
// 850), read-only files lose their write bits, and nothing else gets an attribute.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <set>
#include <sstream>
#include <string>

#include "host/host_setup.h"
#include "tests/support/process.h"
#include "tests/support/test_support.h"

namespace vyr::attrib {
namespace {

using vyr::testing::GetXattr;
using vyr::testing::TempDir;

// The test parses the manifest again by itself and reads the attributes raw, so the expected bytes
// don't come from vyr-attrib's own reading of them.
TEST(LayOutSampleTest, TheManifestLandsInTheHostsOwnBytes) {
  TempDir dest;
  const vyr::testing::ProcessResult r =
      vyr::testing::RunProcess(VYR_SOURCE_DIR "/scripts/lay-out-sample", {dest.path()},
                               {"VYR_ATTRIB=" VYR_ATTRIB, "PATH=/usr/bin:/bin"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out + r.err, "");

  std::set<std::string> withAttributes;
  // An unreadable manifest becomes an empty one, which the check on the number of settings then
  // turns into a failure.
  std::istringstream manifest(
      vyr::testing::ReadFile(VYR_SOURCE_DIR "/examples/attributes.txt").value_or(""));
  int settings = 0;
  for (std::string line; std::getline(manifest, line);) {
    if (line.empty() || line[0] == '#') continue;
    const std::size_t eq = line.find(" = ");
    ASSERT_NE(eq, std::string::npos) << line;
    const std::string path = dest / line.substr(0, eq);
    const std::string setting = line.substr(eq + 3);
    // Cuts at the first space only, so a long name keeps its own spaces; "attr 0x21" gives "0x21".
    const std::string value = setting.substr(setting.find(' ') + 1);
    withAttributes.insert(line.substr(0, eq));
    ++settings;
    if (setting.starts_with("attr ")) {
      const unsigned word = static_cast<unsigned>(std::stoul(value, nullptr, 16));
      char text[16];
      // Rebuilt from the number, so a manifest value of 0x01 must be stored as "0x1".
      std::snprintf(text, sizeof text, "0x%x", word);
      EXPECT_EQ(GetXattr(path, "user.DOSATTRIB"), text) << line;
      struct stat st;
      ASSERT_EQ(stat(path.c_str(), &st), 0);
      if (S_ISREG(st.st_mode)) {
        // Checked both ways: with bit 0 set no write bit may remain, without it at least one must.
        // Directories are exempt.
        EXPECT_EQ((st.st_mode & 0222) == 0, (word & 1) != 0) << line;
      }
    } else {
      std::string text;
      ASSERT_TRUE(CodePageText(850).FromUtf8(value, &text));
      // The length counts code page 850 bytes, not UTF-8 ones, low byte first: 300 would give
      // 0x2C, 0x01.
      const std::string expected = std::string("\xFD\xFF", 2) +
                                   static_cast<char>(text.size() & 0xFF) +
                                   static_cast<char>(text.size() >> 8) + text;
      EXPECT_EQ(GetXattr(path, "user..LONGNAME"), expected) << line;
    }
  }
  EXPECT_GT(settings, 10);
  for (std::string entry : vyr::testing::ListTree(dest.path())) {
    // The slash goes so that the entry can be looked up among the manifest's paths.
    if (entry.ends_with('/')) entry.pop_back();
    if (withAttributes.count(entry) == 0) {
      EXPECT_EQ(vyr::testing::ListXattrs(dest / entry), std::vector<std::string>{}) << entry;
    }
  }
}

}  // namespace
}  // namespace vyr::attrib
