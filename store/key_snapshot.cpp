#include "store/key_snapshot.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "copy/copy_engine.h"
#include "copy/name_scan.h"
#include "fsutil/fsutil.h"
#include "fsutil/path_builder.h"
#include "fsutil/shell_block.h"
#include "store/layout.h"
#include "store/text_field.h"

namespace vyr {
namespace {

// Entry names are numbers below 0xFFFF in lowercase hexadecimal: at most four characters.
constexpr std::uint32_t kEntryNameLimit = 0xFFFF;
constexpr std::size_t kMaxEntryNameChars = 4;

void WriteHexName(std::uint32_t number, char* name) {
  static constexpr char kDigits[] = "0123456789abcdef";
  char reversed[8];
  std::size_t n = 0;
  do {
    reversed[n++] = kDigits[number & 0xF];
    number >>= 4;
  } while (number != 0);
  for (std::size_t i = 0; i < n; ++i) name[i] = reversed[n - 1 - i];
  name[n] = '\0';
}

// Gives every entry taken back to ShellFree, first to last, and empties the table.
void ReleaseEntries(Host& host, KeyFileEntry** table, std::uint16_t count) {
  for (std::uint16_t i = 0; i < count; ++i) {
    if (table[i] == nullptr) continue;
    table[i]->~KeyFileEntry();
    host.ShellFree(table[i]);
    table[i] = nullptr;
  }
}

// Copies one key path to `<directoryPart><name>`; true on success. A file goes straight to its
// hexadecimal name with one host copy: a short-to-long copy through the copy engine would take
// the key file's recorded long name instead, which could replace another key file's copy or
// KEYS.$$$ itself. This way the copy lies where archivedPath says, and keeps its .LONGNAME like
// any other extended attribute. A directory goes through the copy engine, so that across
// naming kinds the names inside it are mapped; its top keeps the hexadecimal name (restore 0),
// and the trailing `\` marks it a directory whatever its attributes.
bool CopyKeyPath(Host& host, const char* keyPath, std::uint32_t attributes,
                 const char* directoryPart, const char* name) {
  if ((attributes & kAttrDirectory) == 0)
    return CopyFileReplacing(host, keyPath, directoryPart, name) == status::kOk;
  char buffer[kPathBufferSize + 1];
  PathBuilder source(buffer, sizeof buffer);
  source.Append(keyPath);
  if (!source.AddSeparator(host)) return false;
  return CopyEntry(host, source.c_str(), directoryPart, name, nullptr, 0) != 0;
}

}  // namespace

std::uint32_t FindFreeEntryName(Host& host, const char* path, char* directoryPart, char* name) {
  // Stepping by character: the second byte of a double-byte character is never a separator.
  const char* lastSeparator = copying::FindLastCharacter(host, path, '\\');
  if (lastSeparator == nullptr) return 0;
  const auto directoryLength = static_cast<std::size_t>(lastSeparator - path) + 1;
  // The candidate (directory part and a name of up to four characters) must stay a path.
  if (directoryLength + kMaxEntryNameChars > kMaxPathChars) return 0;
  std::memcpy(directoryPart, path, directoryLength);
  directoryPart[directoryLength] = '\0';

  char candidate[kPathBufferSize];
  for (std::uint32_t number = 0; number < kEntryNameLimit; ++number) {
    WriteHexName(number, name);
    if (ConcatPath(candidate, directoryPart, name) && PathIsFree(host, candidate) != 0) return 1;
  }
  return 0;
}

std::uint32_t SnapshotKeyFiles(Host& host, const char* bootDrive, const char* storeDirectory,
                               const char* archiveName, std::uint16_t count,
                               const KeyFileList& list, std::uint32_t* configSysListed,
                               const char* recordedName) {
  // The list never holds more than kMaxKeyFiles paths.
  count = std::min(count, kMaxKeyFiles);

  // Every entry is taken before anything on disk changes, so a memory shortage leaves the disk
  // as it was.
  KeyFileEntry* table[kMaxKeyFiles] = {};
  for (std::uint16_t i = 0; i < count; ++i) {
    void* block = host.ShellAlloc(static_cast<std::uint32_t>(kKeyFileEntrySize), 0);
    if (block == nullptr) {
      ReleaseEntries(host, table, count);
      return 0;
    }
    std::memset(block, 0, kKeyFileEntrySize);
    table[i] = new (block) KeyFileEntry{};
  }

  std::uint32_t result = 1;
  char configSysPath[kPathBufferSize];
  char archiveDirectory[kPathBufferSize];  // the archive directory without a trailing `\`
  char archivePrefix[kPathBufferSize];     // the same with its trailing `\`
  char recordedDirectory[kPathBufferSize];  // where the index says the copies lie
  char recordedPrefix[kPathBufferSize];     // the same with its trailing `\`
  const bool pathsFit =
      ConcatPath(configSysPath, bootDrive, "\\CONFIG.SYS") &&
      JoinPath(host, archiveDirectory, storeDirectory, archiveName) &&
      ConcatPath(archivePrefix, archiveDirectory, "\\") &&
      JoinPath(host, recordedDirectory, storeDirectory,
               recordedName != nullptr ? recordedName : archiveName) &&
      ConcatPath(recordedPrefix, recordedDirectory, "\\");
  if (!pathsFit) {
    ReleaseEntries(host, table, count);
    return 0;
  }
  CreatePath(host, archiveDirectory);

  *configSysListed = 0;
  for (std::uint16_t i = 0; i < count; ++i) {
    const char* keyPath = list.entries[i] != nullptr ? list.entries[i] : "";
    KeyFileEntry& entry = *table[i];
    // The flag tells that CONFIG.SYS is listed, whatever becomes of its copy.
    if (std::strcmp(keyPath, configSysPath) == 0) *configSysListed = 1;

    char directoryPart[kPathBufferSize];
    char name[kMaxEntryNameChars + 1];
    if (FindFreeEntryName(host, archivePrefix, directoryPart, name) == 0) continue;

    QueryAttributes(host, keyPath, &entry.attributes);
    CopyTextField(entry.sourcePath, keyPath);
    if (CopyKeyPath(host, keyPath, entry.attributes, directoryPart, name)) {
      char copyPath[kPathBufferSize];
      JoinPath(host, copyPath, directoryPart, name);  // fits: FindFreeEntryName checked it
      SetOnlyReadOnly(host, copyPath);
      char archivedPath[kPathBufferSize];
      if (ConcatPath(archivedPath, recordedPrefix, name)) {
        CopyTextField(entry.archivedPath, archivedPath);
      }
    }
    // A failed copy leaves archivedPath empty and its name free for the next key file.
  }

  if (WriteKeyIndex(host, archiveDirectory, count, table) == 0) result = 0;
  ReleaseEntries(host, table, count);
  return result;
}

std::uint32_t RemoveArchive(Host& host, const char* storeDirectory, const char* directoryName) {
  ShellBlock block(host, kPathBufferSize);
  if (!block) return 0;
  PathBuilder path(block.chars());
  path.Append(storeDirectory);
  path.AddSeparator(host);
  path.Append(directoryName);
  path.Append("\\");
  if (!path.ok()) return 0;
  EmptyDirectory(host, path.c_str());
  // The earlier desktop copy goes whole: a new copy merged into it would keep what has left
  // the desktop since, and number a second copy of every folder whose name it maps to 8.3.
  if (!path.Append(layout::kDesktopCopy)) return 0;
  return RemoveTree(host, path.c_str());
}

}  // namespace vyr
