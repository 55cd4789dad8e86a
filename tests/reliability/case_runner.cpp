/*
 * Forks a child for each case, puts a recorder on the Linux host and a FaultHost on the recorder
 * there, and turns the child's wait status into a CaseOutcome. When a record is wanted, the child
 * sends its calls and events as tab-separated lines through a pipe once RunMkArchive has returned,
 * and the parent parses them before it waits. A child that ends inside the tool sends nothing,
 * which leaves the record empty.
 */
#include "tests/reliability/case_runner.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <sstream>

#include "driver/run.h"
#include "host/forwarding_host.h"

namespace vyr::reliability {
namespace {

// Exit codes of the child: the tool's code plus this base, so that a sanitizer's exit code (1
// for an error, 23 for a leak) is never taken for the tool's.
constexpr int kToolCodeBase = 40;
// A run that takes longer than this has hung (a real run here takes milliseconds).
constexpr unsigned kHangSeconds = 60;

// Sits below the fault host and notes what reaches the disk: blocks, writes, renames.
class EventRecorder : public ForwardingHost {
 public:
  using ForwardingHost::ForwardingHost;
  using Host::ShellNextChar;

  std::vector<RunRecord::Event> events;

  // Noted before the request goes down, so one that the real host refuses is in the list too; the
  // same holds for writes and renames.
  void* ShellAlloc(std::uint32_t size, std::uint32_t flags) override {
    events.push_back({'A', size, {}});
    return ForwardingHost::ShellAlloc(size, flags);
  }
  HostStatus HostWrite(FileHandle handle, const void* buffer, std::uint32_t length,
                       std::uint32_t* bytesWritten) override {
    events.push_back({'W', length, {}});
    return ForwardingHost::HostWrite(handle, buffer, length, bytesWritten);
  }
  HostStatus HostMove(const char* from, const char* to) override {
    events.push_back({'M', 0, from});
    return ForwardingHost::HostMove(from, to);
  }
};

void WriteAll(int fd, const std::string& text) {
  for (std::size_t at = 0; at < text.size();) {
    const ssize_t n = write(fd, text.data() + at, text.size() - at);
    if (n <= 0) return;
    at += static_cast<std::size_t>(n);
  }
}

// C lines have four fields, event lines and the closing N line three. A write of 512 bytes becomes
// W, 512 and an empty path, with the tab before that path still there.
std::string Serialize(const FaultHost& fault, const EventRecorder& recorder) {
  std::ostringstream out;
  for (const FaultHost::Call& call : fault.calls()) {
    out << "C\t" << OperationName(call.operation) << '\t' << (call.changesDisk ? 1 : 0) << '\t'
        << call.path << '\n';
  }
  for (const RunRecord::Event& event : recorder.events) {
    out << event.kind << '\t' << event.number << '\t' << event.path << '\n';
  }
  out << "N\t" << fault.allocCalls() << '\t' << fault.changeCalls() << '\n';
  return out.str();
}

RunRecord Parse(const std::string& text) {
  RunRecord record;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (std::size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1) {
      fields.push_back(line.substr(start, tab - start));
    }
    // The text after the last tab counts as a field even when empty; without it an event with no
    // path would have two fields and be dropped.
    fields.push_back(line.substr(start));
    const std::optional<Operation> operation =
        fields.size() == 4 ? OperationNamed(fields[1]) : std::nullopt;
    // An N line also has three fields and a one-letter tag, so it is tested before the events:
    // with 12 and 5 it sets allocCalls and changeCalls instead of adding an event.
    if (fields[0] == "C" && operation.has_value()) {
      record.calls.push_back({*operation, fields[3], fields[2] == "1"});
    } else if (fields[0] == "N" && fields.size() == 3) {
      record.allocCalls = std::stoull(fields[1]);
      record.changeCalls = std::stoull(fields[2]);
    } else if (fields.size() == 3 && fields[0].size() == 1) {
      record.events.push_back({fields[0][0], std::stoull(fields[1]), fields[2]});
    }
  }
  return record;
}

[[noreturn]] void RunChild(const FixtureDrive& drive, const FaultSetup& setup, int reportFd) {
  alarm(kHangSeconds);
  int code;
  {
    // std::exit does not destroy local objects, so this inner block ends the hosts before the exit
    // and its leak check.
    auto linux = testing::MakeHost(drive.environment());
    EventRecorder recorder(*linux);
    FaultHost fault(recorder);
    if (setup) setup(fault);
    code = RunMkArchive(fault);
    if (reportFd >= 0) {
      fault.ClearFaults();
      WriteAll(reportFd, Serialize(fault, recorder));
      close(reportFd);
    }
  }
  // exit(), not _exit(): under LeakSanitizer the leak check runs now and changes the code.
  std::exit(code == 0 || code == 1 ? kToolCodeBase + code : kToolCodeBase + 9);
}

}  // namespace

CaseOutcome RunCase(const FixtureDrive& drive, const FaultSetup& setup, RunRecord* record) {
  int fds[2] = {-1, -1};
  if (record != nullptr && pipe(fds) != 0) {
    ADD_FAILURE() << "pipe failed";
    return {};
  }
  // Text still in stdio buffers would be copied by fork and printed twice, since the child flushes
  // its copy in exit().
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    if (fds[0] >= 0) close(fds[0]);
    RunChild(drive, setup, fds[1]);
  }
  std::string report;
  if (record != nullptr) {
    // The read below meets end of file only when no write end is left open, this process's own
    // included. Reading comes before waitpid because a report larger than the pipe holds would
    // block the child while the parent waited for its end.
    close(fds[1]);
    char buffer[65536];
    for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) {
      report.append(buffer, static_cast<std::size_t>(n));
    }
    close(fds[0]);
    *record = Parse(report);
  }
  int status = 0;
  CaseOutcome outcome;
  if (pid < 0 || waitpid(pid, &status, 0) != pid) {
    outcome.how = "could not run the child";
    return outcome;
  }
  if (WIFSIGNALED(status)) {
    const int sig = WTERMSIG(status);
    outcome.how = sig == SIGALRM ? "hung (no end within the time limit)"
                                 : std::string("killed by signal ") + strsignal(sig);
    return outcome;
  }
  const int code = WEXITSTATUS(status);
  // Child code 41 gives toolCode 1, while a bare 1 from a sanitizer falls through to the last
  // branch and leaves toolCode at -1.
  if (code == kToolCodeBase || code == kToolCodeBase + 1) {
    outcome.toolCode = code - kToolCodeBase;
    outcome.how = "exit code " + std::to_string(outcome.toolCode);
  } else if (code == FaultHost::kCrashExitCode) {
    outcome.crashed = true;
    outcome.how = "ended at the chosen crash point";
  } else if (code == kToolCodeBase + 9) {
    outcome.how = "RunMkArchive gave an exit code other than 0 or 1";
  } else {
    outcome.how = "child ended with status " + std::to_string(code) +
                  " (a sanitizer report or a leak: see the log above)";
  }
  return outcome;
}

RunRecord RecordCleanRun(const FixtureDrive& drive) {
  RunRecord record;
  const CaseOutcome outcome = RunCase(drive, nullptr, &record);
  EXPECT_EQ(outcome.toolCode, 0) << "clean run on " << LayoutName(drive.layout()) << ": "
                                 << outcome.how;
  return record;
}

}  // namespace vyr::reliability
