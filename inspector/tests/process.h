// Running a program as a process with an explicit environment, for black-box tests.
#pragma once

#include <string>
#include <vector>

namespace vyr::inspector::testing {

struct ProcessResult {
  int exitCode = -1;  // -1 when it did not exit normally
  std::string out;
  std::string err;
};

// Runs `program` with `arguments` (argv[1..]) and exactly `environment` ("NAME=value"), its
// standard output and error captured. With `terminal`, standard output is a pseudo-terminal.
ProcessResult RunProcess(const std::string& program, const std::vector<std::string>& arguments,
                         const std::vector<std::string>& environment, bool terminal = false);

// Everything below a Linux directory as text: per entry its relative path, type, mode, last-
// write time (nanoseconds), extended attributes with their values, and a file's bytes. Two
// equal snapshots mean nothing below the directory changed.
std::string SnapshotTree(const std::string& root);

// True when `text` is one valid JSON document (RFC 8259), strings holding valid UTF-8.
bool IsValidJson(const std::string& text);

}  // namespace vyr::inspector::testing
