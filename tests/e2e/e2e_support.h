// Running the built vyr-mkarchive as a separate process on temporary drives, and reading what
// it left there straight from Linux.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace vyr::e2e {

struct ToolRun {
  int exitCode = -1;   // the process's exit code; -1 when it did not exit normally
  std::string output;  // everything it wrote to standard output and standard error
};

// Runs vyr-mkarchive with exactly `environment` ("NAME=value") and `arguments`, standard input
// from /dev/null.
ToolRun RunTool(const std::vector<std::string>& environment,
                const std::vector<std::string>& arguments = {});
// Runs the program `command[0]` (a full path) with the arguments that follow it, the same way.
ToolRun RunCommand(const std::vector<std::string>& command,
                   const std::vector<std::string>& environment);
// Starts `command` the same way without waiting for it; gives its pid.
pid_t StartCommand(const std::vector<std::string>& command,
                   const std::vector<std::string>& environment, const std::string& outputPath);
// Waits for the started tool `pid`, whose output went to `outputPath`.
ToolRun WaitForTool(pid_t pid, const std::string& outputPath);

// The attribute word of a Linux entry as the host keeps it: user.DOSATTRIB when present, else
// read-only from the owner's missing write bit, and the directory bit for directories.
std::uint32_t AttributeWord(const std::string& path);
// True when no write permission bit is set.
bool HasNoWriteBits(const std::string& path);

// Every file below `root` with its bytes, by relative path; directories map to "<dir>".
std::map<std::string, std::string> Snapshot(const std::string& root);
// Everything below `root` that a copy carries, entry by entry: kind, permission bits,
// last-write time to the nanosecond, every user attribute with its value, and the bytes.
std::map<std::string, std::string> FullSnapshot(const std::string& root);
// Compares two snapshots entry by entry, naming each entry that differs (a test failure).
void ExpectSame(const std::map<std::string, std::string>& got,
                const std::map<std::string, std::string>& want);
// The lines of a trace file that begin with `prefix`, sorted.
std::vector<std::string> TraceLines(const std::string& path, const std::string& prefix);

// Little-endian fields of a record.
std::uint32_t Le32(const std::string& bytes, std::size_t offset);
std::uint16_t Le16(const std::string& bytes, std::size_t offset);
// `text` followed by zeros up to `width` bytes.
std::string Padded(const std::string& text, std::size_t width);
// A `.LONGNAME` value: type 0xFFFD, length, text.
std::string LongNameValue(const std::string& text);
// The names directly inside a directory, sorted; directories end with '/'.
std::vector<std::string> ListDirectory(const std::string& path);

// One catalogue record of the given id and label, all other bytes zero.
std::string CatalogueRecord(std::uint32_t id, const std::string& label);

// The 525 bytes of one KEYS.$$$ entry.
std::string KeyIndexEntry(std::uint32_t attributes, const std::string& source,
                          const std::string& archived);

}  // namespace vyr::e2e
