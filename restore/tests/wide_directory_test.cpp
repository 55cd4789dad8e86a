// vyr-restore in a desktop folder wider than the host keeps listings of (16,384 entries): what
// changed in it, far down its search order, and a directory below it gone as a whole, come back
// byte for byte, and the comparison then finds nothing.
#include <filesystem>
#include <string>

#include "restore/tests/restore_fixture.h"
#include "tests/e2e/e2e_support.h"

namespace vyr::restore {
namespace {

namespace fs = std::filesystem;

constexpr int kWideFiles = 17000;

std::string WideName(int i) {
  std::string digits = std::to_string(i);
  return "Wide/file " + std::string(5 - digits.size(), '0') + digits + ".txt";
}

TEST_F(RestoreFixture, BringsBackWhatChangedInAFolderWiderThanTheListingsKept) {
  LayOut({"Plain", Kind::kPlain});
  vyr::testing::MakeDirs(Desk("Wide"));
  for (int i = 0; i < kWideFiles; ++i)
    vyr::testing::WriteFile(Desk(WideName(i)), "w" + std::to_string(i));
  File(Desk("Wide/Inner/one.txt"), "one");
  File(Desk("Wide/Inner/Deeper/two.txt"), "two", 0x21);
  const testing::ProcessResult made = MkArchive();
  ASSERT_EQ(made.exitCode, 0) << made.err;
  const std::map<std::string, std::string> before = Live();

  fs::remove(Desk(WideName(3)));
  Rewrite(Desk(WideName(kWideFiles - 2)), "changed");
  fs::remove_all(Desk("Wide/Inner"));

  const testing::ProcessResult r = Restore({"-q"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, "");
  e2e::ExpectSame(Live(), before);
  const testing::ProcessResult diff = Diff();
  EXPECT_EQ(diff.exitCode, 0) << diff.err;
  EXPECT_EQ(diff.out, "");
}

}  // namespace
}  // namespace vyr::restore
