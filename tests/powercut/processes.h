// Starting programs from the power-cut harness: by name from PATH (and the system directories
// where root's tools live), with standard input from /dev/null and their output captured.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace vyr::powercut {

struct CommandResult {
  int exitCode = -1;   // -1 when the program did not exit normally
  std::string output;  // standard output and standard error together
};

// The full path of a program found in PATH, /usr/sbin or /sbin; empty when there is none.
std::string FindProgram(const std::string& name);

// Starts `argv` (argv[0] a path or a name looked up as FindProgram does) with `environment`
// ("NAME=value"; the test's own environment when empty is not wanted, pass it explicitly),
// standard output and standard error into `outputPath` (or /dev/null when empty). Returns the
// process id; throws when it cannot start.
pid_t Start(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
            const std::string& outputPath);

// Waits for `pid` and gives its exit code, -1 when it ended by a signal.
int WaitExit(pid_t pid);

// Runs a system command with the test's environment and gives its exit code and output.
CommandResult RunCommand(const std::vector<std::string>& argv);

// The test's own environment as "NAME=value" strings.
std::vector<std::string> OwnEnvironment();

}  // namespace vyr::powercut
