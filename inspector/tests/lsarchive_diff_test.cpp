// vyr-lsarchive --diff run as a process on archives that vyr-mkarchive itself recorded, then
// on live drives changed behind it: a file removed, one changed in content with the same size
// and time, one given another attribute, entries the host cannot show, and the entries a
// mapped copy could not hold.
#include <sys/stat.h>
#include <unistd.h>

#include "inspector/tests/lsarchive_fixture.h"

namespace vyr::inspector {
namespace {

namespace fs = std::filesystem;

#ifdef VYR_MKARCHIVE

class LsArchiveDiff : public LsArchive {
 public:
  // Runs vyr-mkarchive with `environment` and expects it to succeed.
  void Record(const std::vector<std::string>& environment) {
    const vyr::testing::ProcessResult made =
        vyr::testing::RunProcess(VYR_MKARCHIVE, {}, environment);
    ASSERT_EQ(made.exitCode, 0) << made.err;
  }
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

// A long-name desktop copied onto an 8.3 boot drive: names go through `.LONGNAME`, and of two
// long names that map to one 8.3 name the archive holds the later one alone.
TEST_F(LsArchiveDiff, MatchesAnEightDotThreeCopyThroughItsLongNames) {
  File("CONFIG.SYS", "DEVICE=X\r\n", 0x20);
  File("Desk\\Annual Report 1.doc", "one", 0x20, 'D');
  File("Desk\\Annual Report 2.doc", "two", 0x20, 'D');
  File("Desk\\Travel Photos\\a long file.txt", "photo", 0x20, 'D');
  File("Desk\\Travel Photos\\SHORT.TXT", "short", 0x22, 'D');
  const std::vector<std::string> environment{"VYR_DRIVE_C=" + P(""),
                                             "VYR_DRIVE_C_OPTIONS=shortnames",
                                             "VYR_DRIVE_D=" + P("", 'D'), "VYR_DESKTOP=D:\\Desk"};
  Record(environment);

  const vyr::testing::ProcessResult r = Run({"--diff"}, environment);
  EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
  EXPECT_NE(r.out.find("(long names to 8.3 copy)"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("  not held    D:\\Desk\\Annual Report 1.doc: its name is not 8.3 and "
                       "Annual Report 2.doc took the same 8.3 name Annual_R.doc\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("0 differences, 1 live entry"), std::string::npos) << r.out;

  vyr::testing::WriteFile(P("Desk\\Travel Photos\\a long file.txt", 'D'), "PHOTO");
  const vyr::testing::ProcessResult changed = Run({"--diff", "-q"}, environment);
  EXPECT_NE(changed.out.find("content     D:\\Desk\\Travel Photos\\a long file.txt: same size, "
                             "bytes differ from byte 0 (archived as "
                             "C:\\VYR\\ARCHIVES\\0X\\DESKTOP\\Travel_P\\a_long_f.txt)\n"),
            std::string::npos)
      << changed.out;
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
