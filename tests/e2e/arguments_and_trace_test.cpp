// What the program does with its arguments (a lone --help or --version prints and touches
// nothing; everything else is ignored), and how its trace ends.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/boot_drive_fixture.h"

namespace vyr::e2e {
namespace {

using testing::Exists;
using testing::ReadFile;

class ArgumentsTest : public BootDriveTest {};

TEST_F(ArgumentsTest, ALoneHelpOrVersionPrintsAndTouchesNothing) {
  const std::string trace = modules_ / "trace";
  const auto before = Snapshot(c_.path());
  const ToolRun help = RunTool(Environment({"VYR_TRACE=" + trace}), {"--help"});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_EQ(help.output.rfind("Usage: vyr-mkarchive\n", 0), 0u) << help.output;
  EXPECT_NE(help.output.find("--version"), std::string::npos);

  const ToolRun version = RunTool(Environment({"VYR_TRACE=" + trace}), {"--version"});
  EXPECT_EQ(version.exitCode, 0);
  const std::regex gnuForm(
      "vyr-mkarchive \\(vyr-archive\\) [0-9]+\\.[0-9]+\\.[0-9]+\n"
      "Copyright \\(C\\) [0-9]{4} vyr-archive developers\n"
      "License MIT: <https://opensource.org/licenses/MIT>\\.\n"
      "This is free software: you are free to change and redistribute it\\.\n"
      "There is NO WARRANTY, to the extent permitted by law\\.\n");
  EXPECT_TRUE(std::regex_match(version.output, gnuForm)) << version.output;

  EXPECT_EQ(Snapshot(c_.path()), before);
  EXPECT_FALSE(Exists(trace)) << "no host was made";
}

TEST_F(ArgumentsTest, TextThatCannotBeWrittenGivesExitCode2) {
  for (const char* option : {"--help", "--version"}) {
    const std::string command =
        std::string("'") + VYR_MKARCHIVE_PATH + "' " + option + " >/dev/full 2>/dev/null";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status)) << option;
    EXPECT_EQ(WEXITSTATUS(status), 2) << option;
  }
}

TEST_F(ArgumentsTest, EveryOtherArgumentIsIgnored) {
  const std::vector<std::vector<std::string>> calls = {
      {"--help", "--version"},
      {"--version", "C:"},
      {"--HELP"},
      {"-h"},
      {"--help="},
      {"--versio"},
      {""},
      {"/?"},
  };
  for (const auto& arguments : calls) {
    SCOPED_TRACE(arguments[0] + (arguments.size() > 1 ? " " + arguments[1] : ""));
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
