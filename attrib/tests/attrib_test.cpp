// vyr-attrib run as a process on real trees: what it shows, what it leaves on disk (checked
// straight from Linux), its failures and its command line.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/support/ordinary_user.h"
#include "tests/support/process.h"
#include "tests/support/test_support.h"

namespace vyr::attrib {
namespace {

using vyr::testing::GetXattr;
using vyr::testing::ListXattrs;
using vyr::testing::MakeDirs;
using vyr::testing::ProcessResult;
using vyr::testing::RunProcess;
using vyr::testing::SetXattr;
using vyr::testing::TempDir;
using vyr::testing::WriteFile;

// Gives 0 when stat fails, so a missing file cannot pass for one with the expected mode. The mask
// drops the file type and keeps the permission bits.
mode_t ModeOf(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// Builds the recorded form apart from the program, so the tests do not depend on its encoder: two
// type bytes, the length low byte first, then the text. 13 bytes of text give the length bytes 0D
// 00.
std::string LongName(const std::string& bytes) {
  return std::string("\xFD\xFF", 2) + static_cast<char>(bytes.size() & 0xFF) +
         static_cast<char>(bytes.size() >> 8) + bytes;
}

// GoogleTest makes a new fixture object for each test, so each one starts with its own fresh
// directory as drive C.
class AttribTest : public ::testing::Test {
 protected:
  // Runs vyr-attrib with drive C on c_ and `extra` variables.
  ProcessResult Run(const std::vector<std::string>& args,
                    const std::vector<std::string>& extra = {}) {
    std::vector<std::string> env = {"VYR_DRIVE_C=" + c_.path()};
    env.insert(env.end(), extra.begin(), extra.end());
    return RunProcess(VYR_ATTRIB, args, env);
  }

  TempDir c_;
};

// The paths use backslashes, slashes and a drive without a separator, and the output must repeat
// each one as it was typed.
TEST_F(AttribTest, ShowsLettersWordLongNameAndAttributeNames) {
  MakeDirs(c_ / "Desk/Sub");
  WriteFile(c_ / "CONFIG.SYS", "x");
  // 0x26 is hidden 0x02, system 0x04 and archived 0x20, shown as -HS-A.
  SetXattr(c_ / "CONFIG.SYS", "user.DOSATTRIB", "0x26");
  // The two dots are right: the Linux prefix "user." comes before a name that itself starts with a
  // dot.
  SetXattr(c_ / "Desk", "user..LONGNAME", LongName("Project \x85"));  // a-grave in 850
  SetXattr(c_ / "Desk", "user.TYPE", "folder");
  // Has no type and length in front, so Show must print it as a raw value instead of decoding it.
  SetXattr(c_ / "Desk/Sub", "user..LONGNAME", "Plain text");  // as setfattr leaves it
  WriteFile(c_ / "ro", "");
  // No attribute word is stored for this file, so the R in the output can only come from its mode.
  chmod((c_ / "ro").c_str(), 0444);

  const ProcessResult r = Run({"C:\\CONFIG.SYS", "C:/Desk", "C:\\Desk\\Sub", "c:ro"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out,
            "-HS-A 0x26 C:\\CONFIG.SYS\n"
            "---D- 0x10 C:/Desk\n"
            "    long name: Project \xC3\xA0\n"
            "    extended attributes: .LONGNAME, TYPE\n"
            "---D- 0x10 C:\\Desk\\Sub\n"
            "    long name: (not in the recorded form: \"Plain text\")\n"
            "    extended attributes: .LONGNAME\n"
            "R---- 0x01 c:ro\n");
}

// Checks both places a change shows up on disk: the stored word and, for read-only, the file mode.
TEST_F(AttribTest, SetsAndClearsBitsAndMirrorsReadOnly) {
  WriteFile(c_ / "f", "data");
  SetXattr(c_ / "f", "user.DOSATTRIB", "0x22");
  chmod((c_ / "f").c_str(), 0664);
  ProcessResult r = Run({"+R", "-H", "+S", "-A", "C:\\f"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out + r.err, "");
  // 0x22 with 0x05 set and 0x22 cleared leaves 0x05, read-only and system.
  EXPECT_EQ(GetXattr(c_ / "f", "user.DOSATTRIB"), "0x5");
  EXPECT_EQ(ModeOf(c_ / "f"), 0444u);
  // Combined letters, either case, short options grouped after one '-'.
  r = Run({"-rs", "+ha", "C:\\f"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // From 0x05, -rs leaves 0 and +ha then gives 0x02 and 0x20.
  EXPECT_EQ(GetXattr(c_ / "f", "user.DOSATTRIB"), "0x22");
  // The mode was 0664 before +R; clearing read-only gives 0644, so the group's write bit does not
  // come back.
  EXPECT_EQ(ModeOf(c_ / "f"), 0644u);
  EXPECT_EQ(vyr::testing::ReadFile(c_ / "f"), "data");
}

// A word stored in this binary form must be changed in place and not rewritten as text.
TEST_F(AttribTest, ASambaBinaryValueKeepsItsFormWithTheNewWord) {
  WriteFile(c_ / "f", "");
  // The length is given because the value holds NUL bytes, at which a plain C string would end.
  const std::string v5(
      "\x00\x00\x05\x00\x05\x00\x00\x00\x11\x00\x00\x00\x26\x00\x00\x00"
      "\x5e\x8f\x3c\x21\x9b\x1f\xd9\x01",
      24);
  SetXattr(c_ / "f", "user.DOSATTRIB", v5);
  ASSERT_EQ(Run({"C:\\f"}).out, "-HS-A 0x26 C:\\f\n");
  ASSERT_EQ(Run({"+R", "C:\\f"}).exitCode, 0);
  std::string expected = v5;
  // Only the byte with the word may differ, 0x26 with read-only added; the other 23 must come back
  // unchanged.
  expected[12] = '\x27';
  EXPECT_EQ(GetXattr(c_ / "f", "user.DOSATTRIB"), expected);
}

// Covers both ways Walk goes down: a named directory with everything in it, and a pattern looked
// for at every level.
TEST_F(AttribTest, RecursesIntoATreeWithSlashS) {
  MakeDirs(c_ / "top/a/b");
  WriteFile(c_ / "top/one.txt", "");
  WriteFile(c_ / "top/a/two.dat", "");
  WriteFile(c_ / "top/a/b/three.txt", "");
  WriteFile(c_ / "other.txt", "");
  ProcessResult r = Run({"+H", "/S", "C:\\top"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  for (const char* p :
       {"top", "top/a", "top/a/b", "top/one.txt", "top/a/two.dat", "top/a/b/three.txt"}) {
    EXPECT_EQ(GetXattr(c_ / p, "user.DOSATTRIB"), "0x2") << p;
  }
  // The file beside the tree must not have been touched.
  EXPECT_EQ(GetXattr(c_ / "other.txt", "user.DOSATTRIB"), std::nullopt);
  // A pattern with /S: its matches in the directory and every directory below it, in search
  // order; hidden entries are found too.
  r = Run({"/s", "C:\\top\\*.TXT"});
  EXPECT_EQ(r.out,
            "-H--- 0x02 C:\\top\\one.txt\n"
            "-H--- 0x02 C:\\top\\a\\b\\three.txt\n");
  r = Run({"--recurse", "+A", "C:\\top\\*.txt"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // The match gains archived, 0x02 to 0x22, while two.dat, which the pattern leaves out, keeps
  // 0x02.
  EXPECT_EQ(GetXattr(c_ / "top/a/b/three.txt", "user.DOSATTRIB"), "0x22");
  EXPECT_EQ(GetXattr(c_ / "top/a/two.dat", "user.DOSATTRIB"), "0x2");
}

// Takes one directory through the whole life of its attributes; each step builds on what the one
// before left on disk.
TEST_F(AttribTest, LongNamesAndExtendedAttributesAreSetReadListedAndRemoved) {
  MakeDirs(c_ / "PROJECT_");
  ProcessResult r = Run(
      {"--longname", "Project Alpha", "--ea", "TYPE=Plain Text", "--ea", "K=v", "C:\\PROJECT_"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(GetXattr(c_ / "PROJECT_", "user..LONGNAME"), LongName("Project Alpha"));
  EXPECT_EQ(GetXattr(c_ / "PROJECT_", "user.TYPE"), "Plain Text");
  r = Run({"--ea", "TYPE", "C:\\PROJECT_"});
  // A read prints a heading with the path, one line per attribute and an empty line to close the
  // block.
  EXPECT_EQ(r.out, "# C:\\PROJECT_\nTYPE=\"Plain Text\"\n\n");
  r = Run({"--list-eas", "C:\\PROJECT_"});
  // .LONGNAME comes out in hexadecimal because its first bytes are not printable: fdff is the
  // type, 0d00 the length 13, and the text follows. K stands before TYPE although it was set after
  // it.
  EXPECT_EQ(r.out,
            "# C:\\PROJECT_\n"
            ".LONGNAME=0xfdff0d0050726f6a65637420416c706861\n"
            "K=\"v\"\n"
            "TYPE=\"Plain Text\"\n\n");
  r = Run({"--ea", "MISSING", "C:\\PROJECT_"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, "vyr-attrib: C:\\PROJECT_: has no extended attribute MISSING\n");
  // Empty values remove both attributes, so only TYPE may be left.
  r = Run({"--longname", "", "--ea", "K=", "C:\\PROJECT_"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(ListXattrs(c_ / "PROJECT_"), std::vector<std::string>{"user.TYPE"});
  // The host's own attribute cannot be reached this way.
  r = Run({"--ea", "dosattrib=0x7", "C:\\PROJECT_"});
  // Written in lower case here and refused all the same. The status comes back from the call that
  // sets the attribute, since the name passes the command line's own checks.
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err,
            "vyr-attrib: C:\\PROJECT_: cannot set extended attribute dosattrib: "
            "status 254 invalid-ea-name (invalid extended-attribute name)\n");
}

// Four paths that fail in different ways stand between two good ones, so a run that stopped at the
// first failure would leave b unchanged.
TEST_F(AttribTest, EveryFailingPathIsNamedWithItsStatusAndTheOthersAreDone) {
  WriteFile(c_ / "a", "");
  WriteFile(c_ / "b", "");
  TempDir ro;
  WriteFile(ro / "f", "");
  const ProcessResult r =
      Run({"+H", "C:\\a", "C:\\missing\\x", "Q:\\x", "R:\\f", "C:\\nothing*", "C:\\b"},
          {"VYR_DRIVE_R=" + ro.path(), "VYR_DRIVE_R_OPTIONS=ro"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "");
  // One line per failing path, in the order given. For the pattern, the status is the one ForEach
  // supplies when its search found nothing and reported no failure.
  EXPECT_EQ(r.err,
            "vyr-attrib: C:\\missing\\x: cannot be read: status 3 path-not-found (a directory on "
            "the path does not exist)\n"
            "vyr-attrib: Q:\\x: cannot be read: status 15 invalid-drive (the drive is not mapped)\n"
            "vyr-attrib: R:\\f: cannot set the attributes: status 19 write-protected (the drive is "
            "write-protected)\n"
            "vyr-attrib: C:\\nothing*: matches nothing: status 2 file-not-found (not found)\n");
  EXPECT_EQ(GetXattr(c_ / "a", "user.DOSATTRIB"), "0x2");
  EXPECT_EQ(GetXattr(c_ / "b", "user.DOSATTRIB"), "0x2");
  // The refused change must have left nothing behind on the write-protected drive.
  EXPECT_EQ(ListXattrs(ro / "f"), std::vector<std::string>{});
}

// Runs `program` on drive C at `drive`: sets a read-only file's bits, long name and
// attributes, then clears read-only; gives the step that went wrong, 0 when none did.
int ReadOnlyFileSteps(const std::string& program, const std::string& drive) {
  // The steps report by number and not by assertions, so the same function can run directly or
  // through RunAsOrdinaryUser and still tell where it stopped.
  const std::vector<std::string> env = {"VYR_DRIVE_C=" + drive};
  const std::string f = drive + "/f";
  WriteFile(f, "keep");
  chmod(f.c_str(), 0444);
  if (RunProcess(program, {"C:\\f"}, env).out != "R---- 0x01 C:\\f\n") return 1;
  if (RunProcess(program, {"+H", "+S", "--longname", "Kept file", "--ea", "K=v", "C:\\f"}, env)
          .exitCode != 0) {
    return 2;
  }
  // Hidden 0x02 and system 0x04 are added to the read-only 0x01 that came from the mode, so the
  // first stored word must not lose it.
  if (GetXattr(f, "user.DOSATTRIB") != "0x7") return 3;
  if (GetXattr(f, "user..LONGNAME") != LongName("Kept file")) return 4;
  // The file must still be read-only after its attributes were written.
  if (GetXattr(f, "user.K") != "v" || ModeOf(f) != 0444) return 5;
  if (RunProcess(program, {"-R", "C:\\f"}, env).exitCode != 0) return 6;
  // Clearing read-only takes 0x7 to 0x6 and gives the owner write permission again.
  if (ModeOf(f) != 0644 || GetXattr(f, "user.DOSATTRIB") != "0x6") return 7;
  if (vyr::testing::ReadFile(f) != "keep") return 8;
  return 0;
}

TEST(AttribReadOnlyTest, AReadOnlyFileChangesAsRoot) {
  // Root is not held back by file modes, so a pass here says nothing about an ordinary user; that
  // is why the same steps have a second test.
  if (geteuid() != 0) GTEST_SKIP() << "runs as root in CI; the ordinary user's case runs below";
  TempDir dir;
  EXPECT_EQ(ReadOnlyFileSteps(VYR_ATTRIB, dir.path()), 0);
}

TEST(AttribReadOnlyTest, AReadOnlyFileChangesAsAnOrdinaryUser) {
  // Without root there is no need to switch users, and the steps run in this process.
  if (geteuid() != 0) {
    TempDir dir;
    EXPECT_EQ(ReadOnlyFileSteps(VYR_ATTRIB, dir.path()), 0);  // already an ordinary user
    return;
  }
  // The user runs a copy of the program: the build may lie where only root can enter.
  vyr::testing::OrdinaryUserPlace place;
  const std::string program = place.AddProgram(VYR_ATTRIB);
  if (const std::string why = place.WhyUnusable(); !why.empty()) GTEST_SKIP() << why;
  EXPECT_EQ(place.RunAsOrdinaryUser([&] { return ReadOnlyFileSteps(program, place.drive()); }), 0)
      << "the step that failed";
}

// The 8.3 rule applies to the entry's own name, not to the text in .LONGNAME: TRAVEL_P has eight
// characters and fits, while Travel Photos is only stored as a value.
TEST_F(AttribTest, AShortnamesDriveTakesLongNamesAndRefusesLongEntries) {
  TempDir d;
  MakeDirs(d / "TRAVEL_P");
  WriteFile(d / "Long name.txt", "");
  const std::vector<std::string> env = {"VYR_DRIVE_D=" + d.path(),
                                        "VYR_DRIVE_D_OPTIONS=shortnames"};
  ProcessResult r = Run({"--longname", "Travel Photos", "D:\\TRAVEL_P"}, env);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(GetXattr(d / "TRAVEL_P", "user..LONGNAME"), LongName("Travel Photos"));
  // The same file is met twice: the pattern passes over it without a word, and naming it directly
  // gives the failure.
  r = Run({"D:\\*", "D:\\Long name.txt"}, env);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out,
            "---D- 0x10 D:\\TRAVEL_P\n"
            "    long name: Travel Photos\n"
            "    extended attributes: .LONGNAME\n");
  EXPECT_EQ(
      r.err,
      "vyr-attrib: D:\\Long name.txt: cannot be read: status 206 name-too-long (name too long, "
      "or not 8.3 on a shortnames drive)\n");
}

// Every path here has a character whose second byte equals a backslash, so any code that looked at
// single bytes would cut the name in two.
TEST_F(AttribTest, ADoubleByteCodePageConvertsPathsAndLongNames) {
  // "ソフト.txt": the first character is 0x83 0x5C in code page 932, its second byte the
  // value of '\'.
  const std::string soft = "\xE3\x82\xBD\xE3\x83\x95\xE3\x83\x88";
  MakeDirs(c_ / (soft + "/sub"));
  WriteFile(c_ / (soft + "/sub/f"), "");
  const std::vector<std::string> env = {"VYR_CODEPAGE=932"};
  ProcessResult r = Run({"--longname", "\xE6\x97\xA5\xE6\x9C\xAC", "C:\\" + soft}, env);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // Two characters but four bytes: the recorded length counts code-page bytes.
  EXPECT_EQ(GetXattr(c_ / soft, "user..LONGNAME"), LongName("\x93\xFA\x96\x7B"));  // 日本
  r = Run({"+R", "/S", "C:\\" + soft}, env);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(GetXattr(c_ / (soft + "/sub/f"), "user.DOSATTRIB"), "0x1");
  // The last name must start at 0x83. If 0x5C were taken as a separator, the search would look for
  // * in a directory that does not exist.
  r = Run({"C:\\\xE3\x82\xBD*"}, env);  // a pattern whose last name starts with 0x83 0x5C
  // 0x11 is read-only 0x01, set by the step before, with the directory bit 0x10.
  EXPECT_EQ(r.out, "R--D- 0x11 C:\\" + soft + "\n" +
                       "    long name: \xE6\x97\xA5\xE6\x9C\xAC\n"
                       "    extended attributes: .LONGNAME\n");
  // The paths below are put together by Join, which must add exactly one backslash after a name
  // with such characters in it.
  r = Run({"/S", "C:\\" + soft}, env);
  EXPECT_EQ(r.out, "R--D- 0x11 C:\\" + soft + "\n" +
                       "    long name: \xE6\x97\xA5\xE6\x9C\xAC\n"
                       "    extended attributes: .LONGNAME\n"
                       "R--D- 0x11 C:\\" +
                       soft + "\\sub\n" + "R---- 0x01 C:\\" + soft + "\\sub\\f\n");
  // Code page 932 has no e-acute. The text is converted before the first path, so the call ends
  // with 2 and not with a failure for the path.
  r = Run({"--longname", "caf\xC3\xA9", "C:\\" + soft}, env);
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_EQ(r.err,
            "vyr-attrib: the long name \"caf\xC3\xA9\" cannot be written in code page "
            "932\n");
}

struct WrongCall {
  std::vector<std::string> args;
  std::string message;  // the line before the "Try" line
};

TEST_F(AttribTest, AWrongCallExitsWithTwoAndPointsToHelp) {
  // The messages for -x, --bogus, --l and --longname are getopt_long's own words, so they depend
  // on the C library. They start with the bare program name because the parser replaces argv[0].
  const WrongCall cases[] = {
      {{}, "vyr-attrib: no PATH given"},
      {{"+R"}, "vyr-attrib: no PATH given"},
      {{"+X", "C:\\f"}, "vyr-attrib: unknown attribute letter 'X' in '+X' (R, H, S or A)"},
      {{"+D", "C:\\f"},
       "vyr-attrib: the directory bit cannot be changed (in '+D'): it follows from the entry's "
       "type"},
      {{"-x", "C:\\f"}, "vyr-attrib: invalid option -- 'x'"},
      {{"--bogus", "C:\\f"}, "vyr-attrib: unrecognized option '--bogus'"},
      {{"--l", "C:\\f"},
       "vyr-attrib: option '--l' is ambiguous; possibilities: '--longname' '--list-eas'"},
      {{"--longname"}, "vyr-attrib: option '--longname' requires an argument"},
      {{"+R", "-R", "C:\\f"}, "vyr-attrib: an attribute is both set and cleared"},
      {{"--ea", "=v", "C:\\f"},
       "vyr-attrib: --ea needs a NAME of 1 to 255 bytes, as NAME or NAME=VALUE"},
  };
  WriteFile(c_ / "f", "");
  for (const WrongCall& c : cases) {
    SCOPED_TRACE(c.message);
    const ProcessResult r = Run(c.args);
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.message + "\nTry 'vyr-attrib --help' for more information.\n");
  }
  // None of the wrong calls may have changed the file, not even those that also had a valid +R.
  EXPECT_EQ(ListXattrs(c_ / "f"), std::vector<std::string>{});
}

// The files are named like options, so they can only be reached as paths when the words after --
// are left unread.
TEST_F(AttribTest, DoubleDashEndsOptionsAndLongOptionsMayBeAbbreviated) {
  WriteFile(c_ / "-H", "");
  WriteFile(c_ / "+R", "");
  // The names have no drive, so the environment has to say which one is current.
  ProcessResult r = Run({"+S", "--", "-H", "+R"}, {"VYR_CURRENT_DRIVE=C"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // 0x4 is system alone: the -H and +R behind the -- must not have been taken as changes.
  EXPECT_EQ(GetXattr(c_ / "-H", "user.DOSATTRIB"), "0x4");
  EXPECT_EQ(GetXattr(c_ / "+R", "user.DOSATTRIB"), "0x4");
  // --li is enough to tell --list-eas from --longname. The call both sets and lists, and the
  // listing must show the new value.
  r = Run({"--long=Abbreviated", "--li", "C:\\-H"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // 0b00 is the length 11 of "Abbreviated", low byte first.
  EXPECT_EQ(r.out, "# C:\\-H\n.LONGNAME=0xfdff0b004162627265766961746564\n\n");
}

// Only the start and the licence lines are compared, so a new version number does not break the
// test. The beginning of the usage line is fixed here and must change together with UsageText.
TEST_F(AttribTest, HelpAndVersion) {
  ProcessResult r = Run({"--help"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_TRUE(r.out.starts_with("Usage: vyr-attrib [+R|-R] [+H|-H] [+S|-S] [+A|-A] [/S]"));
  EXPECT_EQ(r.err, "");
  r = Run({"--version"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_TRUE(r.out.starts_with("vyr-attrib (vyr-archive) "));
  EXPECT_NE(r.out.find("\nLicense MIT: <https://opensource.org/licenses/MIT>.\n"),
            std::string::npos);
  EXPECT_NE(r.out.find("There is NO WARRANTY"), std::string::npos);
}

}  // namespace
}  // namespace vyr::attrib
