#include "tests/powercut/traced_run.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "tests/powercut/processes.h"
#include "tests/support/test_support.h"

namespace vyr::powercut {
namespace {

using Clock = std::chrono::steady_clock;

// A line of the log split into its process id and the rest.
bool SplitPid(const std::string& line, std::string* pid, std::string* rest) {
  const std::size_t space = line.find(' ');
  if (space == std::string::npos || space == 0) return false;
  for (std::size_t i = 0; i < space; ++i) {
    if (line[i] < '0' || line[i] > '9') return false;
  }
  // strace pads short process ids to a column.
  const std::size_t text = line.find_first_not_of(' ', space);
  *pid = line.substr(0, space);
  *rest = text == std::string::npos ? "" : line.substr(text);
  return true;
}

// The name of the call a line (without its pid) begins with, or empty for a signal or exit line.
std::string CallName(const std::string& rest) {
  const std::size_t open = rest.find('(');
  if (open == std::string::npos || open == 0) return "";
  for (std::size_t i = 0; i < open; ++i) {
    const char c = rest[i];
    if (!(c == '_' || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return "";
  }
  return rest.substr(0, open);
}

// The first argument in the text after a call's opening parenthesis.
std::string FirstArgument(const std::string& arguments) {
  const std::size_t end = arguments.find_first_of(",)");
  return arguments.substr(0, end);
}

std::string ProcField(pid_t pid, const std::string& file, const std::string& key) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/" + file);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(key, 0) == 0) {
      const std::size_t at = line.find_first_not_of(" \t", key.size());
      return at == std::string::npos ? "" : line.substr(at);
    }
  }
  return "";
}

// The state letter of /proc/PID/stat ('t' in a tracing stop).
char ProcState(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::size_t close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() ? stat[close + 2] : '?';
}

}  // namespace

std::vector<TracedCall> ParseStraceLog(const std::string& log) {
  std::vector<TracedCall> calls;
  std::istringstream lines(log);
  std::string line;
  std::string firstPid;
  while (std::getline(lines, line)) {
    std::string pid;
    std::string rest;
    if (!SplitPid(line, &pid, &rest)) throw std::runtime_error("unreadable strace line: " + line);
    const std::string name = CallName(rest);
    if (name.empty()) continue;  // signals, exit
    if (firstPid.empty()) firstPid = pid;
    if (pid != firstPid || rest.find("<unfinished") != std::string::npos) {
      throw std::runtime_error("the tool ran more than one thread or process; cut points " +
                               std::string("are numbered per thread: ") + line);
    }
    // strace pads the result to a column: "name(arguments)    = result".
    const std::size_t equals = rest.rfind(" = ");
    const std::size_t close = equals == std::string::npos ? equals : rest.rfind(')', equals);
    const std::size_t start = name.size() + 1;
    if (close == std::string::npos || close < start) {
      throw std::runtime_error("unreadable strace line: " + line);
    }
    calls.push_back({name, rest.substr(start, close - start)});
  }
  return calls;
}

