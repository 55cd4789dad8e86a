// vyr-lsarchive --diff and --verify on stores that a failed run, a later run or a damaged drive
// leaves, each made from an archive the real vyr-mkarchive recorded: what cannot be compared is
// said in a line of its own, never passed over as "no differences", and the exit code says so
// (1 when a part of the archive is missing or cannot be relied on, 2 when nothing could be
// compared). Every run leaves the drives as they were.
#include <filesystem>
#include <functional>

#include "inspector/layers.h"
#include "inspector/tests/lsarchive_fixture.h"

namespace vyr::inspector {
namespace {

namespace fs = std::filesystem;

#ifdef VYR_MKARCHIVE

// A store file is read-only on the Linux side; these replace or remove one there.
void Writable(const std::string& path) {
  fs::permissions(path, fs::perms::owner_write, fs::perm_options::add);
}
void Replace(const std::string& path, const std::string& bytes) {
  Writable(path);
  vyr::testing::WriteFile(path, bytes);
}
void RemoveAll(const std::string& path) {
  for (const auto& entry : fs::recursive_directory_iterator(path))
    fs::permissions(entry.path(), fs::perms::owner_write, fs::perm_options::add);
  fs::remove_all(path);
}

const std::string kStore = "C:\\VYR\\ARCHIVES\\";
const std::string kCatalogue = kStore + "ARCHIVES.$$$";

struct DamagedStore {
  const char* what;
  // The key-file list of the run; empty for the one a first run writes.
  std::string keyList;
  // What is done to the drives once the run has recorded its archive.
  std::function<void(LsArchive&)> damage;
  std::string diffLines;  // --diff -q
  int diffCode;
  std::string diffSummary;  // the last line of --diff
  std::string verifyLines;  // --verify -q
  int verifyCode;
};

class LsArchiveDamagedStore : public LsArchive,
                              public ::testing::WithParamInterface<DamagedStore> {};

TEST_P(LsArchiveDamagedStore, SaysWhatCouldNotBeCompared) {
  const DamagedStore& c = GetParam();
  File("CONFIG.SYS", "DEVICE=X\r\n", 0x20);
  File("STARTUP.CMD", "@echo off\r\n", 0x20);
  File("DRIVERS\\A.SYS", "driver a", 0x20);
  File("DRIVERS\\SUB\\B.SYS", "driver b", 0x20);
  testing::SetAttributeWord(P("DRIVERS\\SUB"), 0x12);
  File("Desktop\\Notes for Monday.txt", "buy milk", 0x20);
  File("Desktop\\Plans\\plan.text", "step one", 0x20);
  if (!c.keyList.empty()) File("VYR\\ARCHIVES\\VYR.KEY", c.keyList, 0x20);
  const std::vector<std::string> environment{"VYR_DRIVE_C=" + P(""), "VYR_DESKTOP=C:\\Desktop"};
  Record(environment);
  c.damage(*this);

  const vyr::testing::ProcessResult quiet = Run({"--diff", "-q"}, environment);
  EXPECT_EQ(quiet.out, c.diffLines);
  EXPECT_EQ(quiet.exitCode, c.diffCode);
  // Nothing is said to be unreadable: the store was read.
  EXPECT_EQ(quiet.err, c.diffCode == 2 ? "vyr-lsarchive: the store on drive C: holds no "
                                         "original archive to compare\n"
                                       : "");
  const vyr::testing::ProcessResult full = Run({"--diff"}, environment);
  EXPECT_EQ(full.exitCode, c.diffCode);
  EXPECT_TRUE(full.out.ends_with("\n" + c.diffSummary + "\n")) << full.out;
  const vyr::testing::ProcessResult json = Run({"--diff", "--json"}, environment);
  EXPECT_EQ(json.exitCode, c.diffCode);
  EXPECT_TRUE(testing::IsValidJson(json.out)) << json.out;

  const vyr::testing::ProcessResult verify = Run({"--verify", "-q"}, environment);
  EXPECT_EQ(verify.out, c.verifyLines);
  EXPECT_EQ(verify.exitCode, c.verifyCode);
}

const std::string kNoRecordOfIdZero = "holds no record of id 0 (the original archive)";
const std::string kDesktopCopy = kStore + "0X\\DESKTOP";

INSTANTIATE_TEST_SUITE_P(
    Cases, LsArchiveDamagedStore,
    ::testing::Values(
        DamagedStore{"NoRecordOfIdZero", "",
                     [](LsArchive& d) {
                       testing::RecordFields other;
                       other.id = 3;
                       other.desktop = "C:\\Desktop";
                       Replace(d.P("VYR\\ARCHIVES\\ARCHIVES.$$$"), testing::RecordBytes(other));
                     },
                     "uncompared  " + kCatalogue + ": " + kNoRecordOfIdZero +
                         "\n"
                         "uncompared  " +
                         kDesktopCopy +
                         ": not compared: no record of id 0 names the desktop it came from\n",
                     1,
                     "0 differences, 0 live entries the archive could not hold, 2 parts of the "
                     "archive not compared",
                     "problem  " + kCatalogue + ": " + kNoRecordOfIdZero + "\n", 1},
        DamagedStore{
            "CatalogueCutShort", "",
            [](LsArchive& d) {
              const std::string catalogue = d.P("VYR\\ARCHIVES\\ARCHIVES.$$$");
              Writable(catalogue);
              fs::resize_file(catalogue, 100);
            },
            "uncompared  " + kCatalogue +
                ": 100 bytes is not a multiple of 614: the last 100 bytes are a partial record\n"
                "uncompared  " +
                kCatalogue + ": " + kNoRecordOfIdZero +
                "\n"
                "uncompared  " +
                kDesktopCopy + ": not compared: no record of id 0 names the desktop it came from\n",
            1,
            "0 differences, 0 live entries the archive could not hold, 3 parts of the archive "
            "not compared",
            "problem  " + kCatalogue +
                ": 100 bytes is not a multiple of 614: the last 100 bytes are a partial record\n"
                "problem  " +
                kCatalogue + ": " + kNoRecordOfIdZero + "\n",
            1},
        DamagedStore{"ArchiveDirectoryMissing", "",
                     [](LsArchive& d) { RemoveAll(d.P("VYR\\ARCHIVES\\0X")); },
                     "uncompared  " + kStore +
                         "0X: missing (named by the record of id 0): nothing is compared\n",
                     2, "nothing compared on drive C:",
                     "problem  " + kStore +
                         "0X: missing (named by catalogue record 0)\n"
                         "problem  " +
                         kDesktopCopy +
                         ": missing, though the key-file lists name C:\\CONFIG.SYS\n",
                     1},
        DamagedStore{"RecordOfIdZeroNamesNoDirectory", "",
                     [](LsArchive& d) {
                       testing::RecordFields nameless;
                       nameless.directory = "";
                       Replace(d.P("VYR\\ARCHIVES\\ARCHIVES.$$$"), testing::RecordBytes(nameless));
                     },
                     "uncompared  C:\\VYR\\ARCHIVES: the record of id 0 names no archive "
                     "directory: nothing is compared\n",
                     2, "nothing compared on drive C:",
                     "problem  " + kCatalogue + ": its record of id 0 names no archive directory\n",
                     1},
        DamagedStore{"NeitherCatalogueNorArchiveDirectory", "",
                     [](LsArchive& d) {
                       RemoveAll(d.P("VYR\\ARCHIVES\\0X"));
                       Writable(d.P("VYR\\ARCHIVES\\ARCHIVES.$$$"));
                       fs::remove(d.P("VYR\\ARCHIVES\\ARCHIVES.$$$"));
                     },
                     "uncompared  " + kCatalogue +
                         ": missing\n"
                         "uncompared  " +
                         kStore +
                         "0X: missing, and no record of id 0 names another archive: nothing is "
                         "compared\n",
                     2, "nothing compared on drive C:",
                     "problem  " + kCatalogue +
                         ": missing\n"
                         "problem  " +
                         kDesktopCopy +
                         ": missing, though the key-file lists name C:\\CONFIG.SYS\n",
                     1},
        // A run that failed after its index: a live folder deleted since is not passed over
        // either, for the copy it would be compared with is not there.
        DamagedStore{"DesktopCopyMissing", "",
                     [](LsArchive& d) {
                       RemoveAll(d.P("VYR\\ARCHIVES\\0X\\DESKTOP"));
                       fs::remove_all(d.P("Desktop\\Plans"));
                     },
                     "uncompared  " + kDesktopCopy +
                         ": missing, though this archive holds C:\\CONFIG.SYS: the desktop "
                         "C:\\Desktop is not compared\n",
                     1,
                     "0 differences, 0 live entries the archive could not hold, 1 part of the "
                     "archive not compared",
                     "problem  " + kDesktopCopy +
                         ": missing, though the key-file lists name C:\\CONFIG.SYS\n",
                     1},
        DamagedStore{"ConfigCopyMissing", "",
                     [](LsArchive& d) {
                       Writable(d.P("VYR\\BOOT\\CONFIG.X"));
                       fs::remove(d.P("VYR\\BOOT\\CONFIG.X"));
                     },
                     "uncompared  C:\\VYR\\BOOT\\CONFIG.X: missing, though this archive holds "
                     "C:\\CONFIG.SYS\n",
                     1,
                     "0 differences, 0 live entries the archive could not hold, 1 part of the "
                     "archive not compared",
                     "problem  C:\\VYR\\BOOT\\CONFIG.X: missing, though the key-file lists name "
                     "C:\\CONFIG.SYS\n",
                     1},
        // A count of one entry and 300 bytes of another file: no entry is whole.
        DamagedStore{"GarbageIndex", "",
                     [](LsArchive& d) {
                       Replace(d.P("VYR\\ARCHIVES\\0X\\KEYS.$$$"),
                               std::string("\x01\x00", 2) + std::string(300, '\xA5'));
                     },
                     // CONFIG.X is still compared: the archive's desktop copy tells that
                     // the run that made it made CONFIG.X too.
                     "uncompared  " + kStore +
                         "0X\\KEYS.$$$: 302 bytes, but its count of 1 entries needs 527: no key "
                         "file is compared\n",
                     1,
                     "0 differences, 0 live entries the archive could not hold, 1 part of the "
                     "archive not compared",
                     "problem  " + kStore +
                         "0X\\KEYS.$$$: 302 bytes, but its count of 1 entries needs 527\n",
                     1},
        // Cut within its second entry: the first, CONFIG.SYS, is whole and still compared, and
        // so is CONFIG.X, which it shows the archive made.
        DamagedStore{"IndexCutShort", "KEYFILE:C:\\CONFIG.SYS\r\nKEYFILE:C:\\STARTUP.CMD\r\n",
                     [](LsArchive& d) {
                       const std::string index = d.P("VYR\\ARCHIVES\\0X\\KEYS.$$$");
                       Writable(index);
                       fs::resize_file(index, 2 + 525 + 100);
                       d.File("CONFIG.SYS", "DEVICE=Y\r\n", 0x20);
                       d.File("STARTUP.CMD", "@echo on\r\n", 0x20);
                     },
                     "uncompared  " + kStore +
                         "0X\\KEYS.$$$: 627 bytes, but its count of 2 entries needs 1052: only "
                         "its one whole entry is compared\n"
                         "content     C:\\CONFIG.SYS: same size, bytes differ from byte 7 "
                         "(archived as " +
                         kStore +
                         "0X\\0)\n"
                         "content     C:\\CONFIG.SYS: same size, bytes differ from byte 7 "
                         "(archived as C:\\VYR\\BOOT\\CONFIG.X)\n",
                     1,
                     "2 differences, 0 live entries the archive could not hold, 1 part of the "
                     "archive not compared",
                     "problem  " + kStore +
                         "0X\\KEYS.$$$: 627 bytes, but its count of 2 entries needs 1052\n",
                     1},
        // The lists no longer name CONFIG.SYS: the run makes no CONFIG.X and no desktop copy,
        // and the CONFIG.X of the first run is not compared with CONFIG.SYS, which changed.
        DamagedStore{"ConfigCopyOfAnEarlierRun", "",
                     [](LsArchive& d) {
                       Replace(d.P("VYR\\ARCHIVES\\VYR.KEY"), "KEYFILE:C:\\STARTUP.CMD\r\n");
                       d.Record({"VYR_DRIVE_C=" + d.P(""), "VYR_DESKTOP=C:\\Desktop"});
                       d.File("CONFIG.SYS", "DEVICE=Y\r\n", 0x20);
                     },
                     "", 0, "no differences on drive C:", "", 0},
        // A key path that names a directory is copied as a tree, and compared as one.
        DamagedStore{"KeyDirectoryChangedBelow",
                     "KEYFILE:C:\\CONFIG.SYS\r\nKEYFILE:C:\\DRIVERS\r\n",
                     [](LsArchive& d) {
                       d.File("DRIVERS\\A.SYS", "driver A", 0x20);
                       fs::remove(d.P("DRIVERS\\SUB\\B.SYS"));
                       d.File("DRIVERS\\SUB\\C.SYS", "driver c", 0x20);
                     },
                     "content     C:\\DRIVERS\\A.SYS: same size, bytes differ from byte 7 "
                     "(archived as " +
                         kStore +
                         "0X\\1\\A.SYS)\n"
                         "removed     C:\\DRIVERS\\SUB\\B.SYS (archived as " +
                         kStore +
                         "0X\\1\\SUB\\B.SYS)\n"
                         "added       C:\\DRIVERS\\SUB\\C.SYS\n",
                     1, "3 differences, 0 live entries the archive could not hold", "", 0}),
    [](const auto& test) { return std::string(test.param.what); });

// Right after the runs of the last two cases, what they hold is told: the CONFIG.X that is not
// part of the archive in one line of its own, the key directory as compared.
TEST_F(LsArchive, AConfigCopyOfAnEarlierRunIsNamedAndAKeyDirectoryComparedWhole) {
  File("CONFIG.SYS", "DEVICE=X\r\n", 0x20);
  File("DRIVERS\\SUB\\B.SYS", "driver b", 0x20);
  testing::SetAttributeWord(P("DRIVERS\\SUB"), 0x12);
  File("Desktop\\notes.txt", "notes", 0x20);
  const std::vector<std::string> environment{"VYR_DRIVE_C=" + P(""), "VYR_DESKTOP=C:\\Desktop"};
  Record(environment);
  Replace(P("VYR\\ARCHIVES\\VYR.KEY"), "KEYFILE:C:\\DRIVERS\r\n");
  Record(environment);
  EXPECT_EQ(vyr::testing::ReadFile(P("VYR\\ARCHIVES\\0X\\0\\SUB\\B.SYS")), "driver b");

  const vyr::testing::ProcessResult r = Run({"--diff"}, environment);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out,
            "Original archive " + kStore +
                "0X against the live drives   desktop C:\\Desktop (no copy in the archive)\n"
                "  note        C:\\VYR\\BOOT\\CONFIG.X: not part of this archive (its KEYS.$$$ "
                "holds no C:\\CONFIG.SYS): not compared\n"
                "no differences on drive C:\n");
  const vyr::testing::ProcessResult json = Run({"--diff", "--json"}, environment);
  EXPECT_NE(json.out.find("\"copyKind\": \"none\""), std::string::npos) << json.out;
  EXPECT_NE(json.out.find("\"notPartOfArchive\": [\n    {\n      \"path\": "
                          "\"C:\\\\VYR\\\\BOOT\\\\CONFIG.X\""),
            std::string::npos)
      << json.out;

  testing::SetAttributeWord(P("DRIVERS\\SUB"), 0x10);
  const vyr::testing::ProcessResult changed = Run({"--diff", "-q"}, environment);
  EXPECT_EQ(changed.exitCode, 1);
  EXPECT_EQ(changed.out, "attributes  C:\\DRIVERS\\SUB: -H-D- -> ---D- (archived as " + kStore +
                             "0X\\0\\SUB)\n");
}

#endif

}  // namespace
}  // namespace vyr::inspector
