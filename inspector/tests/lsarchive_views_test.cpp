// vyr-lsarchive as a Linux command, run as a process: its short views (--catalogue, --quiet,
// --depth, --no-tree), --config on set, unset and bad drives, the conventions of its command
// line and output, and its JSON documents held whole against golden files.
#include <cstdlib>

#include "inspector/layers.h"
#include "inspector/tests/lsarchive_fixture.h"

namespace vyr::inspector {
namespace {

namespace fs = std::filesystem;

// Compares a whole document with inspector/tests/golden/NAME; with VYR_UPDATE_GOLDEN set in
// the test's environment, rewrites the file instead.
void ExpectGolden(const std::string& name, const std::string& actual) {
  const std::string path = std::string(VYR_GOLDEN_DIR) + "/" + name;
  // Any value counts, even an empty one. In this mode nothing is compared, so the test cannot fail
  // here.
  if (std::getenv("VYR_UPDATE_GOLDEN") != nullptr) {
    vyr::testing::WriteFile(path, actual);
    return;
  }
  // A golden file that cannot be read turns into a placeholder text, which fails the comparison
  // and names the file.
  EXPECT_EQ(vyr::testing::ReadFile(path).value_or("(no golden file " + name + ")"), actual)
      << name << " differs; run with VYR_UPDATE_GOLDEN=1 to rewrite it";
}

// Replaces every occurrence of `from`. The search goes on behind the inserted text, so `to` may
// itself contain `from`. `from` must not be empty: it would match at each position and the loop
// would not end.
std::string Replace(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
    text.replace(at, from.size(), to);
  return text;
}

TEST_F(LsArchive, ShowsTheCatalogueAsOneTable) {
  BuildStore();
  const vyr::testing::ProcessResult r = Run({"--catalogue"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  // Compared as a whole, so column widths, the right-aligned ID and the absence of any other
  // output are all fixed.
  EXPECT_EQ(r.out,
            "ID  TAG  CREATED                 LABEL                         DIRECTORY  DESKTOP\n"
            " 0  X    2024-03-01 10:20:30.40  Originally installed Archive  0X         "
            "C:\\DESKTOP\n");
}

// With --quiet the exit code carries the result: standard error stays empty even when problems are
// found, while a plain --verify writes a message there.
TEST_F(LsArchive, QuietVerifyPrintsOnlyTheProblems) {
  BuildStore();
  const vyr::testing::ProcessResult intact = Run({"--verify", "-q"});
  EXPECT_EQ(intact.exitCode, 0);
  EXPECT_EQ(intact.out, "");
  EXPECT_EQ(intact.err, "");

  fs::remove(P("VYR\\ARCHIVES\\0X\\1"));
  File("CONFIG.SYS", "DEVICE=CHANGED\r\n", 0x20);  // a changed key file is not a problem
  // The new content has 16 bytes against the copy's 10. Under the old time that would be a second
  // problem line, and the exact comparison below would fail.
  testing::SetMtime(P("CONFIG.SYS"), kArchivedAt + 3600);
  const vyr::testing::ProcessResult damaged = Run({"--verify", "--quiet"});
  EXPECT_EQ(damaged.exitCode, 1);
  // Without the surrounding report the line loses its two leading blanks.
  EXPECT_EQ(damaged.out,
            "problem  C:\\VYR\\ARCHIVES\\0X\\1: missing (the archived copy of C:\\STARTUP.CMD)\n");
  EXPECT_EQ(damaged.err, "");
}

TEST_F(LsArchive, LimitsTheDesktopTree) {
  BuildStore();
  const vyr::testing::ProcessResult shallow = Run({"--depth=0"});
  // The two counts differ in kind. "3 files, 1 directory" covers the whole tree (NOTES.TXT,
  // README, IMG1.JPG and TRAVEL_P), while "3 entries not shown" counts only the direct children
  // NOTES.TXT, README and TRAVEL_P.
  EXPECT_NE(shallow.out.find("  Desktop copy   C:\\VYR\\ARCHIVES\\0X\\DESKTOP   3 files, "
                             "1 directory\n    DESKTOP\\  ---D-\n    └── (3 entries not shown)\n"),
            std::string::npos)
      << shallow.out;
  // The value is given as a separate argument this time. Depth 1 shows TRAVEL_P itself and
  // replaces its single child by the note.
  const vyr::testing::ProcessResult one = Run({"--depth", "1"});
  EXPECT_NE(LineWith(one.out, "TRAVEL_P\\").find("\"Travel Photos\""), std::string::npos);
  EXPECT_NE(one.out.find("    └── (1 entry not shown)"), std::string::npos) << one.out;
  EXPECT_EQ(one.out.find("IMG1.JPG"), std::string::npos);

  const vyr::testing::ProcessResult none = Run({"--no-tree"});
  // The counts must still be there, so the directory is read even when no tree is printed.
  EXPECT_NE(none.out.find("DESKTOP   3 files, 1 directory\n"), std::string::npos);
  EXPECT_EQ(none.out.find("NOTES.TXT"), std::string::npos);
  const vyr::testing::ProcessResult json = Run({"--json", "--no-tree"});
  EXPECT_TRUE(testing::IsValidJson(json.out));
  // The value null marks children that were left out; an empty list would claim an empty
  // directory.
  EXPECT_NE(json.out.find("\"children\": null"), std::string::npos);
  EXPECT_EQ(json.out.find("NOTES.TXT"), std::string::npos);
}

TEST_F(LsArchive, SaysWhyADriveIsNotMapped) {
  BuildStore();
  // Lies beside the drive directories and not inside one, so it serves as a root that exists but
  // is no directory.
  vyr::testing::WriteFile(dir_.path() + "/plain-file", "x");
  struct Case {
    std::vector<std::string> environment;
    const char* reason;
  };
  const Case cases[] = {
      {{}, "VYR_DRIVE_C is not set"},
      {{"VYR_DRIVE_C="}, "VYR_DRIVE_C is empty"},
      {{"VYR_DRIVE_C=" + P("nowhere")}, "cannot be resolved (No such file or directory)"},
      {{"VYR_DRIVE_C=" + dir_.path() + "/plain-file"}, "is not a directory"},
      {{"VYR_DRIVE_C=" + P(""), "VYR_DRIVE_C_OPTIONS=shortnames,bogus"}, "unknown option 'bogus'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    // Run takes an empty environment to mean the default one, which maps C:. The unset case
    // therefore passes a variable that leaves the drive unmapped.
    const vyr::testing::ProcessResult r = Run(
        {}, c.environment.empty() ? std::vector<std::string>{"VYR_BOOT_DRIVE=C"} : c.environment);
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.out, "");
    // The reason must follow in parentheses on the same fixed opening, whatever kept the drive
    // from being mapped.
    EXPECT_EQ(r.err.rfind("vyr-lsarchive: drive C: is not mapped (", 0), 0u) << r.err;
    EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
  }
  const vyr::testing::ProcessResult json = Run({"--json"}, {"VYR_BOOT_DRIVE=C"});
  EXPECT_EQ(json.exitCode, 2);
  // The reason here is the unset variable, so no temporary path gets into the document and it can
  // be compared as it is.
  ExpectGolden("not-mapped.json", json.out);
}

TEST_F(LsArchive, ConfigShowsWhatARunWouldSee) {
  BuildStore();
  vyr::testing::MakeDirs(P("", 'E'));
  const std::string root = dir_.path();
  // One drive for each outcome: C: is good, the root of D: does not exist, E: has an unknown
  // option after two others, and F: has options but no root. The boot drive is left unset to show
  // its default.
  std::vector<std::string> environment{
      "VYR_DRIVE_C=" + P(""),      "VYR_DRIVE_D=" + P("", 'D'),  // missing
      "VYR_DRIVE_E=" + P("", 'E'), "VYR_DRIVE_E_OPTIONS=ro,noeas,short",
      "VYR_DRIVE_F_OPTIONS=ro",  // no root
      "VYR_CODEPAGE=437",          "VYR_CURRENT_DRIVE=e",
      "USER_INI=C:\\VYR\\MINE.INI"};
  const vyr::testing::ProcessResult r = Run({"--config"}, environment);
  // The record's desktop C:\DESKTOP does not exist, and VYR_DESKTOP does not name another.
  EXPECT_EQ(r.exitCode, 1) << r.err;
  // The temporary directory has another name in each run, so it is replaced before anything is
  // compared.
  const std::string out = Replace(r.out, root, "$ROOT");
  // Each block is looked for on its own, so their order is not checked here; the golden file below
  // holds the JSON form whole.
  for (
      const char* line :
      {"  C:  VYR_DRIVE_C '$ROOT/C'\n"
       "      root $ROOT/C   long names, extended attributes, writable\n",
       "  D:  VYR_DRIVE_D '$ROOT/D'\n"
       "      not mapped: root $ROOT/D cannot be resolved (No such file or directory)\n",
       "  E:  VYR_DRIVE_E '$ROOT/E', VYR_DRIVE_E_OPTIONS 'ro,noeas,short'\n"
       "      not mapped: unknown option 'short'\n",
       "  F:  VYR_DRIVE_F unset, VYR_DRIVE_F_OPTIONS 'ro'\n"
       "      not mapped: VYR_DRIVE_F is not set\n",
       "Boot drive      C:   VYR_BOOT_DRIVE unset\n",
       "Current drive   E:   VYR_CURRENT_DRIVE 'e'\n", "Code page       437   VYR_CODEPAGE '437'\n",
       "Message module  QUENTAL: built-in   VYR_LIBPATH unset\n",
       "    C:\\CONFIG.SYS   exists\n    C:\\STARTUP.CMD  exists\n    C:\\MISSING.TXT  missing\n",
       "  C:\\CONFIG.SYS is listed: CONFIG.X and the desktop copy are made\n",
       "Desktop         C:\\DESKTOP   VYR_DESKTOP unset: the boot drive's DESKTOP, not an existing "
       "directory\n",
       "A run would fail:\n  the desktop C:\\DESKTOP is not an existing directory\n"})
    EXPECT_NE(out.find(line), std::string::npos) << line << "\n---\n" << out;
  ExpectGolden("config.json", Replace(Run({"--config", "--json"}, environment).out, root, "$ROOT"));

  // Fixed: a desktop that exists; before any run, the default list's paths.
  vyr::testing::MakeDirs(P("Desk"));
  environment.push_back("VYR_DESKTOP=C:\\Desk");
  // Without VYR.KEY the program has to show the default list, in which the path from USER_INI
  // appears.
  fs::remove(P("VYR\\ARCHIVES\\VYR.KEY"));
  const vyr::testing::ProcessResult fixed = Run({"--config"}, environment);
  // D:, E: and F: are still not mapped, and E: is even the current drive, yet the result is 0:
  // only what the run needs counts against it.
  EXPECT_EQ(fixed.exitCode, 0) << fixed.out;
  EXPECT_NE(fixed.out.find("none yet: the run writes the default VYR.KEY"), std::string::npos);
  EXPECT_NE(fixed.out.find("    C:\\VYR\\MINE.INI  missing\n"), std::string::npos) << fixed.out;
  EXPECT_NE(fixed.out.find("Desktop         C:\\Desk   from VYR_DESKTOP, an existing directory"),
            std::string::npos);
  EXPECT_NE(fixed.out.find("A run would start"), std::string::npos);

  // No boot drive, and a module path without the module.
  const vyr::testing::ProcessResult unset =
      Run({"--config"}, {"VYR_LIBPATH=" + P("", 'E'), "VYR_BOOT_DRIVE=C"});
  EXPECT_EQ(unset.exitCode, 1);
  EXPECT_NE(unset.out.find("  the boot drive C: is not mapped (VYR_DRIVE_C is not set)\n"),
            std::string::npos)
      << unset.out;
  EXPECT_NE(unset.out.find("  the message module QUENTAL is not found in VYR_LIBPATH\n"),
            std::string::npos);
}

TEST_F(LsArchive, HoldsItsJsonDocumentsWhole) {
  BuildStore();
  // Creating entries gave these directories the time of the test run, which no golden file could
  // match. This has to come after BuildStore, as each new entry would change the time again.
  for (const char* directory :
       {"VYR\\ARCHIVES\\0X\\DESKTOP\\TRAVEL_P", "VYR\\ARCHIVES\\0X\\DESKTOP"})
    testing::SetMtime(P(directory), kArchivedAt);
  const vyr::testing::ProcessResult report = Run({"--json", "--verify"});
  EXPECT_EQ(report.exitCode, 0) << report.err;
  ExpectGolden("report.json", report.out);
  const vyr::testing::ProcessResult catalogue = Run({"--catalogue", "--json"});
  EXPECT_EQ(catalogue.exitCode, 0);
  ExpectGolden("catalogue.json", catalogue.out);
  const vyr::testing::ProcessResult diff = Run({"--diff", "--json"});
  // The same store passes --verify with 0, so the result of --diff is separate from that of the
  // verification.
  EXPECT_EQ(diff.exitCode, 1);
  ExpectGolden("diff.json", diff.out);
  // ExpectGolden compares nothing while it rewrites the files; this check still keeps malformed
  // JSON from passing unnoticed.
  for (const vyr::testing::ProcessResult* r : {&report, &catalogue, &diff})
    EXPECT_TRUE(testing::IsValidJson(r->out)) << r->out;
}

TEST_F(LsArchive, FollowsTheConventionsOfALinuxCommand) {
  const vyr::testing::ProcessResult version = Run({"--version"});
  EXPECT_EQ(version.exitCode, 0);
  EXPECT_EQ(version.out.rfind("vyr-lsarchive (vyr-archive) ", 0), 0u) << version.out;
  EXPECT_NE(version.out.find("\nLicense MIT"), std::string::npos);

  const vyr::testing::ProcessResult wrong = Run({"--bogus"});
  EXPECT_EQ(wrong.exitCode, 2);
  EXPECT_EQ(wrong.out, "");
  // The exact comparison allows these two lines and nothing else, such as a full usage text.
  EXPECT_EQ(wrong.err,
            "vyr-lsarchive: unrecognized or ambiguous option '--bogus'\n"
            "Try 'vyr-lsarchive --help' for more information.\n");
  // With --json the error is a document on standard output, so a caller that parses the output
  // gets JSON on failure too.
  const vyr::testing::ProcessResult wrongJson = Run({"--json", "--depth=x"});
  EXPECT_EQ(wrongJson.exitCode, 2);
  ExpectGolden("usage-error.json", wrongJson.out);

  // Output that cannot be written is exit code 2, whatever was to be shown.
  BuildStore();
  std::vector<std::string> environment = Environment();
  for (const std::vector<std::string>& arguments :
       std::vector<std::vector<std::string>>{{"--help"}, {}, {"--json"}, {"--catalogue"}}) {
    // The program's path becomes $0 and its arguments "$@", so none of them is split or expanded
    // again. exec replaces the shell, so the exit code is the program's own. On Linux every write
    // to /dev/full fails with "No space left on device".
    std::vector<std::string> shell{"-c", "exec \"$0\" \"$@\" > /dev/full", VYR_LSARCHIVE};
    shell.insert(shell.end(), arguments.begin(), arguments.end());
    const vyr::testing::ProcessResult full =
        vyr::testing::RunProcess("/bin/sh", shell, environment);
    // The empty argument list stands for the normal report, which gets a label because it has no
    // first argument to print.
    EXPECT_EQ(full.exitCode, 2) << (arguments.empty() ? "(report)" : arguments.front());
    EXPECT_NE(full.err.find("vyr-lsarchive: write error: No space left on device"),
              std::string::npos)
        << full.err;
  }
}

TEST_F(LsArchive, ColoursByTerminalTermNoColorAndColorOption) {
  BuildStore();
  struct Case {
    const char* what;
    std::vector<std::string> arguments;
    std::vector<std::string> extra;
    bool terminal;
    bool colour;
  };
  // The rows fix the order of precedence: --color decides over both NO_COLOR and the kind of
  // output, and without it colour needs a terminal that is not dumb. An empty NO_COLOR counts as
  // not set, and --color without a value means always.
  const Case cases[] = {
      {"terminal", {}, {"TERM=xterm"}, true, true},
      {"pipe", {}, {"TERM=xterm"}, false, false},
      {"dumb terminal", {}, {"TERM=dumb"}, true, false},
      {"NO_COLOR set", {}, {"NO_COLOR=1"}, true, false},
      {"NO_COLOR empty", {}, {"NO_COLOR="}, true, true},
      {"always on a pipe", {"--color=always"}, {}, false, true},
      {"always over NO_COLOR", {"--color"}, {"NO_COLOR=1"}, true, true},
      {"never on a terminal", {"--color=never"}, {}, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> environment = Environment();
    environment.insert(environment.end(), c.extra.begin(), c.extra.end());
    const vyr::testing::ProcessResult r = Run(c.arguments, environment, c.terminal);
    EXPECT_EQ(r.exitCode, 0);
    // Checks both directions: an escape byte must be present where colour is expected and absent
    // where it is not.
    EXPECT_EQ(r.out.find('\x1b') != std::string::npos, c.colour);
  }
}

}  // namespace
}  // namespace vyr::inspector
