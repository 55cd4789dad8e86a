/*
 * Ends a run in a child process and reports how it went: RunInChild takes the change count from a
 * pipe and the rest from the wait status, while RunKilledAtCall counts the calls in strace's log
 * before deleting it.
 */
#include "tests/reliability/ended_runs.h"

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "host/fault_host.h"
#include "tests/support/process.h"
#include "tests/support/test_support.h"

namespace vyr::testing {

std::string RunInChild(const std::function<int(std::uint64_t* changes)>& run,
                       std::uint64_t* changes) {
  int channel[2];
  if (pipe(channel) != 0) return "no pipe";
  const pid_t child = fork();
  if (child == 0) {
    close(channel[0]);
    std::uint64_t made = 0;
    // A run that ends at its crash point does not return from this call, so nothing is written,
    // the parent's read meets end of file and *changes keeps its old value.
    const int code = run(&made);
    if (write(channel[1], &made, sizeof made) != sizeof made) _exit(99);
    _exit(code);
  }
  close(channel[1]);
  std::uint64_t made = 0;
  const bool told = read(channel[0], &made, sizeof made) == sizeof made;
  close(channel[0]);
  int status = 0;
  waitpid(child, &status, 0);
  if (WIFEXITED(status) && WEXITSTATUS(status) == FaultHost::kCrashExitCode) return "crashed";
  if (told && changes != nullptr) *changes = made;
  return WIFEXITED(status) ? "exit " + std::to_string(WEXITSTATUS(status))
                           : "signal " + std::to_string(WTERMSIG(status));
}

int RunKilledAtCall(const std::vector<std::string>& command, std::vector<std::string> env,
                    const std::string& call, unsigned nth, const std::string& log,
                    unsigned* count) {
  std::vector<std::string> args = {"-f", "-qq", "-o", log, "-e", "trace=" + call};
  if (nth != 0)
    args.insert(args.end(), {"-e", "inject=" + call + ":signal=KILL:when=" + std::to_string(nth)});
  args.insert(args.end(), command.begin(), command.end());
  std::erase_if(env, [](const std::string& e) { return e.starts_with("VYR_COPY_THREADS="); });
  env.push_back("VYR_COPY_THREADS=1");
  // The leak check of a sanitizer build cannot run under strace.
  env.push_back("ASAN_OPTIONS=detect_leaks=0");
  const ProcessResult r = RunProcess(kStrace, args, env);
  if (count != nullptr) {
    *count = 0;
    const std::string text = ReadFile(log).value_or("");
    // The space before the name is the one after the process id in the log, and it keeps longer
    // names out: a search for write finds " write(" but not " pwrite(".
    for (std::size_t at = 0; (at = text.find(" " + call + "(", at)) != std::string::npos; ++at)
      ++*count;
  }
  std::filesystem::remove(log);
  return r.exitCode;
}

}  // namespace vyr::testing
