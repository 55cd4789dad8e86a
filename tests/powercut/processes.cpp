/*
 * Spawns child programs and turns the way they end into an exit code. RunCommand shows the whole
 * path: Start resolves argv[0] through FindProgram and spawns it, WaitExit reaps it, and the
 * captured file is read only after that, when the output is complete. A caller that uses Start
 * directly must wait for the pid itself, or the ended child stays a zombie.
 */
#include "tests/powercut/processes.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <stdexcept>

#include "tests/support/test_support.h"

extern char** environ;

namespace vyr::powercut {

std::string FindProgram(const std::string& name) {
  if (name.find('/') != std::string::npos) return access(name.c_str(), X_OK) == 0 ? name : "";
  const char* path = std::getenv("PATH");
  // With PATH unset the list begins with a colon; the empty first entry is skipped below, so the
  // search starts at /usr/sbin.
  std::string dirs = std::string(path != nullptr ? path : "") + ":/usr/sbin:/sbin:/usr/bin:/bin";
  // The last entry ends at dirs.size(), which moves `at` one past it and ends the loop.
  for (std::size_t at = 0; at <= dirs.size();) {
    std::size_t end = dirs.find(':', at);
    if (end == std::string::npos) end = dirs.size();
    const std::string dir = dirs.substr(at, end - at);
    at = end + 1;
    if (dir.empty()) continue;
    const std::string candidate = dir + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return "";
}

pid_t Start(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
            const std::string& outputPath) {
  const std::string program = FindProgram(argv.at(0));
  if (program.empty()) throw std::runtime_error("no program " + argv.at(0));
  // posix_spawn takes pointers to non-const char, so they point into local copies, which must not
  // change before the spawn.
  std::vector<std::string> args = argv;
  std::vector<char*> argp;
  for (std::string& a : args) argp.push_back(a.data());
  argp.push_back(nullptr);
  std::vector<std::string> env = environment;
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1,
                                   outputPath.empty() ? "/dev/null" : outputPath.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // The actions run in the order added: descriptor 1 must be open before 2 becomes its duplicate.
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  // Descriptors that other threads of the test hold open (on other mounts) stay out.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  pid_t pid = 0;
  const int failed =
      posix_spawn(&pid, program.c_str(), &actions, nullptr, argp.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (failed != 0) throw std::runtime_error("cannot start " + program);
  return pid;
}

int WaitExit(pid_t pid) {
  int status = 0;
  // A signal handler can interrupt the wait, which is then repeated; another failure, such as no
  // such child, gives -1.
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

CommandResult RunCommand(const std::vector<std::string>& argv) {
  testing::TempDir capture;
  const std::string outputPath = capture / "output";
  CommandResult result;
  result.exitCode = WaitExit(Start(argv, OwnEnvironment(), outputPath));
  result.output = testing::ReadFile(outputPath).value_or("");
  return result;
}

std::vector<std::string> OwnEnvironment() {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
  return env;
}

}  // namespace vyr::powercut
