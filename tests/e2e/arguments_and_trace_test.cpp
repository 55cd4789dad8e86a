// What the program does with its arguments (--help or --version anywhere prints and touches
// nothing; --dry-run prints what a run would do and changes nothing; --progress shows a line
// on a terminal; everything else is ignored), and how its trace ends.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/boot_drive_fixture.h"
#include "tests/support/process.h"

namespace vyr::e2e {
namespace {

using testing::Exists;
using testing::ReadFile;

class ArgumentsTest : public BootDriveTest {};

// Each call prints its text and leaves everything below the drive as it was, byte for byte
// and to the nanosecond, an archive recorded already included; no host is made.
TEST_F(ArgumentsTest, HelpOrVersionAnywherePrintsAndTouchesNothing) {
  ASSERT_EQ(Run(Environment()), 0);
  const std::string trace = modules_ / "trace";
  const auto before = FullSnapshot(c_.path());
  const std::regex gnuForm(
      "vyr-mkarchive \\(vyr-archive\\) [0-9]+\\.[0-9]+\\.[0-9]+\n"
      "Copyright \\(C\\) [0-9]{4} vyr-archive developers\n"
      "License MIT: <https://opensource.org/licenses/MIT>\\.\n"
      "This is free software: you are free to change and redistribute it\\.\n"
      "There is NO WARRANTY, to the extent permitted by law\\.\n");
  const struct {
    std::vector<std::string> arguments;
    bool help;  // else the version
  } calls[] = {
      {{"--help"}, true},
      {{"-h"}, true},
      {{"-?"}, true},
      {{"--help", "--verbose"}, true},
      {{"C:", "-h"}, true},
      {{"--dry-run", "--help"}, true},
      {{"--help", "--version"}, true},
      {{"--version"}, false},
      {{"--progress", "--version", "-h"}, false},
  };
  for (const auto& call : calls) {
    std::string line;
    for (const std::string& a : call.arguments) line += a + " ";
    SCOPED_TRACE(line);
    const ToolRun run = RunTool(Environment({"VYR_TRACE=" + trace}), call.arguments);
    EXPECT_EQ(run.exitCode, 0);
    if (call.help) {
      EXPECT_EQ(run.output.rfind("Usage: vyr-mkarchive [-n | --dry-run] [--progress]\n", 0), 0u)
          << run.output;
      EXPECT_NE(run.output.find("--version"), std::string::npos);
    } else {
      EXPECT_TRUE(std::regex_match(run.output, gnuForm)) << run.output;
    }
    EXPECT_FALSE(Exists(trace)) << "no host was made";
  }
  ExpectSame(FullSnapshot(c_.path()), before);
}

TEST_F(ArgumentsTest, TextThatCannotBeWrittenGivesExitCode2) {
  for (const char* option : {"--help", "-h", "--version", "--dry-run"}) {
    const std::string command = std::string("VYR_DRIVE_C='") + c_.path() + "' '" +
                                VYR_MKARCHIVE_PATH + "' " + option + " >/dev/full 2>/dev/null";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status)) << option;
    EXPECT_EQ(WEXITSTATUS(status), 2) << option;
  }
  EXPECT_FALSE(Exists(C("VYR/ARCHIVES"))) << "the dry run made the store";
}

// A dry run prints what --config reports, the archive a run would replace with its time and
// amounts, and what it would add, and leaves the drive byte for byte as it was.
TEST_F(ArgumentsTest, ADryRunSaysWhatARunWouldReplaceAndAddAndChangesNothing) {
  auto before = FullSnapshot(c_.path());
  ToolRun run = RunTool(Environment(), {"-n"});
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_NE(run.output.find("A run would start: nothing known stops it\n"), std::string::npos)
      << run.output;
  EXPECT_NE(run.output.find("A run would replace\n  nothing: the store holds no original archive "
                            "yet\n"),
            std::string::npos)
      << run.output;
  // Five files and three folders below the desktop, and the desktop itself: 9 entries.
  EXPECT_NE(run.output.find("A run would add\n"
                            "    key files     4 of 6 listed paths: 4 entries, 102 bytes\n"
                            "    CONFIG.X      from C:\\CONFIG.SYS: 40 bytes\n"
                            "    desktop copy  from C:\\Desktop: 9 entries, 49 bytes\n"),
            std::string::npos)
      << run.output;
  ExpectSame(FullSnapshot(c_.path()), before);

  ASSERT_EQ(Run(Environment()), 0);
  testing::WriteFile(C("Desktop/new.txt"), "twelve bytes");
  before = FullSnapshot(c_.path());
  run = RunTool(Environment(), {"--dry-run", "--verbose"});
  EXPECT_EQ(run.exitCode, 0) << run.output;
  const std::string replaced = "A run would replace\n  the original archive C:\\VYR\\ARCHIVES\\0X of ";
  const std::size_t at = run.output.find(replaced);
  ASSERT_NE(at, std::string::npos) << run.output;
  // The record's time, as vyr-lsarchive shows it, then the archive's amounts.
  const std::size_t time = at + replaced.size();
  const std::size_t end = run.output.find('\n', time);
  ASSERT_GT(end, time + 10) << run.output;
  EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(run.output[time])) &&
              run.output[time + 4] == '-' && run.output[time + 7] == '-' &&
              run.output[time + 10] == ' ')
      << run.output.substr(time, end - time);
  const std::string amounts =
      "\n    key files     4 copies: 4 entries, 102 bytes\n"
      "    CONFIG.X      40 bytes\n"
      "    desktop copy  C:\\VYR\\ARCHIVES\\0X\\DESKTOP: 9 entries, 49 bytes\n";
  EXPECT_EQ(run.output.compare(end, amounts.size(), amounts), 0) << run.output;
  EXPECT_NE(run.output.find("    desktop copy  from C:\\Desktop: 10 entries, 61 bytes\n"),
            std::string::npos)
      << run.output;
  ExpectSame(FullSnapshot(c_.path()), before);

  // What would stop a run is said, with exit code 1.
  run = RunTool(Environment({"VYR_DESKTOP=C:\\Nowhere"}), {"--dry-run"});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.output.find("the desktop C:\\Nowhere is not an existing directory"),
            std::string::npos)
      << run.output;
  ExpectSame(FullSnapshot(c_.path()), before);
}

