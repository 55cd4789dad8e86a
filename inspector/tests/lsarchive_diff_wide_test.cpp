// vyr-lsarchive --diff on a desktop folder wider than the host keeps listings of (16,384
// entries): each directory is listed once and its entries are found in that listing, so the
// comparison finds exactly what changed in it, however far down its search order, with a
// directory below it gone as a whole.
#include <filesystem>
#include <string>

#include "inspector/layers.h"
#include "inspector/tests/lsarchive_fixture.h"

namespace vyr::inspector {
namespace {

namespace fs = std::filesystem;

#ifdef VYR_MKARCHIVE

constexpr int kWideFiles = 17000;

std::string WideName(int i) {
  std::string digits = std::to_string(i);
  return "file " + std::string(5 - digits.size(), '0') + digits + ".txt";
}

class LsArchiveDiffWide : public LsArchive {};

TEST_F(LsArchiveDiffWide, FindsEachChangeInAFolderWiderThanTheListingsKept) {
  File("CONFIG.SYS", "DEVICE=X\r\n", 0x20);
  vyr::testing::MakeDirs(P("Desktop\\Wide"));
  for (int i = 0; i < kWideFiles; ++i)
    vyr::testing::WriteFile(P("Desktop\\Wide\\" + WideName(i)), "bytes " + std::to_string(i));
  File("Desktop\\Wide\\Inner\\one.txt", "one", 0x20);
  File("Desktop\\Wide\\Inner\\two.txt", "two", 0x20);
  File("Desktop\\Other\\x.txt", "x", 0x20);
  const std::vector<std::string> environment{"VYR_DRIVE_C=" + P(""), "VYR_DESKTOP=C:\\Desktop"};
  Record(environment);

  const vyr::testing::ProcessResult clean = Run({"--diff", "-q"}, environment);
  EXPECT_EQ(clean.exitCode, 0) << clean.err;
  EXPECT_EQ(clean.out, "");

  // One removed near the start of the search order, one changed at its end (same size), the
  // directory inside gone with its files, one added, one given another attribute word.
  fs::remove(P("Desktop\\Wide\\" + WideName(5)));
  vyr::testing::WriteFile(P("Desktop\\Wide\\" + WideName(kWideFiles - 1)), "BYTES 16999");
  fs::remove_all(P("Desktop\\Wide\\Inner"));
  vyr::testing::WriteFile(P("Desktop\\Wide\\new file.txt"), "new");
  testing::SetAttributeWord(P("Desktop\\Wide\\" + WideName(9000)), 0x21);

  const vyr::testing::ProcessResult r = Run({"--diff", "-q"}, environment);
  EXPECT_EQ(r.exitCode, 1) << r.err;
  EXPECT_EQ(r.err, "");
  const std::string live = "C:\\Desktop\\Wide\\";
  const std::string archive = "C:\\VYR\\ARCHIVES\\0X\\DESKTOP\\Wide\\";
  EXPECT_EQ(r.out, "removed     " + live + WideName(5) + " (archived as " + archive +
                       WideName(5) + ")\n" + "attributes  " + live + WideName(9000) +
                       ": ----- -> R---A (archived as " + archive + WideName(9000) + ")\n" +
                       "content     " + live + WideName(kWideFiles - 1) +
                       ": same size, bytes differ from byte 0 (archived as " + archive +
                       WideName(kWideFiles - 1) + ")\n" + "removed     " + live +
                       "Inner: a directory (archived as " + archive + "Inner)\n" +
                       "added       " + live + "new file.txt\n");
}

#endif

}  // namespace
}  // namespace vyr::inspector
