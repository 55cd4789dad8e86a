// Live entries that no drive shows, through vyr-restore: their names as vyr-lsarchive shows
// them, in text and JSON; a directory that holds some is not counted as removed; one standing
// in the place of an archived file gets one plan line.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "restore/tests/restore_fixture.h"
#include "tests/e2e/e2e_support.h"

namespace vyr::restore {
namespace {

namespace fs = std::filesystem;

class LiveEntriesTest : public RestoreFixture {
 protected:
  void SetUp() override {
    LayOut({"Plain", Kind::kPlain});
    const testing::ProcessResult made = MkArchive();
    ASSERT_EQ(made.exitCode, 0) << made.err;
  }
  // The values of every "path" member of a JSON document, in order.
  static std::vector<std::string> JsonPaths(const std::string& json) {
    std::vector<std::string> paths;
    const std::string member = "\"path\": ";
    for (std::size_t at = json.find(member); at != std::string::npos;
         at = json.find(member, at + 1)) {
      const std::size_t start = at + member.size();
      const std::size_t end = json.find('\n', start);
      std::string value = json.substr(start, end - start);
      if (!value.empty() && value.back() == ',') value.pop_back();
      paths.push_back(value);
    }
    return paths;
  }
};

// A name outside the code page, and one that is not UTF-8 at all: the same lines, the same
// escapes, in vyr-restore's plan and in vyr-lsarchive --diff, as text and as JSON.
TEST_F(LiveEntriesTest, NamesOutsideTheCodePageAreShownAsTheInspectorShowsThem) {
  File(Desk("Ελληνικά.txt"), "greek");
  File(Desk("bad\xFF.txt"), "latin-1");
  const testing::ProcessResult plan = Restore({"-n", "-q"});
  EXPECT_EQ(plan.exitCode, 0) << plan.err;
  EXPECT_EQ(plan.out,
            "keep not held C:\\Desktop\\bad\\xFF.txt: invisible on the host: a name that is not "
            "valid UTF-8\n"
            "keep not held C:\\Desktop\\Ελληνικά.txt: invisible on the host: not representable "
            "in code page 850\n");
  const testing::ProcessResult diff = Diff();
  EXPECT_EQ(diff.out,
            "not held    C:\\Desktop\\bad\\xFF.txt: invisible on the host: a name that is not "
            "valid UTF-8\n"
            "not held    C:\\Desktop\\Ελληνικά.txt: invisible on the host: not representable in "
            "code page 850\n");

  const std::vector<std::string> shown = {"\"C:\\\\Desktop\\\\bad\\\\xFF.txt\"",
                                          "\"C:\\\\Desktop\\\\Ελληνικά.txt\""};
  const testing::ProcessResult json = Restore({"-n", "--json"});
  EXPECT_EQ(JsonPaths(json.out), shown) << json.out;
  const testing::ProcessResult diffJson =
      testing::RunProcess(VYR_LSARCHIVE_PATH, {"--diff", "--json"}, Environment());
  EXPECT_EQ(JsonPaths(diffJson.out), shown) << diffJson.out;
}

// --remove-added of a directory that holds a symbolic link: the host cannot take the link, so
// the directory stays; it is named with why, not counted as removed, and the exit code is 1.
TEST_F(LiveEntriesTest, ADirectoryThatStaysIsNotCountedAsRemoved) {
  File(Desk("Added/file.txt"), "added");
  ASSERT_EQ(symlink("file.txt", Desk("Added/link").c_str()), 0);
  const testing::ProcessResult plan = Restore({"-n", "--remove-added"});
  EXPECT_EQ(plan.out,
            "remove added C:\\Desktop\\Added\n"
            "0 entries (0 bytes) to restore, 1 to remove, 0 kept, 0 refused; nothing was "
            "changed\n");
  const testing::ProcessResult r = Restore({"--remove-added"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out,
            "remove added C:\\Desktop\\Added\n"
            "restored 0 entries (0 bytes), removed 0 of 1, kept 0; 1 entry not restored\n");
  EXPECT_EQ(r.err,
            "vyr-restore: C:\\Desktop\\Added: cannot be removed: it holds entries the host does "
            "not show (links, FIFOs, names no drive shows) (host status 5 access-denied)\n");
  struct stat st {};
  EXPECT_EQ(lstat(Desk("Added/link").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
}

// A FIFO where the archive holds a file: one line, the file refused (a copy renamed over the
// FIFO would take it away), and the FIFO left as it is.
TEST_F(LiveEntriesTest, AnEntryNoDriveShowsInAFilesPlaceGetsOneLine) {
  const std::string notes = Desk(names().notes);
  fs::remove(notes);
  ASSERT_EQ(mkfifo(notes.c_str(), 0644), 0);
  const std::map<std::string, std::string> changed = Everything();
  const testing::ProcessResult r = Restore({});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out,
            "refuse C:\\Desktop\\Notes for Monday.txt: an entry the host does not show stands in "
            "its place (invisible on the host: a FIFO)\n"
            "restored 0 entries (0 bytes), removed 0, kept 0; 1 entry not restored\n");
  e2e::ExpectSame(Everything(), changed);
}

}  // namespace
}  // namespace vyr::restore
