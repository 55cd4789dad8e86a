/*
 * Runs programs as child processes with a given environment and turns what they print and leave on
 * disk into strings, maps and sorted lists that compare directly. A run either blocks in
 * RunCommand or is split between StartCommand and WaitForTool, which need the same output path and
 * the pid the first one returned. Snapshots are maps from relative path to text, so ExpectSame can
 * compare either kind. The byte helpers read and build fixed little-endian layouts. No state is
 * kept between calls.
 */
#include "tests/e2e/e2e_support.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <stdexcept>

#include "tests/support/process.h"
#include "tests/support/test_support.h"

namespace vyr::e2e {
namespace fs = std::filesystem;

ToolRun RunTool(const std::vector<std::string>& environment,
                const std::vector<std::string>& arguments) {
  std::vector<std::string> command = {VYR_MKARCHIVE_PATH};
  command.insert(command.end(), arguments.begin(), arguments.end());
  return RunCommand(command, environment);
}

ToolRun RunCommand(const std::vector<std::string>& command,
                   const std::vector<std::string>& environment) {
  testing::ProcessOptions options;
  options.errorToOutput = true;
  const testing::ProcessResult r = testing::RunProcess(
      command.at(0), {command.begin() + 1, command.end()}, environment, options);
  return {r.exitCode, r.out};
}

pid_t StartCommand(const std::vector<std::string>& command,
                   const std::vector<std::string>& environment, const std::string& outputPath) {
  // The spawn call wants mutable char pointers, so the strings are copied. The pointers are taken
  // only once the copy is complete and stay valid because it lives until the call returns.
  std::vector<std::string> argvStrings = command;
  std::vector<char*> argv;
  for (std::string& s : argvStrings) argv.push_back(s.data());
  argv.push_back(nullptr);
  std::vector<std::string> envStrings = environment;
  std::vector<char*> envp;
  for (std::string& s : envStrings) envp.push_back(s.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  // Must follow the opening of descriptor 1: standard error then shares its file offset, so the
  // two streams do not overwrite each other.
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = 0;
  const int spawned =
      posix_spawn(&pid, command.at(0).c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) throw std::runtime_error("cannot start " + command.at(0));
  return pid;
}

ToolRun WaitForTool(pid_t pid, const std::string& outputPath) {
  int status = 0;
  // A signal can interrupt the wait, so it is repeated. The pid must be a child that nobody has
  // waited for yet.
  while (waitpid(pid, &status, 0) < 0) {
  }
  ToolRun run;
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  // Read only after the child has ended, so its own output is complete; an unreadable file counts
  // as no output.
  run.output = testing::ReadFile(outputPath).value_or("");
  return run;
}

std::uint32_t AttributeWord(const std::string& path) {
  struct stat st {};
  // All bits set marks an entry that cannot be examined. lstat looks at a symbolic link itself,
  // not at its target.
  if (lstat(path.c_str(), &st) != 0) return 0xFFFFFFFF;
  const std::uint32_t directory = S_ISDIR(st.st_mode) ? 0x10 : 0;
  if (const auto word = testing::GetXattr(path, "user.DOSATTRIB")) {
    // The attribute is hexadecimal text: "0x21" on a directory gives 0x21 | 0x10 = 0x31.
    return static_cast<std::uint32_t>(std::strtoul(word->c_str(), nullptr, 16)) | directory;
  }
  return directory | ((st.st_mode & S_IWUSR) == 0 ? 0x01u : 0u);
}

bool HasNoWriteBits(const std::string& path) {
  struct stat st {};
  // Stricter than the read-only fallback in AttributeWord: mode 0464 has no owner write bit but
  // still a group one, so this gives false. A missing entry gives false too.
  return lstat(path.c_str(), &st) == 0 && (st.st_mode & 0222) == 0;
}

std::map<std::string, std::string> Snapshot(const std::string& root) {
  std::map<std::string, std::string> files;
  for (const std::string& relative : testing::ListTree(root)) {
    // Relies on ListTree ending directory names with a slash.
    files[relative] = relative.ends_with('/')
                          ? "<dir>"
                          : testing::ReadFile(root + "/" + relative).value_or("<unreadable>");
  }
  return files;
}

std::map<std::string, std::string> FullSnapshot(const std::string& root) {
  std::map<std::string, std::string> out;
  for (const std::string& relative : testing::ListTree(root)) {
    const std::string path = root + "/" + relative;
    struct stat st {};
    // An entry can vanish between the listing and this call; it stays in the map, so the
    // difference shows up in a comparison.
    if (lstat(path.c_str(), &st) != 0) {
      out[relative] = "<gone>";
      continue;
    }
    std::string text = S_ISDIR(st.st_mode) ? "dir" : "file";
    char stamp[64];
    std::snprintf(stamp, sizeof stamp, " mode %o time %lld.%09ld", st.st_mode & 07777,
                  static_cast<long long>(st.st_mtim.tv_sec), st.st_mtim.tv_nsec);
    text += stamp;
    for (const std::string& key : testing::ListXattrs(path)) {
      text += " " + key + "=" + testing::GetXattr(path, key).value_or("?");
    }
    if (S_ISREG(st.st_mode)) {
      const std::string data = testing::ReadFile(path).value_or("<unreadable>");
      // std::hash is only sure to repeat within one execution of the program, so these texts must
      // not be stored and compared with a later run.
      text += " bytes " + std::to_string(data.size()) + " hash " +
              std::to_string(std::hash<std::string>{}(data));
    }
    out[relative] = text;
  }
  return out;
}

void ExpectSame(const std::map<std::string, std::string>& got,
                const std::map<std::string, std::string>& want) {
  for (const auto& [path, text] : want) {
    const auto found = got.find(path);
    if (found == got.end()) {
      ADD_FAILURE() << "missing: " << path;
    } else {
      EXPECT_EQ(found->second, text) << path;
    }
  }
  // The first loop cannot see paths that exist only in `got`; this one reports them.
  for (const auto& [path, text] : got) EXPECT_TRUE(want.count(path) == 1) << "extra: " << path;
}

std::vector<std::string> TraceLines(const std::string& path, const std::string& prefix) {
  std::vector<std::string> lines;
  const std::string text = testing::ReadFile(path).value_or("");
  for (std::size_t at = 0; at < text.size();) {
    // A last line without a newline makes find return npos; min then cuts it at the end of the
    // text, and the next position ends the loop.
    const std::size_t end = std::min(text.find('\n', at), text.size());
    if (text.compare(at, prefix.size(), prefix) == 0) lines.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  // Sorting makes the result independent of the order in which the lines were written; duplicates
  // stay.
  std::sort(lines.begin(), lines.end());
  return lines;
}

std::uint32_t Le32(const std::string& bytes, std::size_t offset) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    // Going through unsigned char keeps bytes from 0x80 up from being sign-extended over the
    // higher ones. Bytes 78 56 34 12 give 0x12345678; at() throws if the field runs past the end.
    value |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes.at(offset + i)))
             << (8 * i);
  }
  return value;
}

