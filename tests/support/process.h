// Running a program as a process with an explicit environment, for black-box tests.
#pragma once

#include <string>
#include <vector>

namespace vyr::testing {

struct ProcessResult {
  int exitCode = -1;  // -1 when it did not exit normally (or was ended at its time limit)
  std::string out;    // standard output (and standard error with `errorToOutput`)
  std::string err;
};

struct ProcessOptions {
  std::string directory;       // where it runs; empty: this process's working directory
  bool terminal = false;       // standard output is a pseudo-terminal
  bool errorToOutput = false;  // standard error goes into `out` too, in the order written
  bool searchPath = false;     // a program name without '/' is looked up on this process's PATH
  int timeLimitSeconds = 0;    // ended with SIGKILL after this long; 0: no limit
};

// Runs `program` with `arguments` (argv[1..]) and exactly `environment` ("NAME=value"),
// standard input from /dev/null, its standard output and error captured, and waits for it.
// Throws std::runtime_error when it cannot be started.
ProcessResult RunProcess(const std::string& program, const std::vector<std::string>& arguments,
                         const std::vector<std::string>& environment,
                         const ProcessOptions& options = {});

}  // namespace vyr::testing
