// vyr-lsarchive run as a process on stores laid out byte for byte, intact and damaged. Every
// run also checks that nothing below the drives changed.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "inspector/layers.h"
#include "inspector/tests/lsarchive_fixture.h"

namespace vyr::inspector {
namespace {

namespace fs = std::filesystem;
using testing::KeyFields;
using testing::RecordFields;
using vyr::testing::SetXattr;

// Drives vyr-lsarchive from the outside: lay out a store, run the program, then compare exit code,
// standard output and standard error with what is expected. Apart from the help test and the one
// that lets vyr-mkarchive record the store, each test starts from BuildStore. Changes to the tree
// belong before or between calls of Run, which takes its snapshot on entry and compares it on
// return. The damage cases share one parameterized test, where a table row supplies both the
// change and the report lines it must cause. Exit code 0 stands for no problem, 1 for problems
// found by --verify, 2 for a drive, store or command line that cannot be used.
TEST_F(LsArchive, ShowsAnIntactStoreAndFindsNoProblem) {
  BuildStore();
  const vyr::testing::ProcessResult r = Run({"--verify"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, "");
  const std::string& out = r.out;
  EXPECT_EQ(out.find('\x1b'), std::string::npos) << "colour on a pipe";
  EXPECT_NE(LineWith(out, "store location").find("C:\\VYR\\ARCHIVES"), std::string::npos);
  EXPECT_NE(LineWith(out, "setting B").find("10"), std::string::npos);
  // The two blanks at the end of the needle pick the catalogue row, where a column gap follows the
  // label; the recovery line has one blank there, before its date.
  const std::string record = LineWith(out, "Originally installed Archive  ");
  for (const char* field : {"0", "X", "2024-03-01 10:20:30.40", "0X", "C:\\DESKTOP"})
    EXPECT_NE(record.find(field), std::string::npos) << field << " in " << record;
  EXPECT_NE(LineWith(out, "VYR.KEY").find("3 entries"), std::string::npos);
  EXPECT_NE(out.find("C:\\CONFIG.SYS is named"), std::string::npos);

  // Key entries: attribute letters, archived path and state in aligned columns.
  const std::string first = LineWith(out, "C:\\VYR\\ARCHIVES\\0X\\0");
  // BuildStore gave STARTUP.CMD the word 0x25, which is 0x01 read-only + 0x04 system + 0x20
  // archive, hence R-S-A; CONFIG.SYS has 0x20 alone, hence ----A. These are the words stored in
  // the key index, not those of the copies, which are 0x01.
  const std::string second = LineWith(out, "C:\\VYR\\ARCHIVES\\0X\\1");
  EXPECT_NE(first.find("----A"), std::string::npos) << first;
  EXPECT_NE(second.find("R-S-A"), std::string::npos) << second;
  // Equal offsets of the archived path in both rows prove the alignment, although the source paths
  // before it differ in length.
  EXPECT_EQ(first.find("C:\\VYR\\ARCHIVES"), second.find("C:\\VYR\\ARCHIVES"));
  EXPECT_NE(first.find("same"), std::string::npos);
  // The entry number in the needle selects the row of the key index, since VYR.KEY names the same
  // path. The entry has no archived path, which is a state of its own and not a problem while the
  // source does not exist either.
  EXPECT_NE(LineWith(out, "2  C:\\MISSING.TXT").find("not archived"), std::string::npos) << out;

  // The desktop copy as a tree, each 8.3 name beside its recorded long name.
  EXPECT_NE(LineWith(out, "NOTES.TXT").find("\"Notes for Monday.txt\""), std::string::npos);
  // TRAVEL_P is the last entry of DESKTOP, so it gets the corner piece, and its child below is
  // indented by blanks without a vertical bar.
  EXPECT_NE(LineWith(out, "└── TRAVEL_P\\").find("\"Travel Photos\""), std::string::npos);
  EXPECT_NE(out.find("        └── IMG1.JPG"), std::string::npos) << out;
  EXPECT_EQ(out.find(" \n"), std::string::npos) << "trailing blanks";
  // README carries no .LONGNAME attribute, so no quoted name may appear beside it.
  EXPECT_EQ(LineWith(out, "README").find('"'), std::string::npos);

  EXPECT_NE(LineWith(out, "C:\\VYR\\BOOT\\CONFIG.X").find("R---A"), std::string::npos);
  EXPECT_NE(out.find("  0  Originally installed Archive 03-01-2024 10:20:30\n"), std::string::npos);
  // The count of 0 also shows that MISSING.TXT, never archived and not there, is not taken for a
  // changed key file.
  EXPECT_NE(out.find("no problems, 0 key files changed since archived"), std::string::npos);

  const vyr::testing::ProcessResult plain = Run({});
  EXPECT_EQ(plain.exitCode, 0);
  EXPECT_EQ(plain.out.find("Verification"), std::string::npos);
}

// One way to damage the store of BuildStore, with the report lines it must cause.
struct Damage {
  // Becomes the last part of the test's name, so GoogleTest needs it unique and made of letters
  // and digits.
  const char* name;
  // Called after BuildStore and before the first Run, so the snapshot already contains the damage.
  std::function<void(LsArchive&)> apply;
  std::vector<std::string> problems;  // lines expected in the report, each "FILE: what"
};

// Adds GetParam to the fixture. The table's lambdas take a plain LsArchive&, so they reach the
// store only through what is public there, such as P and File.
class LsArchiveDamage : public LsArchive, public ::testing::WithParamInterface<Damage> {};

// Runs the same damaged store twice, as text and as JSON, since both forms must report the problem
// and exit with 1.
TEST_P(LsArchiveDamage, ReportsEachProblemOnOneLine) {
  BuildStore();
  GetParam().apply(*this);
  const vyr::testing::ProcessResult r = Run({"--verify"});
  EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
  EXPECT_NE(r.err.find("problem"), std::string::npos) << r.err;
  // The newline in the needle makes the expected text reach the end of its line: the bare
  // "ARCHIVES.$$$: missing" of NoCatalogue would not match the longer line of
  // CatalogueLeftInBackup. Problems beyond the listed ones do not fail the test.
  for (const std::string& p : GetParam().problems)
    EXPECT_NE(r.out.find("  problem  " + p + "\n"), std::string::npos) << p << "\n" << r.out;
  // GarbageBytes gives this check its weight, because what Garbage returns starts with the escape
  // byte 0x1B.
  EXPECT_EQ(r.out.find('\x1b'), std::string::npos) << "raw control bytes reached the output";

  const vyr::testing::ProcessResult json = Run({"--json", "--verify"});
  EXPECT_EQ(json.exitCode, 1);
  EXPECT_TRUE(testing::IsValidJson(json.out)) << json.out;
  // An empty list would mean that the JSON form lost the problems that the text form printed.
  EXPECT_EQ(json.out.find("\"problems\": []"), std::string::npos);
}

// Returns n bytes that are the same on every run, so a failure can be repeated.
std::string Garbage(std::size_t n) {
  std::string bytes;
  // 167 is odd, so 256 consecutive bytes hold each byte value once: 0x1B, 0xC2, 0x69 and so on,
  // starting over at index 256. Control bytes, NUL and bytes above 0x7F are therefore all present
  // once n reaches 256.
  for (std::size_t i = 0; i < n; ++i) bytes += static_cast<char>((i * 167 + 0x1B) & 0xFF);
  return bytes;
}

// Each row holds a name, the change and the expected lines without their "  problem  " prefix. The
// lambdas run inside the test, so a row can assume the intact store of BuildStore and needs to
// touch only what it damages.
const Damage kDamages[] = {
    {"TruncatedCatalogue",
     [](LsArchive& t) {
       // The record that stays whole needs an id other than 0 and a directory that does not exist;
       // the two further expected lines depend on that.
       RecordFields other;
       other.id = 3;
       other.directory = "3C";
       const std::string both = testing::RecordBytes(other) + testing::RecordBytes(RecordFields{});
       // Two records of 614 bytes make 1228; less 10 that is 1218, one whole record and 604 bytes
       // over. The record of id 0 is the one cut, so it no longer counts as present.
       t.File("VYR\\ARCHIVES\\ARCHIVES.$$$", both.substr(0, both.size() - 10), 0x21);
     },
     {"C:\\VYR\\ARCHIVES\\ARCHIVES.$$$: 1218 bytes is not a multiple of 614: the last 604 bytes "
      "are a partial record",
      "C:\\VYR\\ARCHIVES\\ARCHIVES.$$$: holds no record of id 0 (the original archive)",
      "C:\\VYR\\ARCHIVES\\3C: missing (named by catalogue record 3)"}},
    {"KeyIndexCutShort",
     [](LsArchive& t) {
       const std::string path = t.P("VYR\\ARCHIVES\\0X\\KEYS.$$$");
       // The cut leaves the stored count of 3 readable, so the report can set the size that count
       // needs against the size found.
       fs::resize_file(path, 627);
     },
     {"C:\\VYR\\ARCHIVES\\0X\\KEYS.$$$: 627 bytes, but its count of 3 entries needs 1577"}},
    {"MissingCopy",
     [](LsArchive& t) { fs::remove(t.P("VYR\\ARCHIVES\\0X\\1")); },
     {"C:\\VYR\\ARCHIVES\\0X\\1: missing (the archived copy of C:\\STARTUP.CMD)"}},
    {"CopyMadeWritable",
     [](LsArchive& t) { testing::SetAttributeWord(t.P("VYR\\ARCHIVES\\0X\\0"), 0x20); },
     {"C:\\VYR\\ARCHIVES\\0X\\0: attributes ----A (0x20), expected read-only alone (0x01)"}},
    {"CopyWithMoreThanReadOnly",
     [](LsArchive& t) { testing::SetAttributeWord(t.P("VYR\\ARCHIVES\\0X\\1"), 0x25); },
     {"C:\\VYR\\ARCHIVES\\0X\\1: attributes R-S-A (0x25), expected read-only alone (0x01)"}},
    {"NoConfigCopy",
     [](LsArchive& t) { fs::remove(t.P("VYR\\BOOT\\CONFIG.X")); },
     {"C:\\VYR\\BOOT\\CONFIG.X: missing, though the key-file lists name C:\\CONFIG.SYS"}},
    {"NoDesktopCopy",
     [](LsArchive& t) { fs::remove_all(t.P("VYR\\ARCHIVES\\0X\\DESKTOP")); },
     {"C:\\VYR\\ARCHIVES\\0X\\DESKTOP: missing, though the key-file lists name C:\\CONFIG.SYS"}},
    {"TwoOriginalRecords",
     [](LsArchive& t) {
       const std::string one = testing::RecordBytes(RecordFields{});
       // Two whole records keep the size a multiple of 614, so the duplicate id is the fault
       // reported and not a partial record.
       t.File("VYR\\ARCHIVES\\ARCHIVES.$$$", one + one, 0x21);
     },
     {"C:\\VYR\\ARCHIVES\\ARCHIVES.$$$: holds 2 records of id 0, expected one"}},
    {"CatalogueLeftInBackup",
     [](LsArchive& t) {
       LsArchive& d = t;
       // A rename keeps the content intact under the .BAK name, which sets this case apart from
       // NoCatalogue, where neither file exists.
       fs::rename(d.P("VYR\\ARCHIVES\\ARCHIVES.$$$"), d.P("VYR\\ARCHIVES\\ARCHIVES.BAK"));
     },
     {"C:\\VYR\\ARCHIVES\\ARCHIVES.$$$: missing; C:\\VYR\\ARCHIVES\\ARCHIVES.BAK holds the "
      "catalogue a rewrite left behind (the next run puts it back)"}},
    {"NoCatalogue",
     [](LsArchive& t) { fs::remove(t.P("VYR\\ARCHIVES\\ARCHIVES.$$$")); },
     {"C:\\VYR\\ARCHIVES\\ARCHIVES.$$$: missing"}},
    {"ArchiveDirectoryGone",
     [](LsArchive& t) { fs::remove_all(t.P("VYR\\ARCHIVES\\0X")); },
     {"C:\\VYR\\ARCHIVES\\0X: missing (named by catalogue record 0)",
      "C:\\VYR\\ARCHIVES\\0X\\DESKTOP: missing, though the key-file lists name C:\\CONFIG.SYS"}},
    {"KeyFileWithoutCopy",
     [](LsArchive& t) {
       // Every copy failed when it was taken (an entry the host cannot show held their name),
       // yet the key files are there.
       t.File("VYR\\ARCHIVES\\0X\\KEYS.$$$",
              testing::KeyIndexBytes({{0x20, "C:\\CONFIG.SYS", ""}, {0x25, "C:\\STARTUP.CMD", ""}}),
              0x20);
     },
     {"C:\\CONFIG.SYS: exists, but the archive holds no copy of it (entry 0 of "
      "C:\\VYR\\ARCHIVES\\0X\\KEYS.$$$)",
      "C:\\STARTUP.CMD: exists, but the archive holds no copy of it (entry 1 of "
      "C:\\VYR\\ARCHIVES\\0X\\KEYS.$$$)"}},
    {"AllZeroEntry",
     [](LsArchive& t) {
       // Entry 1 has neither a source nor an archived path. The entry of MISSING.TXT in BuildStore
       // also has the word 0 but names its source, and so is merely not archived.
       t.File("VYR\\ARCHIVES\\0X\\KEYS.$$$",
              testing::KeyIndexBytes(
                  {{0x20, "C:\\CONFIG.SYS", "C:\\VYR\\ARCHIVES\\0X\\0"}, {0x00, "", ""}}),
              0x20);
     },
     {"C:\\VYR\\ARCHIVES\\0X\\KEYS.$$$: entry 1 is all zeros: a key file went unarchived (no "
      "free name)"}},
    {"CopyEmptiedWithItsTimeKept",
     [](LsArchive& t) {
       // What a power cut leaves of a copy whose data never reached the disk.
       t.File("VYR\\ARCHIVES\\0X\\0", "", 0x01);
       // File stamps the same last write on whatever it writes, so only the size tells copy and
       // source apart: 5 bytes here against the 11 of "@echo off" with CR LF.
       t.File("VYR\\ARCHIVES\\0X\\1", "@echo", 0x01);
     },
     {"C:\\VYR\\ARCHIVES\\0X\\0: holds 0 bytes, its source C:\\CONFIG.SYS 10 bytes with the "
      "same last write 2024-03-01 10:20:30: the copy is damaged",
      "C:\\VYR\\ARCHIVES\\0X\\1: holds 5 bytes, its source C:\\STARTUP.CMD 11 bytes with the "
      "same last write 2024-03-01 10:20:30: the copy is damaged"}},
    {"RecoveryLineCutShort",
     [](LsArchive& t) { t.File("VYR\\BOOT\\ALTF1MID.SCR", "   0Originally inst", 0x21); },
     {"C:\\VYR\\BOOT\\ALTF1MID.SCR: the line is not ended by CR LF"}},
    {"GarbageBytes",
     [](LsArchive& t) {
       LsArchive& d = t;
       // 700 bytes are one whole record of 614 and 86 bytes over, so the expected lines cover both
       // the partial record and a full one with meaningless content.
       d.File("VYR\\ARCHIVES\\ARCHIVES.$$$", Garbage(700), 0x21);
       d.File("VYR\\ARCHIVES\\0X\\KEYS.$$$", Garbage(1000), 0x20);
       d.File("VYR\\BOOT\\ARCHBASE.$$$", Garbage(512), 0x21);
       d.File("VYR\\BOOT\\ALTF1MID.SCR", Garbage(300), 0x21);
       // The prefix and the CR LF stay intact, so the garbage stands where a key file's path is
       // expected.
       d.File("VYR\\ARCHIVES\\VYR.KEY", "KEYFILE:" + Garbage(40) + "\r\n", 0x21);
       // Here the attribute value itself is garbage; the next call wraps garbage in a well-formed
       // value, so that the bytes arrive as the text of a name.
       SetXattr(d.P("VYR\\ARCHIVES\\0X\\DESKTOP\\README"), "user..LONGNAME", Garbage(90));
       SetXattr(d.P("VYR\\ARCHIVES\\0X\\DESKTOP\\NOTES.TXT"), "user..LONGNAME",
                testing::LongNameBytes(Garbage(30)));
     },
     {"C:\\VYR\\ARCHIVES\\ARCHIVES.$$$: 700 bytes is not a multiple of 614: the last 86 bytes are "
      "a partial record",
      "C:\\VYR\\ARCHIVES\\ARCHIVES.$$$: holds no record of id 0 (the original archive)"}},
};

// Without this generator the cases would be numbered; with it a failure names its row, as in
// ReportsEachProblemOnOneLine/MissingCopy.
INSTANTIATE_TEST_SUITE_P(Stores, LsArchiveDamage, ::testing::ValuesIn(kDamages),
                         [](const auto& test) { return std::string(test.param.name); });

// A key file edited or deleted after the archive was taken is normal use, so --verify lists it as
// changed and still exits with 0.
TEST_F(LsArchive, ReportsChangedKeyFilesAsInformationOnly) {
  BuildStore();
  File("CONFIG.SYS", "DEVICE=X\r\nDEVICE=Y\r\n", 0x20);
  // File has just stamped the archive time again. With that time kept, 20 bytes against the copy's
  // 10 would count as a damaged copy, as in CopyEmptiedWithItsTimeKept.
  testing::SetMtime(P("CONFIG.SYS"), kArchivedAt + 3600);  // an edit moves the last write
  fs::remove(P("STARTUP.CMD"));
  const vyr::testing::ProcessResult r = Run({"--verify"});
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("  changed  C:\\CONFIG.SYS: changed since it was archived as "
                       "C:\\VYR\\ARCHIVES\\0X\\0 (size 10 -> 20,"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("  changed  C:\\STARTUP.CMD: gone since it was archived as "
                       "C:\\VYR\\ARCHIVES\\0X\\1\n"),
            std::string::npos);
  EXPECT_NE(r.out.find("no problems, 2 key files changed since archived"), std::string::npos);
  EXPECT_NE(LineWith(r.out, "C:\\VYR\\ARCHIVES\\0X\\0").find("changed"), std::string::npos);
}

// Without --verify the backup stands in for the catalogue: its record is shown, the missing file
// is mentioned and the exit code stays 0. The same state under --verify is the problem
// CatalogueLeftInBackup expects.
TEST_F(LsArchive, ACatalogueLeftInItsBackupIsShownAsTheCatalogue) {
  BuildStore();
  fs::rename(P("VYR\\ARCHIVES\\ARCHIVES.$$$"), P("VYR\\ARCHIVES\\ARCHIVES.BAK"));
  const vyr::testing::ProcessResult r = Run({});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_NE(LineWith(r.out, "Catalogue").find("C:\\VYR\\ARCHIVES\\ARCHIVES.BAK"),
            std::string::npos);
  EXPECT_NE(r.out.find("Originally installed Archive  0X"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("ARCHIVES.$$$ is missing"), std::string::npos);
}

// Covers exit code 2, where nothing may reach standard output and the reason goes to standard
// error.
TEST_F(LsArchive, RefusesWhatItCannotRead) {
  BuildStore();
  vyr::testing::MakeDirs(P("", 'E'));
  struct Case {
    const char* what;
    std::vector<std::string> arguments;
    std::vector<std::string> environment;
    std::string message;
  };
  // In the last case E: is not mapped either, yet the message must be about the number of drives.
  // The "no store" case passes e: in lower case and expects it back as E:.
  const Case cases[] = {
      {"no drive mapped", {}, {"VYR_BOOT_DRIVE=C"}, "drive C: is not mapped"},
      {"named drive not mapped", {"D:"}, {}, "drive D: is not mapped"},
      {"no store", {"e:"}, {"VYR_DRIVE_E=" + P("", 'E')}, "no archive store on drive E:"},
      {"unknown option", {"--bogus"}, {}, "unrecognized or ambiguous option '--bogus'"},
      {"two drives", {"C:", "E:"}, {}, "more than one drive"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A case's variables are added to the default mapping of C:, except in the first case, which
    // needs C: unmapped and so replaces the list. That list must not be empty, because Run would
    // fill in the default again.
    std::vector<std::string> environment = Environment();
    environment.insert(environment.end(), c.environment.begin(), c.environment.end());
    if (std::string(c.what) == "no drive mapped") environment = c.environment;
    const vyr::testing::ProcessResult r = Run(c.arguments, environment);
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }

  // A directory where the catalogue belongs: the store cannot be read in full.
  fs::remove(P("VYR\\ARCHIVES\\ARCHIVES.$$$"));
  vyr::testing::MakeDirs(P("VYR\\ARCHIVES\\ARCHIVES.$$$"));
  // An unreadable catalogue outranks verification: the result is 2, not the 1 of a store that was
  // read and found damaged.
  const vyr::testing::ProcessResult r = Run({"--verify"});
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_NE(r.err.find("C:\\VYR\\ARCHIVES\\ARCHIVES.$$$: is a directory"), std::string::npos)
      << r.err;
}

TEST_F(LsArchive, ReadsTheBootDriveOrTheDriveNamed) {
  BuildStore('D');
  // VYR_BOOT_DRIVE has to stay the last element, since bootC is made by overwriting back().
  const std::vector<std::string> bootD{"VYR_DRIVE_C=" + P(""), "VYR_DRIVE_D=" + P("", 'D'),
                                       "VYR_BOOT_DRIVE=d"};
  // BuildStore('D') creates nothing for C:. The directory must exist for C: to be mapped, so that
  // the last run fails for want of a store and not of a drive.
  vyr::testing::MakeDirs(P(""));
  const vyr::testing::ProcessResult implied = Run({"--verify"}, bootD);
  EXPECT_EQ(implied.exitCode, 0) << implied.out << implied.err;
  EXPECT_NE(implied.out.find("Archive store on drive D:"), std::string::npos);

  std::vector<std::string> bootC = bootD;
  bootC.back() = "VYR_BOOT_DRIVE=C";
  // The argument has to win over the boot drive, which is C: here and holds no store.
  const vyr::testing::ProcessResult named = Run({"--verify", "d:"}, bootC);
  EXPECT_EQ(named.exitCode, 0) << named.err;
  EXPECT_NE(named.out.find("D:\\CONFIG.SYS is named"), std::string::npos);
  EXPECT_EQ(Run({"--verify"}, bootC).exitCode, 2);  // C: holds no store
}

TEST_F(LsArchive, WritesOneJsonDocument) {
  BuildStore();
  const vyr::testing::ProcessResult r = Run({"--json", "--verify"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  ASSERT_TRUE(testing::IsValidJson(r.out)) << r.out;
  // 1092616192 is 0x41200000, the single-precision pattern of 10.0, so "settingB" and
  // "settingBBits" must agree. Backslashes are doubled once for C++ and once for JSON: four in the
  // source are one in the path.
  for (const char* member :
       {"\"drive\": \"C:\"", "\"storeDirectory\": \"C:\\\\VYR\\\\ARCHIVES\"",
        "\"storeLocation\": \"C:\\\\VYR\\\\ARCHIVES\"", "\"settingB\": 10",
        "\"settingBBits\": 1092616192", "\"archiveId\": 0", "\"tag\": \"X\"",
        "\"label\": \"Originally installed Archive\"", "\"namesConfigSys\": true",
        "\"attributeLetters\": \"R-S-A\"", "\"state\": \"notArchived\"", "\"state\": \"same\"",
        "\"text\": \"Notes for Monday.txt\"", "\"text\": \"Travel Photos\"", "\"wellFormed\": true",
        "\"digit\": \"0\"", "\"problems\": []", "\"changed\": []", "\"readErrors\": []"})
    EXPECT_NE(r.out.find(member), std::string::npos) << member;
  EXPECT_EQ(Run({"--json"}).out.find("\"verify\""), std::string::npos);
}

TEST_F(LsArchive, ShowsCodePageNamesAsUtf8) {
  BuildStore();
  // The host shows the Linux name "CAFÉ.TXT" as code-page 850 bytes; `.LONGNAME` holds
  // code-page bytes as they are (0x82 is e acute in code page 850).
  File("VYR\\ARCHIVES\\0X\\DESKTOP\\CAF\xC3\x89.TXT", "x", 0x20);
  // The blank after \x82 ends the hexadecimal escape; a hex digit in its place would be read as
  // part of it. The stored byte 0x82 has to come out as C3 A9, the UTF-8 form of e acute.
  SetXattr(P("VYR\\ARCHIVES\\0X\\DESKTOP\\CAF\xC3\x89.TXT"), "user..LONGNAME",
           testing::LongNameBytes("Caf\x82 notes"));
  const vyr::testing::ProcessResult r = Run({});
  EXPECT_NE(LineWith(r.out, "CAF\xC3\x89.TXT").find("\"Caf\xC3\xA9 notes\""), std::string::npos)
      << r.out;
  const vyr::testing::ProcessResult json = Run({"--json"});
  EXPECT_NE(json.out.find("\"text\": \"Caf\xC3\xA9 notes\""), std::string::npos);
}

TEST_F(LsArchive, WalksIntoDirectoriesWhoseNameEndsInTheSeparatorByte) {
  BuildStore();
  // Under code page 932 the Linux name of U+8868 is 0x95 0x5C: one character, not a `\`.
  File("VYR\\ARCHIVES\\0X\\DESKTOP\\\xE8\xA1\xA8\\INSIDE.TXT", "x", 0x20);
  // P turns each 0x5C byte of the path into a slash, which leaves the name whole, as its UTF-8
  // bytes E8 A1 A8 are all above 0x7F. The 0x5C arises only once the program works in code page
  // 932.
  std::vector<std::string> environment = Environment();
  environment.push_back("VYR_CODEPAGE=932");
  const vyr::testing::ProcessResult r = Run({}, environment);
  EXPECT_NE(LineWith(r.out, "INSIDE.TXT"), "") << r.out;
  // The character twice in a row would mean that the name was joined to the path or printed a
  // second time.
  EXPECT_EQ(r.out.find("\xE8\xA1\xA8\xE8\xA1\xA8"), std::string::npos) << r.out;
}

// The third argument of Run gives the program a terminal. The first run must contain the bold
// sequence, the second no escape byte at all.
TEST_F(LsArchive, ColoursOnlyATerminalWithoutNoColor) {
  BuildStore();
  EXPECT_NE(Run({}, Environment(), true).out.find("\x1b[1m"), std::string::npos);
  std::vector<std::string> noColour = Environment();
  noColour.push_back("NO_COLOR=1");
  EXPECT_EQ(Run({}, noColour, true).out.find('\x1b'), std::string::npos);
}

TEST_F(LsArchive, AnswersHelpAndVersion) {
  // No store is laid out and the C: directory was never created, so both options have to answer
  // without a usable drive.
  const vyr::testing::ProcessResult help = Run({"--help"});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_EQ(help.out.rfind("Usage: vyr-lsarchive [OPTION]... [DRIVE:]", 0), 0u);
  const vyr::testing::ProcessResult version = Run({"--version"});
  EXPECT_EQ(version.exitCode, 0);
  EXPECT_EQ(version.out.rfind("vyr-lsarchive ", 0), 0u);
}

#ifdef VYR_MKARCHIVE
// The store that vyr-mkarchive itself records, from a long-name desktop onto an 8.3 boot drive.
TEST_F(LsArchive, VerifiesWhatTheToolRecorded) {
  vyr::testing::MakeDirs(P("", 'D'));
  File("CONFIG.SYS", "DEVICE=X\r\n", 0x20);
  File("Desk\\Long Folder Name\\a long file.txt", "x", 0x20, 'D');
  const std::vector<std::string> environment{"VYR_DRIVE_C=" + P(""),
                                             "VYR_DRIVE_C_OPTIONS=shortnames",
                                             "VYR_DRIVE_D=" + P("", 'D'), "VYR_DESKTOP=D:\\Desk"};
  // Started through RunProcess and not Run, since recording an archive writes to the drives and
  // would fail the snapshot check.
  const vyr::testing::ProcessResult made = vyr::testing::RunProcess(VYR_MKARCHIVE, {}, environment);
  ASSERT_EQ(made.exitCode, 0) << made.err;

  const vyr::testing::ProcessResult r = Run({"--verify"}, environment);
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  // On the shortnames drive a name is cut to eight characters with blanks turned into underscores:
  // "Long Folder Name" becomes Long_Fol, and "a long file.txt" becomes a_long_f.txt. The full name
  // must survive beside it.
  EXPECT_NE(LineWith(r.out, "Long_Fol\\").find("\"Long Folder Name\""), std::string::npos) << r.out;
  EXPECT_NE(LineWith(r.out, "a_long_f.txt").find("\"a long file.txt\""), std::string::npos);
  // The two blanks select the padded row of the key index and pass over the sentence
  // "C:\CONFIG.SYS is named".
  EXPECT_NE(LineWith(r.out, "C:\\CONFIG.SYS  ").find("same"), std::string::npos);

  File("CONFIG.SYS", "DEVICE=Y\r\nDEVICE=Z\r\n", 0x20);
  // The later time makes this an edit of the source; with the time unchanged the differing size
  // would be reported as a damaged copy and the exit code would be 1.
  testing::SetMtime(P("CONFIG.SYS"), kArchivedAt + 3600);
  const vyr::testing::ProcessResult changed = Run({"--verify"}, environment);
  EXPECT_EQ(changed.exitCode, 0);
  EXPECT_NE(changed.out.find("  changed  C:\\CONFIG.SYS: changed since it was archived"),
            std::string::npos);
}
#endif

}  // namespace
}  // namespace vyr::inspector
