// A desktop holding entries that no drive shows: the run leaves them out as before, and with
// VYR_TRACE on the trace names each one with its Linux path and why.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/boot_drive_fixture.h"

namespace vyr::e2e {
namespace {

class InvisibleEntriesTest : public BootDriveTest {
 protected:
  InvisibleEntriesTest() {
    const std::string desktop = C("Desktop");
    testing::WriteFile(desktop + "/Price \xE2\x82\xAC.txt", "euro");
    testing::WriteFile(desktop + "/Project Alpha/notes.", "dot");
    EXPECT_EQ(symlink("../CONFIG.SYS", (desktop + "/config link").c_str()), 0);
    mkfifo((desktop + "/Project Alpha/pipe").c_str(), 0600);
  }
};

TEST_F(InvisibleEntriesTest, TheTraceNamesEachLeftOutEntryOnceAndTheArchiveIsAsWithoutIt) {
  testing::TempDir t;
  const std::string trace = t / "trace";
  ASSERT_EQ(Run(Environment({"VYR_TRACE=" + trace})), 0);
  const std::map<std::string, std::string> traced = Snapshot(Archive("DESKTOP"));

  std::vector<std::string> notes;
  std::istringstream in(testing::ReadFile(trace).value_or(""));
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with("listing leaves out ")) notes.push_back(line);
  }
  std::sort(notes.begin(), notes.end());
  const std::string desktop = C("Desktop");
  EXPECT_EQ(notes, (std::vector<std::string>{
                       "listing leaves out " + desktop + "/Price \xE2\x82\xAC.txt: " +
                           "not representable in code page 850",
                       "listing leaves out " + desktop + "/Project Alpha/notes.: " +
                           "a name ending in a dot",
                       "listing leaves out " + desktop + "/Project Alpha/pipe: a FIFO",
                       "listing leaves out " + desktop + "/config link: a symbolic link",
                   }));

  // The same tree run again without a trace gives the same archive.
  ASSERT_EQ(Run(Environment()), 0);
  EXPECT_EQ(Snapshot(Archive("DESKTOP")), traced);
  EXPECT_EQ(traced.count("Price \xE2\x82\xAC.txt"), 0u);
  EXPECT_EQ(traced.count("config link"), 0u);
}

}  // namespace
}  // namespace vyr::e2e
