/*
 * Spawns a child whose output arrives through pipes or a pseudo-terminal, gathers it in one poll
 * loop and then reaps the child. Both streams are drained together, so a child that fills one pipe
 * does not hang while the parent waits on the other. The parent has to close its own write ends
 * after the spawn, or the end of the output would not show.
 */
#include "tests/support/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <stdexcept>

namespace vyr::testing {
namespace {

// Both ends close on exec: the child keeps only the copies made onto its 1 and 2.
struct Channel {
  int read = -1;
  int write = -1;
};

Channel OpenPipe() {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  return {ends[0], ends[1]};
}

Channel OpenTerminal() {
  const int primary = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (primary < 0 || grantpt(primary) != 0 || unlockpt(primary) != 0)
    throw std::runtime_error("no pseudo-terminal");
  const int secondary = open(ptsname(primary), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (secondary < 0) throw std::runtime_error("no pseudo-terminal");
  return {primary, secondary};
}

// The pointers lead into `strings`, which must outlive the result and stay unchanged until the
// spawn is done.
std::vector<char*> NullTerminated(const std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  for (const std::string& s : strings) pointers.push_back(const_cast<char*>(s.c_str()));
  pointers.push_back(nullptr);
  return pointers;
}

}  // namespace

ProcessResult RunProcess(const std::string& program, const std::vector<std::string>& arguments,
                         const std::vector<std::string>& environment,
                         const ProcessOptions& options) {
  const Channel out = options.terminal ? OpenTerminal() : OpenPipe();
  // With errorToOutput both ends stay -1, which the closes and the loop below take as no channel.
  const Channel err = options.errorToOutput ? Channel{} : OpenPipe();

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out.write, STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, options.errorToOutput ? out.write : err.write,
                                   STDERR_FILENO);
  if (!options.directory.empty())
    posix_spawn_file_actions_addchdir_np(&actions, options.directory.c_str());

  std::vector<std::string> argvStrings{program};
  argvStrings.insert(argvStrings.end(), arguments.begin(), arguments.end());
  const std::vector<char*> argv = NullTerminated(argvStrings);
  const std::vector<char*> envp = NullTerminated(environment);
  pid_t pid = 0;
  const int spawned =
      options.searchPath
          ? posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data())
          : posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  close(out.write);
  if (err.write >= 0) close(err.write);
  if (spawned != 0) {
    close(out.read);
    if (err.read >= 0) close(err.read);
    throw std::runtime_error("cannot start " + program);
  }

  ProcessResult result;
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::seconds(options.timeLimitSeconds);
  // poll skips an entry whose descriptor is negative, so an absent or finished channel can keep
  // its place and the indexes still match `sinks`.
  pollfd fds[2] = {{out.read, POLLIN, 0}, {err.read, POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  int open = err.read >= 0 ? 2 : 1;
  bool ended = false;
  while (open > 0) {
    if (options.timeLimitSeconds > 0 && std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      ended = true;
      break;
    }
    // With a limit, poll returns after a second at the latest so that the deadline is looked at
    // again; a silent child may thus run about a second over. Without one it sleeps until
    // something happens.
    const int ready = poll(fds, 2, options.timeLimitSeconds > 0 ? 1000 : -1);
    if (ready < 0 && errno != EINTR) break;
    if (ready <= 0) continue;
    for (int i = 0; i < 2; ++i) {
      // Any event leads to a read, not just POLLIN: a hang-up is reported without being asked for,
      // and the read then tells remaining data from the end.
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[4096];
      const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<std::size_t>(n));
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else {  // end of file, or EIO from a terminal whose other side closed
        close(fds[i].fd);
        fds[i].fd = -1;
        --open;
      }
    }
  }
  for (pollfd& p : fds) {
    if (p.fd >= 0) close(p.fd);
  }
  int status = 0;
  // Runs after a kill too, so that no zombie is left; a signal that interrupts the wait only
  // repeats it.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // `ended` takes precedence: a child that exited just before the kill still gives -1.
  result.exitCode = WIFEXITED(status) && !ended ? WEXITSTATUS(status) : -1;
  if (ended) result.err += "(ended after " + std::to_string(options.timeLimitSeconds) + " seconds)";
  return result;
}

}  // namespace vyr::testing
