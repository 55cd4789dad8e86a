// Every example command of the README and of the manual pages, run as pasted through sh and
// bash, in order, one document's commands in one shell (so that what one sets, `export` or
// `cd`, holds for the next, as in a terminal), from a directory that holds the sample drives
// as boot/ and data/ (scripts/lay-out-sample), with a desktop entry the archive cannot hold (a
// symbolic link, as real desktops have), an archive recorded once on boot/, the built programs
// as build/bin/, as in a clone, and as build-package/ the release build that the test
// build_without_tests made (so scripts/package there finds it built and only packages). The
// README's commands find the programs by name only once they have put them on PATH
// themselves; the manual pages' commands, which assume the programs installed, have them on
// PATH. Each command must exit 0, write nothing to standard error, show no "exit N" other
// than "exit 0", not reach the `|| echo "..."` that says it failed, and, when it runs
// vyr-mkarchive on a drive, rewrite that drive's catalogue (leave it as it was, for a dry
// run). A command that cannot run as shown carries the words "not run by the tests" in its
// comment.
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
// standard input from /dev/null, and ends it after `seconds`.
ProcessResult RunProgram(const std::vector<std::string>& argv, const std::string& directory,
                         const std::vector<std::string>& environment, int seconds = 120) {
  vyr::testing::ProcessOptions options;
  options.directory = directory;
  options.searchPath = true;
  options.timeLimitSeconds = seconds;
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

// The environment of the commands: PATH (with the built programs first when `programsOnPath`),
// a home of their own, the sanitizers' settings; no VYR_ variable of the test's own environment.
std::vector<std::string> CommandEnvironment(const std::string& home, bool programsOnPath) {
  const char* path = std::getenv("PATH");
  std::vector<std::string> env = {std::string("PATH=") + (programsOnPath ? VYR_BIN_DIR ":" : "") +
                                      (path != nullptr ? path : "/usr/bin:/bin"),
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

// The shell command that writes the inode and modification time of a drive's catalogue (a
// rewrite changes them), or "none", to `file`.
std::string CatalogueStampCommand(const std::string& root, const std::string& file) {
  return "stat -c '%i@%y' '" + root + "/VYR/ARCHIVES/ARCHIVES.$$$' >'" + file +
         "' 2>/dev/null || echo none >'" + file + "'\n";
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

// One command of a document as the session script runs it, and where its results go.
struct Step {
  std::string where;       // shell, file, line and text, for the messages
  const DocCommand* command;
  std::string root;        // the drive vyr-mkarchive runs on; empty when it runs on none
  bool dryRun = false;
};

TEST(DocCommandsTest, EveryCommandShownRunsAsPastedInShAndBashInOneSession) {
  const std::vector<Document> documents = Documents();
  ASSERT_GE(documents.size(), 3u) << "the README and both manual pages";
  EXPECT_GE(documents[0].commands.commands.size(), 6u) << "the README's commands were not found";
  const bool haveJq =
      RunProgram({"sh", "-c", "command -v jq"}, "", CommandEnvironment("/", true)).exitCode == 0;
  std::vector<std::string> skipped;
  const std::regex shownExit("(^|\n)exit ([0-9]+)");
  const std::regex failureEcho("\\|\\|\\s*echo\\s+\"([^\"]+)\"");
  const std::regex drive("VYR_DRIVE_C=([^ ]+)");
  for (const char* shell : {"sh", "bash"}) {
    for (const Document& d : documents) {
      TempDir dir;
      TempDir home;
      TempDir results;
      // The README says how to put the programs on PATH; the manual pages take them installed.
      const std::vector<std::string> env = CommandEnvironment(home.path(), d.file != "README.md");
      PrepareWorkingDirectory(dir.path(), CommandEnvironment(home.path(), true));
      if (::testing::Test::HasFatalFailure()) return;

      // The session: each command in braces (so that it runs in the shell itself), its
      // outputs and exit status kept apart, the catalogue's stamp taken around a run.
      std::vector<Step> steps;
      std::string session;
      for (const DocCommand& c : d.commands.commands) {
        Step step{std::string(shell) + ": " + d.file + ":" + std::to_string(c.line) + ": " + c.text,
                  &c, "", false};
        if (!c.run) continue;
        if (!haveJq && c.text.find("jq ") != std::string::npos) {
          skipped.push_back(step.where);
          continue;
        }
        std::smatch m;
        if (c.text.find("vyr-mkarchive") != std::string::npos &&
            c.text.find("--help") == std::string::npos &&
            c.text.find("--version") == std::string::npos && std::regex_search(c.text, m, drive)) {
          step.root = dir / m[1].str();
          step.dryRun = c.text.find("--dry-run") != std::string::npos;
        }
        const std::string n = results / std::to_string(steps.size());
        if (!step.root.empty()) session += CatalogueStampCommand(step.root, n + ".before");
        session += "{\n" + c.text + "\n} <'/dev/null' >'" + n + ".out' 2>'" + n + ".err'\n";
        session += "echo $? >'" + n + ".status'\n";
        if (!step.root.empty()) session += CatalogueStampCommand(step.root, n + ".after");
        steps.push_back(step);
      }
      const ProcessResult o = RunProgram({shell, "-c", session}, dir.path(), env, 900);
      EXPECT_EQ(o.exitCode, 0) << shell << ": " << d.file << ": the session\n" << o.err;

      for (std::size_t i = 0; i < steps.size(); ++i) {
        const Step& step = steps[i];
        const std::string n = results / std::to_string(i);
        const std::string status = ReadFile(n + ".status").value_or("(did not run)\n");
        const std::string out = ReadFile(n + ".out").value_or("");
        const std::string err = ReadFile(n + ".err").value_or("");
        const std::string shown = "\n  exit status " + status + "  standard output: " + out +
                                  "\n  standard error: " + err +
                                  "\n(a command that cannot run as shown says \"" + kNotRunMarker +
                                  "\" in its comment)";
        EXPECT_EQ(status, "0\n") << step.where << shown;
        EXPECT_EQ(err, "") << step.where << shown;
        for (std::sregex_iterator j(out.begin(), out.end(), shownExit), end; j != end; ++j) {
          EXPECT_EQ((*j)[2].str(), "0") << step.where << shown;
        }
        const std::string& text = step.command->text;
        for (std::sregex_iterator j(text.begin(), text.end(), failureEcho), end; j != end; ++j) {
          EXPECT_EQ(out.find((*j)[1].str()), std::string::npos) << step.where << shown;
        }
        if (step.root.empty()) continue;
        const std::string before = ReadFile(n + ".before").value_or("?");
        const std::string after = ReadFile(n + ".after").value_or("?");
        if (step.dryRun) {
          EXPECT_EQ(after, before) << step.where << " changed the catalogue";
        } else {
          EXPECT_NE(after, before) << step.where << " recorded nothing";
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
