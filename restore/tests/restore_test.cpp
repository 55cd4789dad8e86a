// vyr-restore as a process: single paths, a dry run that changes nothing, an archive that
// cannot vouch for some entries, a second restore that finds nothing to do, the calls it
// refuses as a whole, and its output.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>

#include "inspector/tests/store_bytes.h"
#include "inspector/tests/tree_and_json.h"
#include "restore/tests/restore_fixture.h"
#include "tests/e2e/e2e_support.h"

namespace vyr::restore {
namespace {

namespace fs = std::filesystem;

class RestoreTest : public RestoreFixture {
 protected:
  void SetUp() override {
    LayOut({"Plain", Kind::kPlain});
    const testing::ProcessResult made = MkArchive();
    ASSERT_EQ(made.exitCode, 0) << made.err;
    before_ = Live();
  }
  // The archived copy of the key file `source`, as KEYS.$$$ names it.
  std::string CopyOf(const std::string& source) {
    const std::string index = vyr::testing::ReadFile(L("VYR/ARCHIVES/0X/KEYS.$$$")).value();
    for (std::size_t at = 2; at + 525 <= index.size(); at += 525)
      if (vyr::testing::TextField(index, at + 5, 260) == source)
        return vyr::testing::TextField(index, at + 265, 260).value();
    ADD_FAILURE() << "no entry for " << source;
    return "";
  }
  // The Linux path of the VYR path `path` on drive C:.
  std::string OnC(const std::string& path) {
    std::string relative = path.substr(3);
    for (char& c : relative)
      if (c == '\\') c = '/';
    return L(relative);
  }
  // Every kind of change at once: key files, the desktop's files, a directory, an entry added.
  void ChangeEverything(bool startup = true) {
    if (startup) Rewrite(L("STARTUP.CMD"), "@ECHO OFF\r\n");
    Rewrite(L("CONFIG.SYS"), "DEVICE=Y\r\n");
    Rewrite(L("AUTOEXEC.BAT"), "PATH C:\\\r\n");
    Rewrite(L("VYR/VYR.INI"), "[user]\r\n");
    Rewrite(L("VYR/VYRSYS.INI"), "[sys]\r\n");
    fs::remove(Desk(names().notes));
    fs::remove_all(Desk(names().travel));
    Rewrite(Desk(names().plan), "step two");
    inspector::testing::SetAttributeWord(Desk(names().budget), 0x23);
    File(Desk("NEW.TXT"), "new");
  }