std::uint16_t Le16(const std::string& bytes, std::size_t offset) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes.at(offset)) |
                                    (static_cast<unsigned char>(bytes.at(offset + 1)) << 8));
}

std::string Padded(const std::string& text, std::size_t width) {
  std::string field = text;
  // Text longer than `width` is cut to it, with no closing zero.
  field.resize(width, '\0');
  return field;
}

std::string LongNameValue(const std::string& text) {
  std::string value = "\xFD\xFF";
  // The length takes two bytes, low one first: 300 is 0x012C, stored as 2C 01. Text must therefore
  // stay within 65535 bytes.
  value += static_cast<char>(text.size() & 0xFF);
  value += static_cast<char>(text.size() >> 8);
  return value + text;
}

std::vector<std::string> ListDirectory(const std::string& path) {
  std::vector<std::string> names;
  std::error_code ec;
  // With the error code, a directory that cannot be opened yields an empty list instead of an
  // exception.
  for (const fs::directory_entry& entry : fs::directory_iterator(path, ec)) {
    names.push_back(entry.path().filename().string() +
                    (entry.is_directory() && !entry.is_symlink() ? "/" : ""));
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::string CatalogueRecord(std::uint32_t id, const std::string& label) {
  std::string record(614, '\0');
  for (std::size_t i = 0; i < 4; ++i) record[i] = static_cast<char>(id >> (8 * i));
  record[4] = 'Y';
  // Replacing as many bytes as are inserted keeps later offsets fixed. The label has 81 bytes, 21
  // to 101, before the next field begins.
  record.replace(21, label.size(), label);
  record.replace(102, 2, "9Y");
  return record;
}

std::string KeyIndexEntry(std::uint32_t attributes, const std::string& source,
                          const std::string& archived) {
  std::string bytes(525, '\0');
  for (std::size_t i = 0; i < 4; ++i) bytes[1 + i] = static_cast<char>(attributes >> (8 * i));
  // Both texts have 260 bytes: the source from 5 to 264, the archived name from 265 to 524. A
  // longer archived name would make the entry grow past 525 bytes. Byte 0 stays zero.
  bytes.replace(5, source.size(), source);
  bytes.replace(265, archived.size(), archived);
  return bytes;
}

}  // namespace vyr::e2e
