// The names of the host statuses agree wherever they are written: in the trace (StatusName),
// in docs/statuses.md and in the table of every manual page that has one.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>
#include <sstream>
#include <string>

#include "host/status_names.h"
#include "tests/support/test_support.h"

namespace vyr::doctest {
namespace {

using Table = std::map<unsigned, std::string>;

Table TableOf(const std::string& file, const std::regex& row) {
  Table table;
  std::istringstream in(testing::ReadFile(std::string(VYR_SOURCE_DIR) + "/" + file).value_or(""));
  for (std::string line; std::getline(in, line);) {
    std::smatch m;
    if (std::regex_match(line, m, row)) table[static_cast<unsigned>(std::stoul(m[1]))] = m[2];
  }
  return table;
}

TEST(StatusTableTest, TraceNamesStatusListAndManualPageAgree) {
  Table listed = TableOf("docs/statuses.md", std::regex(R"(\| ([0-9]+) \| `([a-z-]+)` \|.*)"));
  ASSERT_GE(listed.size(), 20u);
  listed[0] = "ok";
  for (const auto& [number, name] : listed) EXPECT_EQ(StatusName(number), name) << number;
  EXPECT_STREQ(StatusName(7), "unknown");

  // Every manual page with a section of host statuses lists them all, with the same names.
  int pages = 0;
  for (const auto& entry :
       std::filesystem::directory_iterator(std::string(VYR_SOURCE_DIR) + "/docs")) {
    const std::string name = entry.path().filename().string();
    if (!name.ends_with(".1")) continue;
    const std::string text = testing::ReadFile(entry.path().string()).value_or("");
    if (text.find("\n.SH HOST STATUSES") == std::string::npos) continue;
    ++pages;
    EXPECT_EQ(TableOf("docs/" + name, std::regex("([0-9]+)\t([a-z-]+)\t.*")), listed) << name;
  }
  EXPECT_GE(pages, 2) << "vyr-mkarchive(1) and vyr-lsarchive(1) have one";
}

}  // namespace
}  // namespace vyr::doctest
