// vyr-restore --to DIR and vyr-lsarchive --dump, run as the programs on archives the real
// vyr-mkarchive recorded. Below DIR each entry stands as on a long-name drive: the desktop as it
// was (an 8.3 desktop under the long names its copy gave it), the key files below the letter of
// their drive; the live drives and the store stay byte for byte and to the nanosecond as they
// were; a second run changes nothing, and --force replaces.
#include <sys/xattr.h>

#include <filesystem>

#include "inspector/tests/store_bytes.h"
#include "restore/tests/restore_fixture.h"
#include "restore/tests/to_directory_tree.h"
#include "tests/e2e/e2e_support.h"

namespace vyr::restore {
namespace {

namespace fs = std::filesystem;

class ToDirectory : public RestoreFixture, public ::testing::WithParamInterface<Layout> {
 protected:
  void SetUp() override {
    LayOut(GetParam());
    // A hidden file beside the read-only ones and the attributes the layout gives.
    inspector::testing::SetAttributeWord(Desk(names().image), 0x22);
    const testing::ProcessResult made = MkArchive();
    ASSERT_EQ(made.exitCode, 0) << made.err;
  }
  vyr::testing::TempDir elsewhere_;
  const std::string out_ = elsewhere_.path() + "/restored/here";
};

TEST_P(ToDirectory, WritesEveryEntryBelowDirAndNothingElse) {
  const std::map<std::string, std::string> drives = Everything();
  const std::map<std::string, std::string> expected = WholeRestoreBelow(*this);

  const testing::ProcessResult dry = Restore({"--to", out_, "--dry-run"});
  EXPECT_EQ(dry.exitCode, 0) << dry.out << dry.err;
  EXPECT_FALSE(fs::exists(elsewhere_.path() + "/restored")) << "a dry run made DIR";

  const testing::ProcessResult r = Restore({"--to", out_});
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  e2e::ExpectSame(TreeBelow(out_), expected);
  e2e::ExpectSame(Everything(), drives);

  // A second run leaves everything as it is and names what stands there already.
  const std::map<std::string, std::string> first = e2e::FullSnapshot(out_);
  const testing::ProcessResult again = Restore({"--to", out_, "-q"});
  EXPECT_EQ(again.exitCode, 1) << again.out << again.err;
  const std::string desktop = fs::path(Desk("")).filename().string();
  EXPECT_NE(again.err.find(desktop + "/README: not restored: it is there already"),
            std::string::npos)
      << again.err;
  e2e::ExpectSame(e2e::FullSnapshot(out_), first);

  // --force puts back what was changed below DIR, and only that.
  vyr::testing::WriteFile(out_ + "/" + desktop + "/README", "changed");
  vyr::testing::WriteFile(out_ + "/C/STARTUP.CMD", "changed");
  fs::remove(out_ + "/C/CONFIG.SYS");
  const testing::ProcessResult forced = Restore({"--to", out_, "--force"});
  EXPECT_EQ(forced.exitCode, 0) << forced.out << forced.err;
  e2e::ExpectSame(TreeBelow(out_), expected);
  e2e::ExpectSame(Everything(), drives);
}

// A run cut off after making a directory leaves its word and extended attributes unset: the
// next run without --force puts them back, and leaves the files that stand there.
TEST_P(ToDirectory, ADirectoryGetsItsAttributesBackWithoutForceAndTheFilesBelowStay) {
  const std::map<std::string, std::string> expected = WholeRestoreBelow(*this);
  ASSERT_EQ(Restore({"--to", out_, "-q"}).exitCode, 0);
  // A directory with an extended attribute of its own, and a file beside it.
  std::string directory;
  for (const auto& [path, text] : expected)
    if (path.ends_with('/') && text.find(" user.") != std::string::npos) directory = path;
  ASSERT_FALSE(directory.empty());
  const std::string bare = out_ + "/" + directory;
  for (const std::string& key : vyr::testing::ListXattrs(bare))
    removexattr(bare.c_str(), key.c_str());
  const std::string desktop = fs::path(Desk("")).filename().string();
  vyr::testing::WriteFile(out_ + "/" + desktop + "/README", "changed");
  std::map<std::string, std::string> want = expected;
  want[desktop + "/README"] = TreeBelow(out_).at(desktop + "/README");

  const testing::ProcessResult r = Restore({"--to", out_, "-q"});
  EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
  EXPECT_NE(r.err.find(desktop + "/README: not restored: it is there already"), std::string::npos)
      << r.err;
  e2e::ExpectSame(TreeBelow(out_), want);
}

TEST_P(ToDirectory, PathsBringBackOnlyWhatTheyName) {
  const std::map<std::string, std::string> expected = WholeRestoreBelow(*this);
  const std::string budget = DeskPath(names().budget);
  const testing::ProcessResult r =
      Restore({"--to", out_, "c:\\startup.cmd", budget, "C:\\NOT\\THERE.TXT"});
  EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
  EXPECT_NE(r.err.find("C:\\NOT\\THERE.TXT: not in the archive"), std::string::npos) << r.err;
  std::map<std::string, std::string> files;
  for (const auto& [path, text] : TreeBelow(out_))
    if (!path.ends_with('/')) files[path] = text;
  // The budget's place below DIR is its long name's.
  std::string placed;
  for (const auto& [path, text] : expected)
    if (text.find("bytes 1,2,3") != std::string::npos) placed = path;
  ASSERT_FALSE(placed.empty());
  EXPECT_EQ(files, (std::map<std::string, std::string>{{"C/STARTUP.CMD", expected.at("C/STARTUP.CMD")},
                                                       {placed, expected.at(placed)}}));
}

INSTANTIATE_TEST_SUITE_P(Layouts, ToDirectory,
                         ::testing::Values(Layout{"Plain", Kind::kPlain},
                                           Layout{"LongToShort", Kind::kLongToShort},
                                           Layout{"ShortToLong", Kind::kShortToLong},
                                           Layout{"Plain932", Kind::kPlain, true},
                                           Layout{"LongToShort932", Kind::kLongToShort, true},
                                           Layout{"ShortToLong932", Kind::kShortToLong, true}),
                         [](const ::testing::TestParamInfo<Layout>& param) {
                           return std::string(param.param.name);
                         });

class ToDirectoryRefusal : public RestoreFixture {};

TEST_F(ToDirectoryRefusal, DirInsideTheStoreOrHoldingItChangesNothing) {
  LayOut({"Plain", Kind::kPlain});
  ASSERT_EQ(MkArchive().exitCode, 0);
  const std::map<std::string, std::string> drives = Everything();
  for (const std::string& dir : {L("vyr/archives/0X/out"), L("VYR/BOOT"), L(""), root()}) {
    const testing::ProcessResult r = Restore({"--to", dir});
    EXPECT_EQ(r.exitCode, 2) << dir << ": " << r.out << r.err;
    EXPECT_NE(r.err.find("archive store"), std::string::npos) << r.err;
    e2e::ExpectSame(Everything(), drives);
  }
}

// --dump: the bytes of the archive's copy, by live path in any case, by the long name a copy
// mapped to 8.3, or by the archived path; nothing on standard output for what it lacks.
struct DumpCase {
  const char* name;
  Kind kind;
  std::string (*path)(const LiveDrives&);
  std::string (*expected)(const LiveDrives&);  // the file whose bytes come out; empty: none
};

const DumpCase kDumpCases[] = {
    {"KeyFileInLowerCase", Kind::kPlain, [](const LiveDrives&) { return std::string("c:\\vyr\\vyr.ini"); },
     [](const LiveDrives& d) { return d.L("VYR/VYR.INI"); }},
    {"DesktopFile", Kind::kPlain, [](const LiveDrives& d) { return d.DeskPath(d.names().plan); },
     [](const LiveDrives& d) { return d.Desk(d.names().plan); }},
    {"LongNameMappedTo8.3", Kind::kLongToShort,
     [](const LiveDrives& d) { return d.DeskPath(d.names().plan); },
     [](const LiveDrives& d) { return d.Desk(d.names().plan); }},
    {"EightThreeNameOfALongNameCopy", Kind::kShortToLong,
     [](const LiveDrives& d) { return d.DeskPath(d.names().plan); },
     [](const LiveDrives& d) { return d.Desk(d.names().plan); }},
    {"ArchivedPath", Kind::kPlain, [](const LiveDrives&) { return std::string("C:\\VYR\\ARCHIVES\\0X\\3"); },
     [](const LiveDrives& d) { return d.L("STARTUP.CMD"); }},
    {"Missing", Kind::kPlain, [](const LiveDrives& d) { return d.DeskPath("NOTHING.TXT"); },
     [](const LiveDrives&) { return std::string(); }},
    {"Directory", Kind::kPlain, [](const LiveDrives& d) { return d.DeskPath(d.names().plans); },
     [](const LiveDrives&) { return std::string(); }},
};

class Dump : public RestoreFixture {};

TEST_F(Dump, WritesTheArchivedBytesOrNothing) {
  for (const DumpCase& c : kDumpCases) {
    SCOPED_TRACE(c.name);
    vyr::testing::TempDir dir;
    LiveDrives d(dir.path());
    d.LayOut({c.name, c.kind});
    ASSERT_EQ(d.MkArchive().exitCode, 0);
    const std::string expected = c.expected(d).empty() ? "" : *vyr::testing::ReadFile(c.expected(d));
    // The live file changes: what comes out is the archive's.
    if (!c.expected(d).empty()) d.Rewrite(c.expected(d), "changed since");
    const testing::ProcessResult r =
        testing::RunProcess(VYR_LSARCHIVE_PATH, {"--dump", c.path(d)}, d.Environment());
    EXPECT_EQ(r.out, expected);
    EXPECT_EQ(r.exitCode, expected.empty() ? 2 : 0) << r.err;
    EXPECT_EQ(r.err.empty(), !expected.empty()) << r.err;
  }
}

TEST_F(Dump, ACopyThatFailsItsCheckIsNotWritten) {
  LayOut({"Plain", Kind::kPlain});
  ASSERT_EQ(MkArchive().exitCode, 0);
  // Every key file's copy is read-only alone; this one is not any more.
  inspector::testing::SetAttributeWord(L("VYR/ARCHIVES/0X/3"), 0x20);
  const testing::ProcessResult r =
      testing::RunProcess(VYR_LSARCHIVE_PATH, {"--dump", "C:\\STARTUP.CMD"}, Environment());
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("fails its check"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace vyr::restore