// On a terminal --progress draws its line on standard error, its totals known from the first
// draw; elsewhere it draws nothing. The archive is the same either way.
TEST_F(ArgumentsTest, ProgressShowsEntriesAndBytesOnATerminalOnly) {
  EXPECT_EQ(Run(Environment(), {"--progress"}), 0) << "no terminal: no line";
  const auto archived = Snapshot(C("VYR/ARCHIVES/0X"));
  testing::ProcessOptions terminal;
  terminal.terminal = true;
  terminal.errorToOutput = true;
  const testing::ProcessResult shown =
      testing::RunProcess(VYR_MKARCHIVE_PATH, {"--progress"}, Environment(), terminal);
  EXPECT_EQ(shown.exitCode, 0);
  // Four key files, CONFIG.SYS and the desktop's nine entries.
  EXPECT_EQ(shown.out.rfind("\rArchiving:   0% [0/14 entries, 0.0/0.0 MiB]", 0), 0u) << shown.out;
  EXPECT_NE(shown.out.find("Archiving: 100% [14/14 entries, 0.0/0.0 MiB]"), std::string::npos)
      << shown.out;
  EXPECT_EQ(Snapshot(C("VYR/ARCHIVES/0X")), archived);
}

// Any other argument is accepted and ignored: the run takes place and prints nothing.
TEST_F(ArgumentsTest, EveryOtherArgumentIsIgnored) {
  const std::vector<std::vector<std::string>> calls = {
      {"--HELP"}, {"--help="}, {"--versio"}, {""}, {"/?"}, {"-v"}, {"--dry"}, {"-nh"}, {"C:"},
  };
  for (const auto& arguments : calls) {
    SCOPED_TRACE(arguments[0]);
    std::filesystem::remove_all(C("VYR/ARCHIVES"));
    EXPECT_EQ(Run(Environment(), arguments), 0);
    EXPECT_EQ(ReadFile(C("VYR/ARCHIVES/ARCHIVES.$$$")).value_or("").size(), 614u);
  }
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

class TraceTest : public BootDriveTest {};

// The last line gives the exit code and, on failure, the step that failed with its status and
// the status's name; every status line of the trace names its status.
TEST_F(TraceTest, TheLastLineTellsHowTheRunEnded) {
  const std::string trace = modules_ / "trace";
  ASSERT_EQ(Run(Environment({"VYR_TRACE=" + trace})), 0);
  auto lines = Lines(ReadFile(trace).value_or(""));
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "exit 0");
  const std::regex named(".* -> [0-9]+ [a-z]+(-[a-z]+)*( .*)?");
  int statusLines = 0;
  for (const std::string& line : lines) {
    if (!line.starts_with("Host")) continue;
    ++statusLines;
    EXPECT_TRUE(std::regex_match(line, named)) << line;
  }
  EXPECT_GT(statusLines, 50);

  std::filesystem::remove(trace);
  std::filesystem::remove_all(C("VYR/ARCHIVES"));
  std::filesystem::remove_all(C("VYR/BOOT"));
  ASSERT_EQ(Run(Environment({"VYR_TRACE=" + trace, "VYR_DRIVE_C_OPTIONS=ro"})), 1);
  lines = Lines(ReadFile(trace).value_or(""));
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "exit 1: HostCreateDir C:\\VYR\\ARCHIVES -> 19 write-protected");
}

}  // namespace
}  // namespace vyr::e2e
