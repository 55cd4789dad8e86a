// Every example command of the README and of the manual pages, run as pasted through sh -c
// and bash -c, in order, from a directory that holds the sample drives as boot/ and data/
// (scripts/lay-out-sample), an archive recorded once on boot/, and the built programs both on
// PATH and as build/bin/, as in a clone. Each command must exit 0, write nothing to standard
// error, show no "exit N" other than "exit 0", and, when it runs vyr-mkarchive on a drive,
// rewrite that drive's catalogue. A command that cannot run as shown carries the words "not
// run by the tests" in its comment.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

#include "tests/docs/doc_examples.h"
#include "tests/support/test_support.h"

extern char** environ;

namespace vyr::doctest {
namespace {

using vyr::testing::ReadFile;
using vyr::testing::TempDir;

struct Outcome {
  int exitCode = -1;  // -1: it did not exit normally (or was ended after the time limit)
  std::string out;
  std::string err;
};

// Runs `argv` in `directory` with exactly `environment`, standard input from /dev/null, and
// ends it after two minutes.
Outcome RunProgram(const std::vector<std::string>& argv, const std::string& directory,
                   const std::vector<std::string>& environment) {
  int outPipe[2], errPipe[2];
  if (pipe2(outPipe, O_CLOEXEC) != 0 || pipe2(errPipe, O_CLOEXEC) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
  posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
  if (!directory.empty()) posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());
  std::vector<char*> args, env;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  for (const std::string& e : environment) env.push_back(const_cast<char*>(e.c_str()));
  env.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), env.data());
  posix_spawn_file_actions_destroy(&actions);
  close(outPipe[1]);
  close(errPipe[1]);
  Outcome outcome;
  if (spawned != 0) {
    close(outPipe[0]);
    close(errPipe[0]);
    outcome.err = "cannot start " + argv[0];
    return outcome;
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
  std::string* sinks[2] = {&outcome.out, &outcome.err};
  int open = 2;
  while (open > 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      outcome.err += "(ended after two minutes)";
      break;
    }
    if (poll(fds, 2, 1000) <= 0) continue;
    for (int k = 0; k < 2; ++k) {
      if (fds[k].fd < 0 || fds[k].revents == 0) continue;
      char buffer[4096];
      const ssize_t n = read(fds[k].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[k]->append(buffer, static_cast<std::size_t>(n));
      } else {
        close(fds[k].fd);
        fds[k].fd = -1;
        --open;
      }
    }
  }
  for (pollfd& p : fds) {
    if (p.fd >= 0) close(p.fd);
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
  }
  outcome.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return outcome;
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
  const Outcome laid = RunProgram({"scripts/lay-out-sample", "."}, dir, env);
  ASSERT_EQ(laid.exitCode, 0) << laid.err;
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
        const bool runsTool = c.text.find("vyr-mkarchive") != std::string::npos &&
                              c.text.find("--help") == std::string::npos &&
                              c.text.find("--version") == std::string::npos &&
                              std::regex_search(c.text, m, drive);
        const std::string root = runsTool ? dir / m[1].str() : "";
        const std::string before = runsTool ? CatalogueStamp(root) : "";

        const Outcome o = RunProgram({shell, "-c", c.text}, dir.path(), env);
        const std::string shown = "\n  exit status " + std::to_string(o.exitCode) +
                                  "\n  standard output: " + o.out + "\n  standard error: " + o.err +
                                  "\n(a command that cannot run as shown says \"" + kNotRunMarker +
                                  "\" in its comment)";
        EXPECT_EQ(o.exitCode, 0) << where << shown;
        EXPECT_EQ(o.err, "") << where << shown;
        for (std::sregex_iterator i(o.out.begin(), o.out.end(), shownExit), end; i != end; ++i) {
          EXPECT_EQ((*i)[2].str(), "0") << where << shown;
        }
        if (runsTool) {
          EXPECT_NE(CatalogueStamp(root), before) << where << " recorded nothing";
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
