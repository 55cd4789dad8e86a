/*
 * Turns a module name into a table of numbered strings, taken either from a table compiled in or
 * from a text file found in a list of directories. Loading from disk has three stages: the search
 * yields a path, the whole file is read into memory, and the parser cuts that buffer into lines.
 * Nothing is kept between calls, so each load searches and reads again.
 */
#include "host/linux/operations/message_module.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

namespace vyr::linuxhost {
namespace {

char FoldAscii(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (FoldAscii(a[i]) != FoldAscii(b[i])) return false;
  }
  return true;
}

// One line without its terminator: defines a string when it is `NUMBER TEXT`.
void ParseLine(std::string_view line, MessageTable* table) {
  std::size_t digits = 0;
  std::uint64_t number = 0;
  while (digits < line.size() && line[digits] >= '0' && line[digits] <= '9') {
    number = number * 10 + static_cast<std::uint64_t>(line[digits] - '0');
    // Tested after every digit, so the value never exceeds UINT32_MAX before the next
    // multiplication and the 64-bit sum cannot overflow; 4294967296 drops the line at its last
    // digit.
    if (number > UINT32_MAX) return;
    ++digits;
  }
  // `12` alone defines nothing, but `12` and one space defines string 12 as empty text: digits is
  // 2, the size 3, and substr(3) is empty.
  if (digits == 0 || digits == line.size()) return;
  if (line[digits] != ' ' && line[digits] != '\t') return;
  table->emplace(static_cast<std::uint32_t>(number), std::string(line.substr(digits + 1)));
}

bool IsRegularFile(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The file of the module in one directory, or empty.
std::string FindInDirectory(const std::string& dir, const std::string& fileName) {
  const std::string exact = dir + "/" + fileName;
  if (IsRegularFile(exact)) return exact;
  std::unique_ptr<DIR, int (*)(DIR*)> d(opendir(dir.c_str()), closedir);
  if (!d) return {};
  std::string best;
  while (const dirent* e = readdir(d.get())) {
    const std::string_view entry(e->d_name);
    if (!EqualNoCase(entry, fileName)) continue;
    // readdir gives names in no fixed order, so the smallest match is kept: of `ABC.msg` and
    // `aBC.msg` the first wins, as `A` sorts before `a`.
    if (!best.empty() && entry >= std::string_view(best)) continue;
    if (IsRegularFile(dir + "/" + std::string(entry))) best = entry;
  }
  return best.empty() ? std::string() : dir + "/" + best;
}

HostStatus ReadWholeFile(const std::string& path, std::string* out) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno == EACCES || errno == EPERM ? status::kAccessDenied : status::kIoError;
  out->clear();
  char buffer[65536];
  while (true) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      close(fd);
      return status::kIoError;
    }
    out->append(buffer, static_cast<std::size_t>(n));
  }
  close(fd);
  return status::kOk;
}

}  // namespace

MessageTable ParseMessageText(std::string_view text) {
  MessageTable table;
  while (!text.empty()) {
    const std::size_t lf = text.find('\n');
    std::string_view line = text.substr(0, lf);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!line.empty() && line[0] != '#') ParseLine(line, &table);
    // A last line without LF ends the loop here; going on would compute npos + 1, which is 0,
    // remove nothing and parse the same line forever.
    if (lf == std::string_view::npos) break;
    text.remove_prefix(lf + 1);
  }
  return table;
}

std::optional<MessageTable> BuiltInModule(std::string_view name) {
  if (!EqualNoCase(name, "QUENTAL")) return std::nullopt;
  MessageTable table;
  table.emplace(1809, std::string(kOriginalArchiveText));
  return table;
}

std::string FindMessageFile(const std::vector<std::string>& dirs, std::string_view name) {
  // A name that is not one plain file name can match no directory entry (and must not lead the
  // exact lookup out of the directory).
  if (name.empty() || name.find('/') != std::string_view::npos) return {};
  const std::string fileName = std::string(name) + ".msg";
  for (const std::string& dir : dirs) {
    std::string path = FindInDirectory(dir, fileName);
    if (!path.empty()) return path;
  }
  return {};
}

HostStatus LoadMessageFile(const std::vector<std::string>& dirs, std::string_view name,
                           MessageTable* table) {
  const std::string path = FindMessageFile(dirs, name);
  if (path.empty()) return status::kFileNotFound;
  std::string text;
  const HostStatus s = ReadWholeFile(path, &text);
  // On failure *table is left as the caller had it.
  if (s != status::kOk) return s;
  *table = ParseMessageText(text);
  return status::kOk;
}

}  // namespace vyr::linuxhost
