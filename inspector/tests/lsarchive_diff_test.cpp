// vyr-lsarchive --diff run as a process on archives that vyr-mkarchive itself recorded, then
// on live drives changed behind it: a file removed, one changed in content with the same size
// and time, one given another attribute, entries the host cannot show, and the entries a
// mapped copy could not hold.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "display/display_text.h"
#include "inspector/layers.h"
#include "inspector/tests/lsarchive_fixture.h"

namespace vyr::inspector {
namespace {

namespace fs = std::filesystem;

#ifdef VYR_MKARCHIVE

class LsArchiveDiff : public LsArchive {
 public:
  // The boot drive C: with its key files and a long-name desktop C:\Desktop.
  void LayOutBootDrive() {
    File("CONFIG.SYS", "DEVICE=X\r\n", 0x20);
    File("STARTUP.CMD", "@echo off\r\n", 0x20);
    File("Desktop\\Notes for Monday.txt", "buy milk", 0x20);
    File("Desktop\\Plans\\plan.text", "step one", 0x20);
    File("Desktop\\Plans\\budget.csv", "1,2,3", 0x21);
  }
  std::vector<std::string> BootEnvironment() const {
    return {"VYR_DRIVE_C=" + P(""), "VYR_DESKTOP=C:\\Desktop"};
  }
};

// A run cut right after its swap leaves the new CONFIG.X in 0X and the earlier archive in the
// working directory: the programs read the archive that stands, CONFIG.X included, and say in
// one line what the cut run left.
TEST_F(LsArchiveDiff, ACutRunsLeftoversAreNamedAndTheStandingArchiveIsRead) {
  LayOutBootDrive();
  const std::vector<std::string> environment = BootEnvironment();
  Record(environment);
  fs::create_directories(P("VYR\\ARCHIVES\\0$\\DESKTOP"));
  fs::rename(P("VYR\\BOOT\\CONFIG.X"), P("VYR\\ARCHIVES\\0X\\CONFIG.X"));
  vyr::testing::WriteFile(P("VYR\\BOOT\\CONFIG.X"), "an earlier CONFIG.X\r\n");

  const vyr::testing::ProcessResult diff = Run({"--diff"}, environment);
  EXPECT_EQ(diff.exitCode, 0) << diff.out << diff.err;
  EXPECT_NE(diff.out.find("no differences on drive C:"), std::string::npos) << diff.out;
  const std::string line = "vyr-lsarchive: a cut run of vyr-mkarchive left C:\\VYR\\ARCHIVES\\0$ and "
                           "C:\\VYR\\ARCHIVES\\0X\\CONFIG.X (the new CONFIG.X, read as the "
                           "archive's); its next run removes them\n";
  EXPECT_EQ(diff.err, line);
  // The working directory is no archive of the store.
  const vyr::testing::ProcessResult list = Run({}, environment);
  EXPECT_EQ(list.out.find("0$"), std::string::npos) << list.out;

  // The next run ends what the cut one left.
  Record(environment);
  EXPECT_FALSE(fs::exists(P("VYR\\ARCHIVES\\0$")));
  EXPECT_FALSE(fs::exists(P("VYR\\ARCHIVES\\0X\\CONFIG.X")));
  EXPECT_EQ(vyr::testing::ReadFile(P("VYR\\BOOT\\CONFIG.X")), "DEVICE=X\r\n");
  EXPECT_EQ(Run({"--diff"}, environment).err, "");
}

TEST_F(LsArchiveDiff, FindsNothingRightAfterARunAndEveryChangeAfterIt) {
  LayOutBootDrive();
  const std::vector<std::string> environment = BootEnvironment();
  Record(environment);

  const vyr::testing::ProcessResult clean = Run({"--diff"}, environment);
  EXPECT_EQ(clean.exitCode, 0) << clean.out << clean.err;
  EXPECT_NE(clean.out.find("no differences on drive C:"), std::string::npos) << clean.out;
  const vyr::testing::ProcessResult quiet = Run({"--diff", "-q"}, environment);
  EXPECT_EQ(quiet.exitCode, 0);
  EXPECT_EQ(quiet.out, "");

  // Removed; changed in content with the same size and last-write time; another attribute;
  // another extended attribute; a new file; a key file edited; entries the host cannot show.
  fs::remove(P("Desktop\\Notes for Monday.txt"));
  const std::string plan = P("Desktop\\Plans\\plan.text");
  struct stat before;
  ASSERT_EQ(stat(plan.c_str(), &before), 0);
  vyr::testing::WriteFile(plan, "step 1!!");
  testing::SetMtime(plan, before.st_mtim.tv_sec);
  testing::SetAttributeWord(P("Desktop\\Plans\\budget.csv"), 0x23);
  vyr::testing::SetXattr(P("Desktop\\Plans"), "user.COMMENT", "mine");
  File("Desktop\\new.txt", "new", 0x20);
  File("STARTUP.CMD", "@echo OFF\r\n", 0x20);
  ASSERT_EQ(symlink("/etc/passwd", P("Desktop\\passwords").c_str()), 0);
  ASSERT_EQ(mkfifo(P("Desktop\\Plans\\pipe").c_str(), 0600), 0);

  const vyr::testing::ProcessResult r = Run({"--diff", "-q"}, environment);
  EXPECT_EQ(r.exitCode, 1) << r.err;
  const std::string archive = "C:\\VYR\\ARCHIVES\\0X\\DESKTOP\\";
  EXPECT_EQ(r.out,
            "content     C:\\STARTUP.CMD: same size, bytes differ from byte 6 (archived as "
            "C:\\VYR\\ARCHIVES\\0X\\1)\n"
            "removed     C:\\Desktop\\Notes for Monday.txt (archived as " +
                archive + "Notes for Monday.txt)\n" +
                "eas         C:\\Desktop\\Plans: COMMENT added (archived as " + archive +
                "Plans)\n"
                "attributes  C:\\Desktop\\Plans\\budget.csv: R---A -> RH--A (archived as " +
                archive + "Plans\\budget.csv)\n" +
                "content     C:\\Desktop\\Plans\\plan.text: same size, bytes differ from byte 5 "
                "(archived as " +
                archive + "Plans\\plan.text)\n" +
                "added       C:\\Desktop\\new.txt\n"
                "not held    C:\\Desktop\\Plans\\pipe: invisible on the host: a FIFO\n"
                "not held    C:\\Desktop\\passwords: invisible on the host: a symbolic link\n");

  const vyr::testing::ProcessResult full = Run({"--diff"}, environment);
  EXPECT_EQ(full.exitCode, 1);
  EXPECT_NE(full.out.find("6 differences, 2 live entries the archive could not hold"),
            std::string::npos)
      << full.out;
  const vyr::testing::ProcessResult json = Run({"--diff", "--json"}, environment);
  EXPECT_EQ(json.exitCode, 1);
  EXPECT_TRUE(testing::IsValidJson(json.out)) << json.out;
}

// An 8.3 desktop copied onto a long-name boot drive: recorded long names name the copies (one
// that is not a plain name is not used); a file whose long name the boot drive refuses is
// passed over, and a Linux name that is not 8.3 is invisible on the desktop's drive.
TEST_F(LsArchiveDiff, MatchesALongNameCopyOfAnEightDotThreeDesktop) {
  File("CONFIG.SYS", "DEVICE=X\r\n", 0x20);
  File("DESKTOP\\MY_DOCUM.TEX", "document", 0x21, 'D');
  vyr::testing::SetXattr(P("DESKTOP\\MY_DOCUM.TEX", 'D'), "user..LONGNAME",
                         testing::LongNameBytes("My Document.text"));
  File("DESKTOP\\OLD.TXT", "old", 0x20, 'D');
  vyr::testing::SetXattr(P("DESKTOP\\OLD.TXT", 'D'), "user..LONGNAME",
                         testing::LongNameBytes("Notes: old"));
  File("DESKTOP\\ASK.TXT", "ask", 0x20, 'D');
  vyr::testing::SetXattr(P("DESKTOP\\ASK.TXT", 'D'), "user..LONGNAME",
                         testing::LongNameBytes("Why <not>.txt"));
  File("DESKTOP\\TRAVEL_P\\README", "read me", 0x20, 'D');
  vyr::testing::SetXattr(P("DESKTOP\\TRAVEL_P", 'D'), "user..LONGNAME",
                         testing::LongNameBytes("Travel Photos"));
  const std::vector<std::string> environment{"VYR_DRIVE_C=" + P(""), "VYR_DRIVE_D=" + P("", 'D'),
                                             "VYR_DRIVE_D_OPTIONS=shortnames",
                                             "VYR_DESKTOP=D:\\DESKTOP"};
  Record(environment);
  ASSERT_TRUE(fs::exists(P("VYR\\ARCHIVES\\0X\\DESKTOP\\Travel Photos\\README")));
  ASSERT_TRUE(fs::exists(P("VYR\\ARCHIVES\\0X\\DESKTOP\\OLD.TXT")));
  const vyr::testing::ProcessResult clean = Run({"--diff"}, environment);
  EXPECT_NE(clean.out.find("(8.3 names to long copy)"), std::string::npos) << clean.out;
  EXPECT_NE(clean.out.find("0 differences, 1 live entry"), std::string::npos) << clean.out;

  File("DESKTOP\\Long Name.txt", "long", 0x20, 'D');
  const vyr::testing::ProcessResult r = Run({"--diff", "-q"}, environment);
  EXPECT_EQ(r.exitCode, 1) << r.err;
  EXPECT_EQ(r.out,
            "not held    D:\\DESKTOP\\ASK.TXT: its recorded long name Why <not>.txt is not a "
            "name the archive's drive takes\n"
            "not held    D:\\DESKTOP\\Long Name.txt: invisible on the host: not 8.3 on a "
            "shortnames drive\n");
}

// Under a double-byte code page, a desktop whose name ends in 表 (0x95 0x5C: its second byte
// is that of `\`), holding ア.txt and ヂ.txt (0x83 0x41 and 0x83 0x61: second bytes that differ
// as `A` and `a` do). Paths are joined and names folded character by character, so nothing
// differs right after a run, and a change to one of the two is its content line.
struct DoubleByteLayout {
  const char* what;
  char desktopDrive;
  const char* bootOptions;  // VYR_DRIVE_C_OPTIONS; empty for none
  const char* copyKind;
};

class LsArchiveDiffDoubleByte : public LsArchiveDiff,
                                public ::testing::WithParamInterface<DoubleByteLayout> {};

TEST_P(LsArchiveDiffDoubleByte, FindsNothingAfterARunAndThenTheOneFileChanged) {
  const DoubleByteLayout& layout = GetParam();
  const char d = layout.desktopDrive;
  File("CONFIG.SYS", "DEVICE=X\r\n", 0x20);
  File("DESK表\\ア.txt", "katakana a", 0x20, d);
  File("DESK表\\ヂ.txt", "katakana di", 0x20, d);
  std::vector<std::string> environment{"VYR_CODEPAGE=932", "VYR_DRIVE_C=" + P(""),
                                       std::string("VYR_DESKTOP=") + d + ":\\DESK表"};
  if (d != 'C') environment.push_back(std::string("VYR_DRIVE_") + d + "=" + P("", d));
  if (*layout.bootOptions != '\0')
    environment.push_back(std::string("VYR_DRIVE_C_OPTIONS=") + layout.bootOptions);
  Record(environment);
  ASSERT_EQ(ArchivedDesktop(), (std::vector<std::string>{"ア.txt", "ヂ.txt"}));

  const vyr::testing::ProcessResult clean = Run({"--diff"}, environment);
  EXPECT_EQ(clean.exitCode, 0) << clean.out << clean.err;
  EXPECT_NE(clean.out.find(std::string("(") + layout.copyKind + " copy)\nno differences"),
            std::string::npos)
      << clean.out;

  vyr::testing::WriteFile(P("DESK表\\ヂ.txt", d), "KATAKANA DI");
  const vyr::testing::ProcessResult changed = Run({"--diff", "-q"}, environment);
  EXPECT_EQ(changed.exitCode, 1) << changed.err;
  EXPECT_EQ(changed.out, std::string("content     ") + d +
                             ":\\DESK表\\ヂ.txt: same size, bytes differ from byte 0 (archived "
                             "as C:\\VYR\\ARCHIVES\\0X\\DESKTOP\\ヂ.txt)\n");
}

INSTANTIATE_TEST_SUITE_P(Layouts, LsArchiveDiffDoubleByte,
                         ::testing::Values(DoubleByteLayout{"Plain", 'C', "", "plain"},
                                           DoubleByteLayout{"LongNamesTo83", 'D', "shortnames",
                                                            "long names to 8.3"}),
                         [](const auto& test) { return std::string(test.param.what); });

// Folders that are hidden, system, read-only or archived, archived by the real run in each of
// the three ways a desktop goes into the archive: every archived folder has its source's word
// on disk, --diff finds nothing, and a folder's word changed after the run is one line.
struct FolderWordsLayout {
  const char* what;
  char desktopDrive;
  std::vector<std::string> environment;  // besides VYR_DRIVE_C, VYR_DRIVE_D and VYR_DESKTOP
  // Each folder: its live path below the desktop, its 8.3 name's long name when the desktop is
  // of 8.3 names (else empty), its path in the desktop copy, and its word.
  struct Folder {
    std::string live;
    std::string record;
    std::string archived;
    std::uint32_t word;
  };
  std::vector<Folder> folders;
};

class LsArchiveDiffFolderWords : public LsArchiveDiff,
                                 public ::testing::WithParamInterface<FolderWordsLayout> {};

TEST_P(LsArchiveDiffFolderWords, EveryFolderKeepsItsWordAndNothingDiffers) {
  const FolderWordsLayout& layout = GetParam();
  const char d = layout.desktopDrive;
  File("CONFIG.SYS", "DEVICE=X\r\n", 0x20);
  for (const FolderWordsLayout::Folder& f : layout.folders) {
    File("DESK\\" + f.live + "\\FILE.TXT", f.live, 0x20, d);
    if (!f.record.empty())
      vyr::testing::SetXattr(P("DESK\\" + f.live, d), "user..LONGNAME",
                             testing::LongNameBytes(f.record));
  }
  // Words last: a read-only folder takes its file first, as on a real desktop.
  for (const FolderWordsLayout::Folder& f : layout.folders)
    testing::SetAttributeWord(P("DESK\\" + f.live, d), f.word);
  std::vector<std::string> environment{"VYR_DRIVE_C=" + P(""),
                                       std::string("VYR_DESKTOP=") + d + ":\\DESK"};
  if (d != 'C') environment.push_back("VYR_DRIVE_D=" + P("", 'D'));
  environment.insert(environment.end(), layout.environment.begin(), layout.environment.end());
  Record(environment);

  for (const FolderWordsLayout::Folder& f : layout.folders) {
    SCOPED_TRACE(f.archived);
    const std::string archived = P("VYR\\ARCHIVES\\0X\\DESKTOP\\" + f.archived);
    ASSERT_TRUE(fs::is_directory(archived));
    const auto stored = vyr::testing::GetXattr(archived, "user.DOSATTRIB");
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(std::strtoul(stored->c_str(), nullptr, 16) | 0x10, f.word);
    EXPECT_EQ(vyr::testing::ReadFile(archived + "/FILE.TXT"), f.live);
  }
  const vyr::testing::ProcessResult clean = Run({"--diff", "-q"}, environment);
  EXPECT_EQ(clean.exitCode, 0) << clean.err;
  EXPECT_EQ(clean.out, "");

  const FolderWordsLayout::Folder& first = layout.folders.front();
  testing::SetAttributeWord(P("DESK\\" + first.live, d), 0x10);
  const vyr::testing::ProcessResult changed = Run({"--diff", "-q"}, environment);
  EXPECT_EQ(changed.exitCode, 1) << changed.err;
  std::string live = std::string(1, d) + ":\\DESK\\" + first.live;
  std::string archived = "C:\\VYR\\ARCHIVES\\0X\\DESKTOP\\" + first.archived;
  for (std::string* path : {&live, &archived})
    for (char& c : *path)
      if (c == '/') c = '\\';
  EXPECT_EQ(changed.out, "attributes  " + live + ": " + display::AttributeLetters(first.word) +
                             " -> ---D- (archived as " + archived + ")\n");
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, LsArchiveDiffFolderWords,
    ::testing::Values(
        FolderWordsLayout{
            "Plain",
            'C',
            {},
            {{"Hidden Folder", "", "Hidden Folder", 0x12},
             {"System Folder", "", "System Folder", 0x14},
             {"ReadOnly Folder", "", "ReadOnly Folder", 0x11},
             {"ReadOnly Folder/Inner Folder", "", "ReadOnly Folder/Inner Folder", 0x32}}},
        // The boot drive's option in another letter case.
        FolderWordsLayout{"LongNamesTo83",
                          'D',
                          {"VYR_DRIVE_C_OPTIONS=ShortNames"},
                          {{"Hidden Folder", "", "Hidden_F", 0x12},
                           {"System Folder", "", "System_F", 0x14},
                           {"ReadOnly Folder", "", "ReadOnly", 0x11},
                           {"ReadOnly Folder/Inner Folder", "", "ReadOnly/Inner_Fo", 0x32}}},
        FolderWordsLayout{
            "EightDotThreeToLong",
            'D',
            {"VYR_DRIVE_D_OPTIONS=SHORTNAMES"},
            {{"HIDDEN_F", "Hidden Folder", "Hidden Folder", 0x12},
             {"SYSTEM_F", "System Folder", "System Folder", 0x14},
             {"READONLY", "ReadOnly Folder", "ReadOnly Folder", 0x11},
             {"READONLY/INNER_FO", "Inner Folder", "ReadOnly Folder/Inner Folder", 0x32}}}),
    [](const auto& test) { return std::string(test.param.what); });

// Live entries that the archive cannot hold, right after a run: every line is `not held`, with
// the reason; a change to another file after it adds exactly that file's content line.
struct NotHeldCase {
  const char* what;
  const char* bootOptions;     // VYR_DRIVE_C_OPTIONS; empty for none
  char desktopDrive;           // C, or D with `desktopOptions`
  const char* desktopOptions;  // VYR_DRIVE_D_OPTIONS; empty for none
  const char* desktop;         // the desktop directory's name on its drive
  void (*layOut)(LsArchive& drives);
  std::vector<std::string> lines;  // behind "not held    "
  const char* unchanged;           // a file of the desktop held as it is
};

const std::string kLongName = std::string(236, 'a') + ".txt";
const std::string kLongRecord = std::string(236, 'b') + ".txt";

class LsArchiveDiffNotHeld : public LsArchiveDiff,
                             public ::testing::WithParamInterface<NotHeldCase> {};

TEST_P(LsArchiveDiffNotHeld, ListsWhatTheCopyCouldNotHoldAndNothingElse) {
  const NotHeldCase& c = GetParam();
  const char d = c.desktopDrive;
  File("CONFIG.SYS", "DEVICE=X\r\n", 0x20);
  File(std::string(c.desktop) + "\\" + c.unchanged, "kept", 0x20, d);
  c.layOut(*this);
  std::vector<std::string> environment{"VYR_DRIVE_C=" + P(""),
                                       std::string("VYR_DESKTOP=") + d + ":\\" + c.desktop};
  if (*c.bootOptions != '\0')
    environment.push_back(std::string("VYR_DRIVE_C_OPTIONS=") + c.bootOptions);
  if (d != 'C') environment.push_back("VYR_DRIVE_D=" + P("", 'D'));
  if (*c.desktopOptions != '\0')
    environment.push_back(std::string("VYR_DRIVE_D_OPTIONS=") + c.desktopOptions);
  Record(environment);

  std::string expected;
  for (const std::string& line : c.lines) expected += "not held    " + line + "\n";
  const vyr::testing::ProcessResult clean = Run({"--diff", "-q"}, environment);
  EXPECT_EQ(clean.exitCode, 1) << clean.err;
  EXPECT_EQ(clean.out, expected);
  // With --ignore-not-held they are still listed, and the archive holds all it can.
  const vyr::testing::ProcessResult ignored =
      Run({"--diff", "-q", "--ignore-not-held"}, environment);
  EXPECT_EQ(ignored.exitCode, 0) << ignored.err;
  EXPECT_EQ(ignored.out, expected);

  const std::string unchanged = std::string(c.desktop) + "\\" + c.unchanged;
  vyr::testing::WriteFile(P(unchanged, d), "KEPT");
  const std::string change = std::string("content     ") + d + ":\\" + unchanged +
                             ": same size, bytes differ from byte 0 (archived as "
                             "C:\\VYR\\ARCHIVES\\0X\\DESKTOP\\" +
                             c.unchanged + ")\n";
  const vyr::testing::ProcessResult changed = Run({"--diff", "-q"}, environment);
  EXPECT_EQ(changed.out, change + expected);
  const vyr::testing::ProcessResult changedIgnored =
      Run({"--diff", "-q", "--ignore-not-held"}, environment);
  EXPECT_EQ(changedIgnored.exitCode, 1);
  EXPECT_EQ(changedIgnored.out, change + expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LsArchiveDiffNotHeld,
    ::testing::Values(
        NotHeldCase{
            "PathPastTheLimitInAPlainCopy",
            "",
            'C',
            "",
            "D",
            [](LsArchive& drives) { drives.File("D\\" + kLongName, "long", 0x20); },
            {"C:\\D\\" + kLongName + ": its path in the archive, " +
             "C:\\VYR\\ARCHIVES\\0X\\DESKTOP\\" + kLongName + ", would pass 259 characters"},
            "keep.txt"},
        NotHeldCase{"RecordedLongNamePastTheLimit",
                    "",
                    'D',
                    "shortnames",
                    "DESKTOP",
                    [](LsArchive& drives) {
                      drives.File("DESKTOP\\LONG.TXT", "long", 0x20, 'D');
                      vyr::testing::SetXattr(drives.P("DESKTOP\\LONG.TXT", 'D'), "user..LONGNAME",
                                             testing::LongNameBytes(kLongRecord));
                    },
                    {"D:\\DESKTOP\\LONG.TXT: its path in the archive, "
                     "C:\\VYR\\ARCHIVES\\0X\\DESKTOP\\" +
                     kLongRecord + ", would pass 259 characters"},
                    "KEEP.TXT"},
        NotHeldCase{
            "ExtendedAttributesOntoAnEightDotThreeDriveKeepingNone",
            "shortnames,noeas",
            'D',
            "",
            "Desk",
            [](LsArchive& drives) {
              drives.File("Desk\\Tagged.txt", "tagged", 0x20, 'D');
              vyr::testing::SetXattr(drives.P("Desk\\Tagged.txt", 'D'), "user.COMMENT", "mine");
              drives.File("Desk\\Long name.txt", "long", 0x20, 'D');
              drives.File("Desk\\Photos\\a.jpg", "jpeg", 0x20, 'D');
              vyr::testing::SetXattr(drives.P("Desk\\Photos", 'D'), "user.COMMENT", "holiday");
            },
            {"D:\\Desk\\Long name.txt: the archive's drive keeps no extended "
             "attributes: .LONGNAME lost",
             "D:\\Desk\\Photos: the archive's drive keeps no extended attributes: "
             "COMMENT lost",
             "D:\\Desk\\Tagged.txt: it has extended attributes and the archive's drive "
             "keeps none"},
            "KEEP.TXT"},
        NotHeldCase{"RecordOntoALongNameDriveKeepingNone",
                    "noeas",
                    'D',
                    "shortnames",
                    "DESKTOP",
                    [](LsArchive& drives) {
                      drives.File("DESKTOP\\MY_DOCUM.TEX", "document", 0x20, 'D');
                      vyr::testing::SetXattr(drives.P("DESKTOP\\MY_DOCUM.TEX", 'D'),
                                             "user..LONGNAME",
                                             testing::LongNameBytes("My Document.text"));
                    },
                    {"D:\\DESKTOP\\MY_DOCUM.TEX: it has extended attributes and the archive's "
                     "drive keeps none"},
                    "KEEP.TXT"}),
    [](const auto& test) { return std::string(test.param.what); });

#endif

TEST_F(LsArchive, DiffSaysWhenTheDesktopIsGone) {
  BuildStore();  // its record names C:\DESKTOP, which is not there
  const vyr::testing::ProcessResult r = Run({"--diff", "-q"});
  EXPECT_EQ(r.exitCode, 1) << r.err;
  EXPECT_EQ(r.out,
            "removed     C:\\DESKTOP: the desktop directory is gone (archived as "
            "C:\\VYR\\ARCHIVES\\0X\\DESKTOP)\n");

  // A desktop on a drive that is not mapped now.
  testing::RecordFields record;
  record.desktop = "D:\\Desk";
  File("VYR\\ARCHIVES\\ARCHIVES.$$$", testing::RecordBytes(record), 0x21);
  const vyr::testing::ProcessResult unmapped = Run({"--diff", "-q"});
  EXPECT_EQ(unmapped.exitCode, 1) << unmapped.err;
  EXPECT_EQ(unmapped.out,
            "removed     D:\\Desk: the desktop's drive is not mapped (VYR_DRIVE_D is not set) "
            "(archived as C:\\VYR\\ARCHIVES\\0X\\DESKTOP)\n");
}

}  // namespace
}  // namespace vyr::inspector