  std::map<std::string, std::string> before_;
};

TEST_F(RestoreTest, PathsRestoreOnlyThoseEntriesAndWhatIsBelowThem) {
  ChangeEverything();
  const std::map<std::string, std::string> changed = Live();
  // A key file; a file inside a removed directory, which comes back as far as it needs; a
  // directory named in another letter case; an entry that is the same already.
  testing::ProcessResult r = Restore({"C:\\STARTUP.CMD", "C:\\Desktop\\Travel Photos\\img 1.jpg",
                                      "c:\\desktop\\PLANS", "C:\\Desktop\\README"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "restore content C:\\STARTUP.CMD from " + CopyOf("C:\\STARTUP.CMD") + "\n" +
                       "restore attributes C:\\Desktop\\Plans\\budget.csv from "
                       "C:\\VYR\\ARCHIVES\\0X\\DESKTOP\\Plans\\budget.csv\n"
                       "restore content C:\\Desktop\\Plans\\plan.text from "
                       "C:\\VYR\\ARCHIVES\\0X\\DESKTOP\\Plans\\plan.text\n"
                       "restore removed C:\\Desktop\\Travel Photos from "
                       "C:\\VYR\\ARCHIVES\\0X\\DESKTOP\\Travel Photos\n"
                       "restored 5 entries (28 bytes), removed 0, kept 0\n");
  std::map<std::string, std::string> want = changed;
  for (const char* back : {"C/STARTUP.CMD", "C/Desktop/Plans/budget.csv",
                           "C/Desktop/Plans/plan.text", "C/Desktop/Travel Photos/img 1.jpg"})
    want[back] = before_.at(back);
  // The directory on the way comes back with its attributes.
  want["C/Desktop/Travel Photos/"] = before_.at("C/Desktop/Travel Photos/");
  e2e::ExpectSame(Live(), want);

  // A path the archive does not hold is an error for that path; the others still come back.
  r = Restore({"C:\\Desktop\\NEW.TXT", "C:\\NOWHERE.TXT", "C:\\CONFIG.SYS"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err,
            "vyr-restore: C:\\Desktop\\NEW.TXT: not in the archive\n"
            "vyr-restore: C:\\NOWHERE.TXT: not in the archive\n");
  want["C/CONFIG.SYS"] = before_.at("C/CONFIG.SYS");
  e2e::ExpectSame(Live(), want);
}

TEST_F(RestoreTest, ADryRunPrintsThePlanAndChangesNothing) {
  ChangeEverything();
  const std::map<std::string, std::string> all = Everything();
  const std::string archive = "C:\\VYR\\ARCHIVES\\0X\\DESKTOP\\";
  const testing::ProcessResult r = Restore({"--dry-run", "--remove-added"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out,
            "restore content \\VYR\\VYR.INI from " + CopyOf("\\VYR\\VYR.INI") + "\n" +
                "restore content \\VYR\\VYRSYS.INI from " + CopyOf("\\VYR\\VYRSYS.INI") + "\n" +
                "restore content C:\\CONFIG.SYS from " + CopyOf("C:\\CONFIG.SYS") + "\n" +
                "restore content C:\\STARTUP.CMD from " + CopyOf("C:\\STARTUP.CMD") + "\n" +
                "restore content C:\\AUTOEXEC.BAT from " + CopyOf("C:\\AUTOEXEC.BAT") + "\n" +
                "remove added C:\\Desktop\\NEW.TXT\n"
                "restore removed C:\\Desktop\\Notes for Monday.txt from " +
                archive + "Notes for Monday.txt\n" +
                "restore attributes C:\\Desktop\\Plans\\budget.csv from " + archive +
                "Plans\\budget.csv\n" + "restore content C:\\Desktop\\Plans\\plan.text from " +
                archive + "Plans\\plan.text\n" +
                "restore removed C:\\Desktop\\Travel Photos from " + archive + "Travel Photos\n" +
                "10 entries (100 bytes) to restore, 1 to remove, 0 kept, 0 refused; nothing was "
                "changed\n");
  const testing::ProcessResult json = Restore({"-n", "--json"});
  EXPECT_EQ(json.exitCode, 0);
  EXPECT_TRUE(inspector::testing::IsValidJson(json.out)) << json.out;
  EXPECT_NE(json.out.find("\"dryRun\": true"), std::string::npos) << json.out;
  e2e::ExpectSame(Everything(), all);
}

// Copies the archive cannot vouch for, and key paths that leave the drives: those entries
// stay as they are on the live side, every other one comes back, and the exit code is 1. A
// copy is judged by what the store records alone: a key file edited within the two seconds of
// its packed last-write time, so that it has its copy's time and another size, comes back.
TEST_F(RestoreTest, WhatTheArchiveCannotVouchForStaysAndTheRestComesBack) {
  ChangeEverything(false);
  // STARTUP.CMD edited with its copy's last-write time; a copy gone, a copy replaced by a
  // directory.
  const std::string startup = L("STARTUP.CMD");
  Rewrite(startup, "@echo off\r\nREM edited at once\r\n");
  inspector::testing::SetMtime(startup, kWrittenAt);
  fs::remove(OnC(CopyOf("C:\\AUTOEXEC.BAT")));
  const std::string ini = OnC(CopyOf("\\VYR\\VYR.INI"));
  fs::remove(ini);
  fs::create_directory(ini);
  // The entry of CONFIG.SYS names a path that climbs out of the drive, and one more names a
  // drive that is not mapped.
  std::string index = vyr::testing::ReadFile(L("VYR/ARCHIVES/0X/KEYS.$$$")).value();
  const std::string config = CopyOf("C:\\CONFIG.SYS");
  std::string rewritten(2, '\0');
  std::uint16_t count = 0;
  for (std::size_t at = 2; at + 525 <= index.size(); at += 525, ++count) {
    const std::string source = vyr::testing::TextField(index, at + 5, 260).value();
    const std::string copy = vyr::testing::TextField(index, at + 265, 260).value();
    const auto word = vyr::testing::LeField(index, at + 1, 4);
    rewritten +=
        e2e::KeyIndexEntry(word, source == "C:\\CONFIG.SYS" ? "C:\\..\\CONFIG.SYS" : source, copy);
  }
  rewritten += e2e::KeyIndexEntry(0x20, "Q:\\ELSEWHERE.TXT", config);
  ++count;
  rewritten[0] = static_cast<char>(count & 0xFF);
  rewritten[1] = static_cast<char>(count >> 8);
  vyr::testing::WriteFile(L("VYR/ARCHIVES/0X/KEYS.$$$"), rewritten);
  const std::map<std::string, std::string> changed = Live();

  const testing::ProcessResult r = Restore({"-q"});
  EXPECT_EQ(r.exitCode, 1);
  const auto says = [&](const std::string& text) {
    EXPECT_NE(r.err.find(text), std::string::npos) << text << "\n" << r.err;
  };
  says("vyr-restore: \\VYR\\VYR.INI: not restored: its archived copy " + CopyOf("\\VYR\\VYR.INI") +
       " is not to be trusted: ");
  says(
      "vyr-restore: C:\\..\\CONFIG.SYS: not restored: the recorded path leaves the drives: a "
      "`..` in the path");
  EXPECT_EQ(r.err.find("C:\\STARTUP.CMD"), std::string::npos) << r.err;
  says("vyr-restore: C:\\AUTOEXEC.BAT: not restored: its archived copy " +
       CopyOf("C:\\AUTOEXEC.BAT") + " is not to be trusted: missing");
  says(
      "vyr-restore: Q:\\ELSEWHERE.TXT: not restored: the recorded path leaves the drives: "
      "drive Q: is not mapped");
  std::map<std::string, std::string> want = before_;
  for (const char* stays : {"C/CONFIG.SYS", "C/AUTOEXEC.BAT", "C/VYR/VYR.INI", "C/Desktop/NEW.TXT"})
    want[stays] = changed.at(stays);
  e2e::ExpectSame(Live(), want);
}

// An index entry whose recorded path names the store's own files, or lies in its
// directories, however it is spelt (letter case, `/`, repeated separators, trailing dots, no
// drive), is refused as a path that leaves the drives is: nothing on the drives changes, byte
// for byte, and the exit code tells the refusal.
TEST_F(RestoreTest, AnIndexEntryNamingTheStoreIsRefusedAndNothingChanges) {
  const struct {
    const char* source;
    const char* why;
  } cases[] = {
      {"C:\\VYR\\ARCHIVES\\ARCHIVES.$$$", "it lies in the archive store's C:\\VYR\\ARCHIVES"},
      {"c:/vyr//archives/vyr.key", "it lies in the archive store's C:\\VYR\\ARCHIVES"},
      {"C:\\VYR\\ARCHIVES", "it lies in the archive store's C:\\VYR\\ARCHIVES"},
      {"\\VYR\\BOOT\\ALTF1MID.SCR", "it lies in the archive store's C:\\VYR\\BOOT"},
      {"C:\\VYR.\\Boot.\\\\CONFIG.X", "it lies in the archive store's C:\\VYR\\BOOT"},
      {"C:\\VYR\\BOOT\\NEW.TXT", "it lies in the archive store's C:\\VYR\\BOOT"},
  };
  // Each entry with a copy of its own planted beside the others, read-only as they are.
  std::string index = vyr::testing::ReadFile(L("VYR/ARCHIVES/0X/KEYS.$$$")).value();
  std::uint16_t count = static_cast<std::uint16_t>((index.size() - 2) / 525);
  for (const auto& c : cases) {
    const std::string copy = "C:\\VYR\\ARCHIVES\\0X\\" + std::to_string(0x70 + count);
    File(OnC(copy), std::string("planted over ") + c.source, 0x01);
    index += e2e::KeyIndexEntry(0x20, c.source, copy);
    ++count;
  }
  index[0] = static_cast<char>(count & 0xFF);
  index[1] = static_cast<char>(count >> 8);
  vyr::testing::WriteFile(L("VYR/ARCHIVES/0X/KEYS.$$$"), index);
  const std::map<std::string, std::string> all = Everything();

  const testing::ProcessResult r = Restore({"-q"});
  EXPECT_EQ(r.exitCode, 1) << r.err;
  for (const auto& c : cases) {
    const std::string line = std::string("vyr-restore: ") + c.source +
                             ": not restored: the recorded path names no place an archived "
                             "entry came from: " +
                             c.why + "\n";
    EXPECT_NE(r.err.find(line), std::string::npos) << line << r.err;
  }
  e2e::ExpectSame(Everything(), all);
}

TEST_F(RestoreTest, ASecondRestoreFindsNothingToDo) {
  ChangeEverything();
  testing::ProcessResult r = Restore({"--remove-added"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::map<std::string, std::string> all = Everything();
  r = Restore({});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out,
            "nothing to restore: the key files and the desktop C:\\Desktop are as the original "
            "archive C:\\VYR\\ARCHIVES\\0X holds them\n");
  e2e::ExpectSame(Everything(), all);
  e2e::ExpectSame(Live(), before_);
}

// What a killed restore left (its record of working entries and a copy under way) goes with
// the next restore, though that one finds nothing to do; a dry run leaves it.
TEST_F(RestoreTest, ARestoreWithNothingToDoRemovesWhatAKilledOneLeft) {
  // A process id above any the kernel gives, so that no live process holds it.
  const std::string pid = "4194305";
  fs::create_directory(L("\x01vyr-work"));
  vyr::testing::WriteFile(L("\x01vyr-work/" + pid + ".1"), std::string("Desktop\0", 8));
  vyr::testing::WriteFile(Desk("\x01vyr-copy." + pid + ".1"), "half a copy");
  const std::map<std::string, std::string> left = Everything();
  testing::ProcessResult r = Restore({"--dry-run"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  e2e::ExpectSame(Everything(), left);

  r = Restore({});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  std::map<std::string, std::string> want = left;
  std::erase_if(want, [](const auto& entry) { return entry.first.find('\x01') != std::string::npos; });
  // The two directories that held them have the time of the removal.
  const std::map<std::string, std::string> now = Everything();
  for (const char* dir : {"C/", "C/Desktop/"}) want[dir] = now.at(dir);
  e2e::ExpectSame(now, want);
}

// The progress line knows the plan's totals from its first draw, a directory counted with
// what it holds (Travel Photos and its image: 2 of the 10 entries), and the summary counts the
// same entries as the dry run's plan.
TEST_F(RestoreTest, ShowsProgressOnATerminalOnly) {
  ChangeEverything();
  const testing::ProcessResult quiet = Restore({"-q"}, {}, true);
  EXPECT_EQ(quiet.exitCode, 0);
  EXPECT_EQ(quiet.out.find("Restoring:"), std::string::npos) << quiet.out;
  ChangeEverything();
  const testing::ProcessResult plan = Restore({"-n"});
  EXPECT_NE(plan.out.find("\n10 entries (100 bytes) to restore, 0 to remove, 1 kept, 0 refused"),
            std::string::npos)
      << plan.out;
  const testing::ProcessResult shown = Restore({}, {}, true);
  EXPECT_EQ(shown.exitCode, 0);
  const std::size_t first = shown.out.find("\rRestoring:");
  ASSERT_NE(first, std::string::npos) << shown.out;
  const std::string firstDraw = "\rRestoring:   0% [0/10 entries, 0.0/0.0 MiB]\x1b[K";
  EXPECT_EQ(shown.out.compare(first, firstDraw.size(), firstDraw), 0) << shown.out;
  EXPECT_NE(shown.out.find("Restoring: 100% [10/10 entries"), std::string::npos) << shown.out;
  EXPECT_NE(shown.out.find("restored 10 entries (100 bytes), removed 0, kept 1\r\n"),
            std::string::npos)
      << shown.out;
  ChangeEverything();
  const testing::ProcessResult piped = Restore({});
  EXPECT_EQ(piped.err, "");
}

TEST_F(RestoreTest, HelpAndVersionChangeNothing) {
  ChangeEverything();
  const std::map<std::string, std::string> changed = Live();
  const testing::ProcessResult help = Restore({"--help"});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_EQ(help.out.rfind("Usage: vyr-restore [OPTION]... [PATH]...\n", 0), 0u) << help.out;
  const testing::ProcessResult version = Restore({"--version"});
  EXPECT_EQ(version.exitCode, 0);
  EXPECT_EQ(version.out.rfind("vyr-restore (vyr-archive) ", 0), 0u) << version.out;
  e2e::ExpectSame(Live(), changed);
}

// What the restore refuses as a whole, changing nothing: a wrong call, a store held by another
// program, no original archive, an archive directory outside the store.
TEST_F(RestoreTest, RefusesAsAWholeWithExitCodeTwo) {
  ChangeEverything();
  const std::map<std::string, std::string> changed = Live();
  testing::ProcessResult r = Restore({"--bogus", "--json"});
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_NE(r.out.find("\"kind\": \"usage\""), std::string::npos) << r.out;

  const int root = open(L("").c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(root, 0);
  ASSERT_EQ(flock(root, LOCK_SH), 0);
  r = Restore({});
  EXPECT_EQ(r.exitCode, 2);
  // The holder named is this test's own process.
  EXPECT_NE(r.err.find(" (process " + std::to_string(getpid()) +
                       ") holds the store on drive C: (its run lock)"),
            std::string::npos)
      << r.err;
  close(root);
  e2e::ExpectSame(Live(), changed);

  const std::string catalogue = L("VYR/ARCHIVES/ARCHIVES.$$$");
  fs::permissions(catalogue, fs::perms::owner_write, fs::perm_options::add);
  inspector::testing::RecordFields outside;
  outside.directory = "..\\BOOT";
  outside.desktop = "C:\\Desktop";
  vyr::testing::WriteFile(catalogue, inspector::testing::RecordBytes(outside));
  r = Restore({});
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_NE(r.err.find("is not in the store C:\\VYR\\ARCHIVES"), std::string::npos) << r.err;
  e2e::ExpectSame(Live(), changed);

  inspector::testing::RecordFields other;
  other.id = 3;
  vyr::testing::WriteFile(catalogue, inspector::testing::RecordBytes(other));
  r = Restore({"--json"});
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_NE(r.out.find("\"kind\": \"noOriginalArchive\""), std::string::npos) << r.out;
  e2e::ExpectSame(Live(), changed);

  fs::remove_all(L("VYR/ARCHIVES"));
  fs::remove_all(L("VYR/BOOT"));
  r = Restore({});
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_NE(r.err.find("no archive store on drive C:"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace vyr::restore
