// vyr-mkarchive run under strace: once traced whole, to learn its system calls, or held right
// before its n-th call of one name (strace's delay injection) while the disk is copied.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace vyr::powercut {

// One system call of a traced run, from strace's log.
struct TracedCall {
  std::string name;       // as strace names it; "syscall_0x..." for one it does not know
  std::string arguments;  // the text between the parentheses
};

// Parses strace's log of a run traced with -f: the calls in order. Throws when the run had
// more than one thread or process, or a line cannot be read.
std::vector<TracedCall> ParseStraceLog(const std::string& log);

struct TracedRunResult {
  int exitCode = -1;
  std::vector<TracedCall> calls;
};

// Runs `tool` with exactly `environment` under strace, started as HeldRun starts it, and gives
// its calls. `logPath` keeps the log.
TracedRunResult TraceRun(const std::string& tool, const std::vector<std::string>& environment,
                         const std::string& logPath);

// A run of `tool` held by strace right before the `occurrence`-th call (from 1) named `call`,
// whose first argument reads `firstArgument`. The tool is started stopped and strace attaches
// to it (-p) before it execs, so that every call of the program is traced; strace delays that
// call by an hour. Release() ends strace by its process id, which detaches it and lets the tool
// go on: the call then runs. The destructor releases the tool and waits for it.
class HeldRun {
 public:
  HeldRun(const std::string& tool, const std::vector<std::string>& environment,
          const std::string& call, unsigned occurrence, const std::string& firstArgument,
          const std::string& logPath);
  ~HeldRun();
  HeldRun(const HeldRun&) = delete;
  HeldRun& operator=(const HeldRun&) = delete;

  // Waits until the tool is held: strace has printed the entry of that call and not its end,
  // and the tool is in a tracing stop. False when the tool ended first (the call never came).
  // Throws when neither happens within a minute.
  bool WaitHeld();
  // Lets the tool go on.
  void Release();
  // Releases the tool and waits for its exit code (-1 when it ended by a signal).
  int Finish();

 private:
  // Starts the tool stopped and strace on it with `straceOptions`.
  void Launch(const std::string& tool, const std::vector<std::string>& environment,
              const std::vector<std::string>& straceOptions);
  friend TracedRunResult TraceRun(const std::string&, const std::vector<std::string>&,
                                  const std::string&);
  HeldRun() = default;

  std::string call_;
  unsigned occurrence_ = 0;
  std::string firstArgument_;
  std::string logPath_;
  pid_t tool_ = -1;    // strace -D puts the tool in the process it was started as
  pid_t tracer_ = -1;  // strace itself, a grandchild, reparented to the test
  bool exited_ = false;
  int exitCode_ = -1;
};

}  // namespace vyr::powercut