void HeldRun::Launch(const std::string& tool, const std::vector<std::string>& environment,
                     const std::vector<std::string>& straceOptions) {
  // Everything the child needs is made before the fork: it only stops itself and execs.
  std::vector<std::string> args = {tool};
  std::vector<char*> argp = {args[0].data(), nullptr};
  std::vector<std::string> env = environment;
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  tool_ = fork();
  if (tool_ < 0) throw std::runtime_error("fork failed");
  if (tool_ == 0) {
    // Descriptors that other threads of the test hold open (on other mounts) stay out.
    close_range(3, ~0U, 0);
    raise(SIGSTOP);
    execve(argp[0], argp.data(), envp.data());
    _exit(127);
  }
  int status = 0;
  while (waitpid(tool_, &status, WUNTRACED) < 0 && errno == EINTR) {
  }
  if (!WIFSTOPPED(status)) throw std::runtime_error("the tool did not stop before its exec");

  std::vector<std::string> strace = {"strace", "-f", "-qq", "-o", logPath_};
  strace.insert(strace.end(), straceOptions.begin(), straceOptions.end());
  strace.push_back("-p");
  strace.push_back(std::to_string(tool_));
  tracer_ = Start(strace, OwnEnvironment(), logPath_ + ".stderr");
  const auto deadline = Clock::now() + std::chrono::seconds(30);
  while (ProcField(tool_, "status", "TracerPid:") != std::to_string(tracer_)) {
    if (Clock::now() > deadline) throw std::runtime_error("strace did not attach");
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  kill(tool_, SIGCONT);
}

TracedRunResult TraceRun(const std::string& tool, const std::vector<std::string>& environment,
                         const std::string& logPath) {
  HeldRun run;
  run.logPath_ = logPath;
  run.Launch(tool, environment, {});
  TracedRunResult result;
  result.exitCode = run.Finish();
  result.calls = ParseStraceLog(testing::ReadFile(logPath).value_or(""));
  return result;
}

HeldRun::HeldRun(const std::string& tool, const std::vector<std::string>& environment,
                 const std::string& call, unsigned occurrence, const std::string& firstArgument,
                 const std::string& logPath)
    : call_(call), occurrence_(occurrence), firstArgument_(firstArgument), logPath_(logPath) {
  Launch(tool, environment,
         {"-e", "trace=" + call, "-e",
          "inject=" + call + ":delay_enter=3600s:when=" + std::to_string(occurrence)});
}

HeldRun::~HeldRun() {
  try {
    Finish();
  } catch (...) {
  }
}

bool HeldRun::WaitHeld() {
  const auto deadline = Clock::now() + std::chrono::seconds(60);
  std::string lastPartial;
  for (;;) {
    // Lines of the call: all ended but the held one, whose entry strace has printed.
    const std::string log = testing::ReadFile(logPath_).value_or("");
    unsigned complete = 0;
    std::string partial;
    std::size_t at = 0;
    while (at < log.size()) {
      const std::size_t end = log.find('\n', at);
      const std::string line = log.substr(at, end == std::string::npos ? end : end - at);
      std::string pid;
      std::string rest;
      if (SplitPid(line, &pid, &rest) && CallName(rest) == call_) {
        if (end == std::string::npos) {
          partial = rest;
        } else {
          ++complete;
        }
      }
      if (end == std::string::npos) break;
      at = end + 1;
    }
    // strace prints the entry of the held call, without its closing parenthesis, before it
    // delays the call; the same text seen twice is the whole entry.
    if (complete + 1 == occurrence_ && !partial.empty() && ProcState(tool_) == 't') {
      if (partial == lastPartial) {
        const std::string held = FirstArgument(partial.substr(call_.size() + 1));
        if (held != FirstArgument(firstArgument_)) {
          throw std::runtime_error("held at " + partial + " where the traced run had " + call_ +
                                   "(" + firstArgument_ + "): the run took another path");
        }
        return true;
      }
      lastPartial = partial;
    }
    if (complete >= occurrence_) {
      throw std::runtime_error("strace passed the " + std::to_string(occurrence_) + ". " + call_ +
                               " without holding it");
    }
    int status = 0;
    const pid_t done = waitpid(tool_, &status, WNOHANG);
    if (done == tool_) {
      exited_ = true;
      exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      return false;
    }
    if (Clock::now() > deadline) {
      const std::size_t last = log.rfind('\n', log.size() >= 2 ? log.size() - 2 : 0);
      throw std::runtime_error("the tool was never held at " + call_ + " (state " +
                               ProcState(tool_) + ", " + std::to_string(complete) +
                               " calls seen; strace's last line: " +
                               log.substr(last == std::string::npos ? 0 : last + 1) + ")");
    }
    std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
}

void HeldRun::Release() {
  if (tracer_ > 0) {
    kill(tracer_, SIGKILL);
    WaitExit(tracer_);
    tracer_ = -1;
  }
}

int HeldRun::Finish() {
  if (!exited_ && tool_ > 0) {
    // A traced run ends by itself, strace with it; a held one is released first. A tool that
    // does not end within two minutes (or never got going) is killed.
    if (!call_.empty()) Release();
    const auto deadline = Clock::now() + std::chrono::seconds(120);
    int status = 0;
    pid_t done = 0;
    while ((done = waitpid(tool_, &status, WNOHANG)) == 0 && Clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (done == 0) {
      Release();
      kill(tool_, SIGKILL);
      WaitExit(tool_);
      status = 0;
      done = -1;
    }
    exitCode_ = done == tool_ && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    exited_ = true;
  }
  if (tracer_ > 0) {
    WaitExit(tracer_);
    tracer_ = -1;
  }
  return exitCode_;
}

}  // namespace vyr::powercut
