#include "store/key_file_list.h"

#include <cstring>
#include <new>

#include "fsutil/path_builder.h"
#include "fsutil/shell_block.h"
#include "store/layout.h"

namespace vyr {
namespace {

constexpr char kPrefix[] = "KEYFILE:";
constexpr std::uint32_t kPrefixLength = 8;

// Hands `length` bytes at `text` to ParseKeyFileLine as one zero-terminated line. A line that
// cannot have its block is skipped.
void ParseLineBytes(Host& host, const char* text, std::uint32_t length, KeyFileList* list) {
  ShellBlock line(host, length + 1);
  if (!line) return;
  std::memcpy(line.chars(), text, length);
  line.chars()[length] = '\0';
  ParseKeyFileLine(host, line.chars(), list);
}

constexpr const char* kUserVariable = "USER_INI";
constexpr const char* kUserDefault = "\\VYR\\VYR.INI";
constexpr const char* kSystemVariable = "SYSTEM_INI";
constexpr const char* kSystemDefault = "\\VYR\\VYRSYS.INI";

// Writes the variable's value as it stands (the empty one included), else `fallback`, into
// `buffer`. False, the buffer empty, when the value does not fit a path: a shortened path
// would name another file.
bool ResolveProfilePath(Host& host, const char* variable, const char* fallback, char* buffer) {
  const char* value = nullptr;
  if (host.HostScanEnv(variable, &value) != status::kOk || value == nullptr) value = fallback;
  const std::size_t length = std::strlen(value);
  if (length > kMaxPathChars) {
    buffer[0] = '\0';
    return false;
  }
  std::memcpy(buffer, value, length + 1);
  return true;
}

// Adds a copy of `path` as the next entry. A path that does not fit an entry is skipped rather
// than shortened into another file's; without memory for it the line adds nothing.
void AddEntry(Host& host, const char* path, KeyFileList* list) {
  const std::size_t length = std::strlen(path);
  if (length > kMaxPathChars) return;
  void* entry = host.ShellAlloc(static_cast<std::uint32_t>(length + 1), 0);
  if (entry == nullptr) return;
  std::memcpy(entry, path, length + 1);
  list->entries[list->count] = static_cast<char*>(entry);
  ++list->count;
}

}  // namespace

std::uint32_t ReadKeyFileLists(Host& host, const char* bootDrive, KeyFileList* list) {
  list->count = 0;
  for (char*& entry : list->entries) entry = nullptr;

  // The list directory and, behind it, the search pattern; then one search entry.
  ShellBlock block(host, 2 * kPathBufferSize + kFindEntryBufferSize);
  if (!block) return 1;
  char* directory = block.chars();
  char* pattern = block.chars() + kPathBufferSize;
  if (!layout::StorePath(directory, bootDrive, "") ||
      !layout::StorePath(pattern, bootDrive, layout::kKeyListPattern)) {
    return 1;
  }
  FindEntry* entry = new (block.chars() + 2 * kPathBufferSize) FindEntry{};

  SearchHandle search = 0;
  // Normal files and read-only, hidden, system or archived ones; no directories.
  if (host.HostFindFirst(pattern, kAttrProtection | kAttrArchived, &search, entry) != status::kOk)
    return 1;
  do {
    // The pattern's buffer now takes each list's path.
    PathBuilder path(block.chars() + kPathBufferSize);
    path.Append(directory);
    FileHandle file = 0;
    std::uint32_t action = 0;
    if (!path.Append(entry->name) ||
        host.HostOpen(path.c_str(), kOpenIfExists, kAccessReadOnly | kDenyNone, &file, &action) !=
            status::kOk)
      continue;
    // Exactly the size the search reported; a list of 0 bytes holds no line.
    const std::uint32_t size = entry->status.size;
    if (size > 0) {
      ShellBlock text(host, size);
      std::uint32_t read = 0;
      if (text && host.HostRead(file, text.get(), size, &read) == status::kOk && read == size)
        ParseKeyFileBuffer(host, text.chars(), size, list);
    }
    host.HostClose(file);
  } while (list->count < kMaxKeyFiles && host.HostFindNext(search, entry) == status::kOk);
  host.HostFindClose(search);
  return 1;
}

// Lines end at CR LF. A CR not followed by LF ends no line and stays in the line it stands in,
// like every other byte of it. Behind the last CR LF, a tail of at least two bytes none of which
// is a CR forms one more line, its final byte included; a shorter tail, or one holding a CR,
// forms none.
void ParseKeyFileBuffer(Host& host, const char* text, std::uint32_t length, KeyFileList* list) {
  if (length == 0) return;
  std::uint32_t start = 0;
  for (std::uint32_t at = 0; at + 1 < length; ++at) {
    if (text[at] != '\r' || text[at + 1] != '\n') continue;
    ParseLineBytes(host, text + start, at - start, list);
    if (list->count >= kMaxKeyFiles) return;
    start = at + 2;
    ++at;
  }
  const std::uint32_t tail = length - start;
  if (tail >= 2 && std::memchr(text + start, '\r', tail) == nullptr)
    ParseLineBytes(host, text + start, tail, list);
}

void ParseKeyFileLine(Host& host, const char* line, KeyFileList* list) {
  // The reader stops at 100 entries; a full list given here takes no more.
  if (list->count >= kMaxKeyFiles) return;
  if (Host::ShellCompareCounted(line, kPrefix, kPrefixLength) != 0) return;
  const char* rest = line + kPrefixLength;

  const bool user = Host::ShellCompareNoCase(rest, "VYR.INI") == 0;
  if (!user && Host::ShellCompareNoCase(rest, "VYRSYS.INI") != 0) {
    AddEntry(host, rest, list);
    return;
  }
  ShellBlock profile(host, kPathBufferSize);
  if (!profile) return;
  // The value is the key path as it stands, an empty one included; one too long for a path
  // adds no entry.
  if (ResolveProfilePath(host, user ? kUserVariable : kSystemVariable,
                         user ? kUserDefault : kSystemDefault, profile.chars()))
    AddEntry(host, profile.chars(), list);
}

void ResolveUserProfilePath(Host& host, char* buffer) {
  ResolveProfilePath(host, kUserVariable, kUserDefault, buffer);
}

void ResolveSystemProfilePath(Host& host, char* buffer) {
  ResolveProfilePath(host, kSystemVariable, kSystemDefault, buffer);
}

void ReleaseKeyFileList(Host& host, KeyFileList* list) {
  for (char*& entry : list->entries) {
    host.ShellFree(entry);
    entry = nullptr;
  }
  list->count = 0;
}

}  // namespace vyr
