// Every example command of the README and of the manual pages, run as pasted through sh -c
// and bash -c, in order, from a directory that holds the sample drives as boot/ and data/
// (scripts/lay-out-sample), with a desktop entry the archive cannot hold (a symbolic link, as
// real desktops have), an archive recorded once on boot/, the built programs both on PATH and
// as build/bin/, as in a clone, and as build-package/ the release build that the test
// build_without_tests made (so scripts/package there finds it built and only packages). Each
// command must exit 0, write nothing to standard error, show no "exit N" other than "exit 0",
// not reach the `|| echo "..."` that says it failed, and, when it runs vyr-mkarchive on a drive,
// rewrite that drive's catalogue (leave it as it was, for a dry run). A command that cannot run
// as shown carries the words "not run by the tests" in its comment.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/docs/doc_examples.h"
#include "tests/support/process.h"
#include "tests/support/test_support.h"

namespace vyr::doctest {
namespace {

using vyr::testing::ProcessResult;
using vyr::testing::ReadFile;
using vyr::testing::TempDir;

// Runs `argv` (its first word looked up on PATH) in `directory` with exactly `environment`,
// standard input from /dev/null, and ends it after two minutes.
ProcessResult RunProgram(const std::vector<std::string>& argv, const std::string& directory,
                         const std::vector<std::string>& environment) {
  vyr::testing::ProcessOptions options;
  options.directory = directory;
  options.searchPath = true;
  options.timeLimitSeconds = 120;
  try {
    return vyr::testing::RunProcess(argv[0], {argv.begin() + 1, argv.end()}, environment, options);
  } catch (const std::runtime_error& e) {
    ProcessResult notStarted;
    notStarted.err = e.what();
    return notStarted;
  }
}

bool ShParses(const std::string& text) {
  return RunProgram({"sh", "-n", "-c", text}, "", {"PATH=/usr/bin:/bin"}).exitCode == 0;
}

// The environment of the commands: PATH with the built programs first, a home of their own,
// the sanitizers' settings; no VYR_ variable of the test's own environment.
std::vector<std::string> CommandEnvironment(const std::string& home) {
  const char* path = std::getenv("PATH");
  std::vector<std::string> env = {
      std::string("PATH=") + VYR_BIN_DIR + ":" + (path != nullptr ? path : "/usr/bin:/bin"),
      "HOME=" + home, "LC_ALL=C.UTF-8"};
  for (const char* keep : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS", "TMPDIR"}) {
    if (const char* value = std::getenv(keep)) env.push_back(std::string(keep) + "=" + value);
  }
  return env;
}

struct Document {
  std::string file;  // relative to the source tree
  DocCommands commands;
};

std::vector<Document> Documents() {
  std::vector<Document> documents;
  const std::string source = VYR_SOURCE_DIR;
  documents.push_back(
      {"README.md", CommandsOfMarkdown(ReadFile(source + "/README.md").value_or(""), ShParses)});
  std::vector<std::string> pages;
  if (DIR* dir = opendir((source + "/docs").c_str())) {
    while (const dirent* e = readdir(dir)) {
      const std::string name = e->d_name;
      if (name.size() > 2 && name.ends_with(".1")) pages.push_back(name);
    }
    closedir(dir);
  }
  std::sort(pages.begin(), pages.end());
  for (const std::string& page : pages) {
    documents.push_back(
        {"docs/" + page,
         CommandsOfManPage(ReadFile(source + "/docs/" + page).value_or(""), ShParses)});
  }
  return documents;
}

// Inode and modification time of a drive's catalogue: a rewrite changes them.
std::string CatalogueStamp(const std::string& root) {
  struct stat st {};
  if (stat((root + "/VYR/ARCHIVES/ARCHIVES.$$$").c_str(), &st) != 0) return "none";
  return std::to_string(st.st_ino) + "@" + std::to_string(st.st_mtim.tv_sec) + "." +
         std::to_string(st.st_mtim.tv_nsec);
}

// The working directory of one document's commands, laid out as the header says.
void PrepareWorkingDirectory(const std::string& dir, const std::vector<std::string>& env) {
  const std::string source = VYR_SOURCE_DIR;
  ASSERT_EQ(symlink((source + "/scripts").c_str(), (dir + "/scripts").c_str()), 0);
  ASSERT_EQ(symlink((source + "/examples").c_str(), (dir + "/examples").c_str()), 0);
  ASSERT_EQ(mkdir((dir + "/build").c_str(), 0755), 0);
  ASSERT_EQ(symlink(VYR_BIN_DIR, (dir + "/build/bin").c_str()), 0);
  // Made when missing, as when this test runs without the one that builds it: scripts/package
  // then builds it whole.
  std::filesystem::create_directories(VYR_RELEASE_BUILD_DIR);
  ASSERT_EQ(symlink(VYR_RELEASE_BUILD_DIR, (dir + "/build-package").c_str()), 0);
  const ProcessResult laid = RunProgram({"scripts/lay-out-sample", "."}, dir, env);
  ASSERT_EQ(laid.exitCode, 0) << laid.err;
  ASSERT_EQ(symlink("SHOPPING.TXT", (dir + "/boot/Desktop/notes.lnk").c_str()), 0);
  std::vector<std::string> runEnv = env;
  runEnv.push_back("VYR_DRIVE_C=boot");
  runEnv.push_back("VYR_DESKTOP=C:\\Desktop");
  ASSERT_EQ(RunProgram({VYR_BIN_DIR "/vyr-mkarchive"}, dir, runEnv).exitCode, 0);
}

TEST(DocCommandsTest, TheDocumentsShowCommandsThatCanBeRead) {
  for (const Document& d : Documents()) {
    for (const std::string& error : d.commands.errors) ADD_FAILURE() << d.file << ":" << error;
  }
}

TEST(DocCommandsTest, EveryCommandShownRunsAsPastedInShAndBash) {
  const std::vector<Document> documents = Documents();
  ASSERT_GE(documents.size(), 3u) << "the README and both manual pages";
  EXPECT_GE(documents[0].commands.commands.size(), 6u) << "the README's commands were not found";
  const bool haveJq =
      RunProgram({"sh", "-c", "command -v jq"}, "", CommandEnvironment("/")).exitCode == 0;
  std::vector<std::string> skipped;
  const std::regex shownExit("(^|\n)exit ([0-9]+)");
  const std::regex failureEcho("\\|\\|\\s*echo\\s+\"([^\"]+)\"");
  const std::regex drive("VYR_DRIVE_C=([^ ]+)");
  for (const char* shell : {"sh", "bash"}) {
    for (const Document& d : documents) {
      TempDir dir;
      TempDir home;
      const std::vector<std::string> env = CommandEnvironment(home.path());
      PrepareWorkingDirectory(dir.path(), env);
      if (::testing::Test::HasFatalFailure()) return;
      for (const DocCommand& c : d.commands.commands) {
        const std::string where =
            std::string(shell) + ": " + d.file + ":" + std::to_string(c.line) + ": " + c.text;
        if (!c.run) continue;
        if (!haveJq && c.text.find("jq ") != std::string::npos) {
          skipped.push_back(where);
          continue;
        }
        std::smatch m;
        const bool onDrive = c.text.find("vyr-mkarchive") != std::string::npos &&
                             c.text.find("--help") == std::string::npos &&
                             c.text.find("--version") == std::string::npos &&
                             std::regex_search(c.text, m, drive);
        // A dry run changes nothing; any other run rewrites the catalogue.
        const bool dryRun = onDrive && c.text.find("--dry-run") != std::string::npos;
        const bool runsTool = onDrive && !dryRun;
        const std::string root = onDrive ? dir / m[1].str() : "";
        const std::string before = onDrive ? CatalogueStamp(root) : "";

        const ProcessResult o = RunProgram({shell, "-c", c.text}, dir.path(), env);
        const std::string shown = "\n  exit status " + std::to_string(o.exitCode) +
                                  "\n  standard output: " + o.out + "\n  standard error: " + o.err +
                                  "\n(a command that cannot run as shown says \"" + kNotRunMarker +
                                  "\" in its comment)";
        EXPECT_EQ(o.exitCode, 0) << where << shown;
        EXPECT_EQ(o.err, "") << where << shown;
        for (std::sregex_iterator i(o.out.begin(), o.out.end(), shownExit), end; i != end; ++i) {
          EXPECT_EQ((*i)[2].str(), "0") << where << shown;
        }
        for (std::sregex_iterator i(c.text.begin(), c.text.end(), failureEcho), end; i != end;
             ++i) {
          EXPECT_EQ(o.out.find((*i)[1].str()), std::string::npos) << where << shown;
        }
        if (runsTool) {
          EXPECT_NE(CatalogueStamp(root), before) << where << " recorded nothing";
        }
        if (dryRun) {
          EXPECT_EQ(CatalogueStamp(root), before) << where << " changed the catalogue";
        }
      }
    }
  }
  if (!skipped.empty()) {
    std::string list;
    for (const std::string& s : skipped) list += "\n  " + s;
    GTEST_SKIP() << "jq is not installed; these commands were not run:" << list;
  }
}

}  // namespace
}  // namespace vyr::doctest
