// The replay of a mapped copy's naming on the real host, where a real run would be too slow to
// show it: the numbered 8.3 names of one form running out.
#include "compare/copy_naming.h"

#include <gtest/gtest.h>

#include <set>

#include "inspector/layers.h"
#include "tests/support/test_support.h"

namespace vyr::inspector {
namespace {

// `Report ANNNNN.doc` all have the 8.3 form `Report_A.doc`, whose numbered sequence holds
// 10,000 names: the copy gives them in turn, and the 10,001st such file finds none.
TEST(CopyNamingTest, NamesOfOneEightDotThreeFormRunOutAfterTenThousand) {
  vyr::testing::TempDir dir;
  vyr::testing::MakeDirs(dir / "C/Many");
  vyr::testing::MakeDirs(dir / "D/ARCHIVE");
  constexpr std::size_t kFiles = 10001;
  for (std::size_t i = 0; i < kFiles; ++i)
    vyr::testing::WriteFile(dir / ("C/Many/Report A" + std::to_string(10000 + i) + ".doc"), "x");
  const std::unique_ptr<Host> host =
      vyr::testing::MakeHost({"VYR_DRIVE_C=" + (dir / "C"), "VYR_DRIVE_D=" + (dir / "D"),
                              "VYR_DRIVE_D_OPTIONS=shortnames"});
  CopyNaming naming(*host, CopyKind::kLongToShort, "D:\\ARCHIVE", true);

  std::vector<Placement> placed;
  for (std::size_t i = 0; i < kFiles; ++i) {
    const std::string name = "Report A" + std::to_string(10000 + i) + ".doc";
    placed.push_back(naming.Place("C:\\Many\\" + name, name, false));
  }
  std::set<std::string> names;
  for (std::size_t i = 0; i + 1 < kFiles; ++i) {
    ASSERT_TRUE(placed[i].held) << i << ": " << placed[i].why;
    names.insert(placed[i].name);
    EXPECT_EQ(placed[i].record, "Report A" + std::to_string(10000 + i) + ".doc");
  }
  EXPECT_EQ(names.size(), 10000u);
  for (const auto& [i, name] :
       std::vector<std::pair<std::size_t, std::string>>{{0, "Report_A.doc"},
                                                        {1, "Report_A.1"},
                                                        {999, "Report_A.999"},
                                                        {1000, "Report_1.000"},
                                                        {9999, "Report_9.999"}})
    EXPECT_EQ(placed[i].name, name) << i;
  const Placement& last = placed.back();
  EXPECT_FALSE(last.held);
  EXPECT_EQ(last.reason, NotHeld::Reason::kNoFreeName);
  EXPECT_EQ(last.why, "no free 8.3 name: Report_A.doc and every numbered name after it are taken");
}

}  // namespace
}  // namespace vyr::inspector
