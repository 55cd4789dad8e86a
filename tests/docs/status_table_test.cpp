// The names of the host statuses agree wherever they are written: in the trace (StatusName),
// in docs/statuses.md and in the tables of vyr-mkarchive(1) and vyr-lsarchive(1).
#include <gtest/gtest.h>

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

  for (const char* page : {"docs/vyr-mkarchive.1", "docs/vyr-lsarchive.1"})
    EXPECT_EQ(TableOf(page, std::regex("([0-9]+)\t([a-z-]+)\t.*")), listed) << page;
}

}  // namespace
}  // namespace vyr::doctest
