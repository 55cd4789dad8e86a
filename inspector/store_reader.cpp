/*
 * Fills a StoreModel from one drive through Host calls, opening files for reading only. ReadStore
 * builds the fixed paths, rules out a drive without a store, then reads the control file,
 * catalogue, key lists, archive directories and boot files in turn. The catalogue has to be
 * decoded before FindArchives runs, because its records supply the first archive names. The
 * helpers share the model and append to it, so it should start out empty. A missing file just
 * stays marked as not present, while other failures are mostly noted in readErrors and reading
 * goes on.
 */
#include "inspector/store_reader.h"

#include <cstring>
#include <string>
#include <vector>

#include "host/ea_list.h"
#include "fsutil/fsutil.h"
#include "inspector/decode.h"
#include "store/key_file_list.h"

namespace vyr::inspector {
namespace {

constexpr std::uint32_t kReadChunk = 64 * 1024;
// Search masks: every file, and every entry (files and directories), hidden and system ones
// included; key-file lists are searched with the tool's own mask.
constexpr std::uint32_t kAllFiles = kAttrReadOnly | kAttrHidden | kAttrSystem | kAttrArchived;
// The directory bit lets ReadTree see subdirectories as well as files; without it the tree would
// stop at its first level.
constexpr std::uint32_t kAllEntries = kAllFiles | kAttrDirectory;
constexpr std::uint32_t kKeyListMask = 0x27;
constexpr const char* kLongNameEa = ".LONGNAME";

// Statuses that say a path names nothing (or nothing that can exist).
bool NamesNothing(HostStatus s) {
  // QueryFile and QueryOptional treat these statuses as plain absence and add no read error for
  // them.
  return s == status::kFileNotFound || s == status::kPathNotFound || s == status::kInvalidDrive ||
         s == status::kInvalidName || s == status::kNameTooLong;
}
// Kept apart from NamesNothing because a search reports an empty result with kNoMoreFiles, while
// an invalid drive or name in a pattern still counts as an error.
bool SearchFoundNothing(HostStatus s) {
  return s == status::kFileNotFound || s == status::kNoMoreFiles || s == status::kPathNotFound;
}

// `directory`, a separator unless its last character (in the host's code page) is `\` or `:`,
// and `name`.
std::string Join(Host& host, const std::string& directory, std::string_view name) {
  std::string path = directory;
  // In a double-byte code page the second byte of a character can equal `\`, so the host has to
  // judge the last character, not a plain byte test. "C:\VYR" and "X" give "C:\VYR\X"; an empty
  // directory gives "\X".
  if (path.empty() || NeedsPathSeparator(host, path.c_str())) path += '\\';
  path += name;
  return path;
}

void AddReadError(StoreModel* model, const std::string& path, const std::string& what,
                  HostStatus s) {
  model->readErrors.push_back(path + ": " + what + " (host status " + std::to_string(s) + ")");
}

// Fills file->info and file->present; a failure other than "not found" is a read error.
void QueryFile(Host& host, StoreModel* model, StoreFile* file) {
  const HostStatus s = host.HostQueryPathInfo(file->path.c_str(), &file->info);
  file->present = s == status::kOk;
  if (s != status::kOk && !NamesNothing(s)) AddReadError(model, file->path, "cannot be queried", s);
}

// Reads a file whole into `bytes` through an open for reading an existing file.
HostStatus ReadAll(Host& host, const std::string& path, std::string* bytes) {
  FileHandle handle = 0;
  std::uint32_t action = 0;
  HostStatus s =
      host.HostOpen(path.c_str(), kOpenIfExists, kAccessReadOnly | kDenyNone, &handle, &action);
  if (s != status::kOk) return s;
  std::vector<char> chunk(kReadChunk);
  // A read shorter than the chunk marks the end of the file. 130 KiB takes reads of 64, 64 and 2
  // KiB; a file of exactly 64 KiB needs a second read that returns 0 bytes.
  for (;;) {
    std::uint32_t got = 0;
    s = host.HostRead(handle, chunk.data(), kReadChunk, &got);
    if (s != status::kOk) break;
    bytes->append(chunk.data(), got);
    if (got < kReadChunk) break;
  }
  // Reached after success and after a failed read alike, so the handle is closed either way. Bytes
  // read before a failure stay in `bytes`.
  host.HostClose(handle);
  return s;
}

// QueryFile, then the whole content when it is a file.
void ReadFile(Host& host, StoreModel* model, StoreFile* file) {
  QueryFile(host, model, file);
  if (!file->present) return;
  // `present` stays true for a directory, but `bytes` stays empty, so callers then decode zero
  // bytes.
  if ((file->info.attributes & kAttrDirectory) != 0) {
    model->readErrors.push_back(file->path + ": is a directory, where a file belongs");
    return;
  }
  const HostStatus s = ReadAll(host, file->path, &file->bytes);
  if (s != status::kOk) AddReadError(model, file->path, "cannot be read", s);
}

// Calls visit(const FindEntry&) for every entry of `pattern` except "." and "..".
template <typename Visit>
void Search(Host& host, StoreModel* model, const std::string& pattern, std::uint32_t mask,
            Visit visit) {
  // Handle and entry are local to each call, which lets ReadTree start a nested search from inside
  // `visit` while the outer one is still open.
  SearchHandle handle = 0;
  FindEntry entry;
  HostStatus s = host.HostFindFirst(pattern.c_str(), mask, &handle, &entry);
  if (s != status::kOk) {
    if (!SearchFoundNothing(s)) AddReadError(model, pattern, "cannot be searched", s);
    return;
  }
  while (s == status::kOk) {
    const std::string_view name(entry.name);
    if (name != "." && name != "..") visit(entry);
    s = host.HostFindNext(handle, &entry);
  }
  // kNoMoreFiles is the normal end. With another status the entries already visited are kept, and
  // the error tells that the listing may be incomplete.
  if (s != status::kNoMoreFiles) AddReadError(model, pattern, "search ended early", s);
  host.HostFindClose(handle);
}

// The `.LONGNAME` attribute of `path`, when it has one.
std::optional<LongNameValue> QueryLongName(Host& host, StoreModel* model, const std::string& path) {
  // The request names just one attribute, so the host need not return the others.
  std::vector<unsigned char> names(ea::kNameListOverhead + std::strlen(kLongNameEa));
  ea::EncodeNameList(names.data(), kLongNameEa);
  std::vector<unsigned char> list(1024);
  std::uint32_t needed = 0;
  HostStatus s = host.HostQueryEas(path.c_str(), names.data(), list.data(),
                                   static_cast<std::uint32_t>(list.size()), &needed);
  // 1024 bytes is a first guess. On overflow the host gives the size it needs, and the query is
  // repeated once with a buffer of that size.
  if (s == status::kBufferOverflow && needed > list.size()) {
    list.resize(needed);
    s = host.HostQueryEas(path.c_str(), names.data(), list.data(),
                          static_cast<std::uint32_t>(list.size()), &needed);
  }
  // A file system without extended attributes simply has no long names, so this is not a read
  // error.
  if (s == status::kEasNotSupported) return std::nullopt;
  if (s != status::kOk) {
    AddReadError(model, path, "extended attributes cannot be read", s);
    return std::nullopt;
  }
  std::optional<LongNameValue> value;
  ea::ForEachEntry(list.data(), list.size(), [&](const ea::EntryView& e) {
    // An entry with a zero-length value counts as no attribute, which leaves the result empty.
    if (e.name == kLongNameEa && e.valueLength != 0)
      value = DecodeLongNameValue(e.value, e.valueLength);
  });
  return value;
}

// Fills in the long name and, for a directory, the children, depth first. The caller must already
// have set `directory`, since it decides whether `path` is searched.
void ReadTree(Host& host, StoreModel* model, const std::string& path, TreeNode* node) {
  node->longName = QueryLongName(host, model, path);
  if (!node->directory) return;
  Search(host, model, Join(host, path, "*"), kAllEntries, [&](const FindEntry& entry) {
    const std::string childPath = Join(host, path, entry.name);
    // Only the child whose path is too long is left out; siblings with shorter names are still
    // listed, and the flag on the parent tells that the list has gaps.
    if (childPath.size() > kMaxPathChars) {
      node->tooDeep = true;
      return;
    }
    TreeNode child;
    child.name = entry.name;
    child.info = entry.status;
    child.directory = (entry.status.attributes & kAttrDirectory) != 0;
    ReadTree(host, model, childPath, &child);
    // The child is moved in after its own subtree is complete. The recursion works on the local
    // `child`, so growth of the vector cannot leave it with a stale pointer.
    node->children.push_back(std::move(child));
  });
}

void ReadControlFile(Host& host, StoreModel* model) {
  model->control.file.path = Join(host, model->bootDirectory, "ARCHBASE.$$$");
  ReadFile(host, model, &model->control.file);
  const std::string& bytes = model->control.file.bytes;
  // A longer file is decoded from its first bytes. A missing or short file leaves `block` empty,
  // so the decoder never reads past the data.
  if (bytes.size() >= kControlBlockSize)
    model->control.block = DecodeControlBlock(reinterpret_cast<const unsigned char*>(bytes.data()));
}

void ReadCatalogue(Host& host, StoreModel* model) {
  Catalogue& c = model->catalogue;
  c.file.path = Join(host, model->storeDirectory, "ARCHIVES.$$$");
  c.backup.path = Join(host, model->storeDirectory, "ARCHIVES.BAK");
  ReadFile(host, model, &c.file);
  // The backup is only queried here; its bytes are read just when the main file is absent. A main
  // file that is present but unreadable does not switch to the backup.
  QueryFile(host, model, &c.backup);
  const StoreFile* shown = &c.file;
  if (!c.file.present && c.backup.present) {
    ReadFile(host, model, &c.backup);
    c.fromBackup = true;
    shown = &c.backup;
  }
  // With neither file present `shown` still points at the main file, whose empty bytes decode to
  // no records.
  c.contents = DecodeCatalogue(reinterpret_cast<const unsigned char*>(shown->bytes.data()),
                               shown->bytes.size());
}

// Reads the *.KEY files as the tool does: in search order, each read with one read of the size
// the search gave, all into one list that stops at 100 entries.
void ReadKeyLists(Host& host, StoreModel* model) {
  KeyLists& lists = model->keyLists;
  lists.pattern = Join(host, model->storeDirectory, "*.KEY");
  KeyFileList all;
  Search(host, model, lists.pattern, kKeyListMask, [&](const FindEntry& entry) {
    // This return skips one entry, it does not stop the search. Files found after the limit get no
    // KeyList at all.
    if (lists.limitReached) return;
    KeyList list;
    list.name = entry.name;
    list.path = Join(host, model->storeDirectory, entry.name);
    list.size = entry.status.size;
    FileHandle handle = 0;
    std::uint32_t action = 0;
    HostStatus s = host.HostOpen(list.path.c_str(), kOpenIfExists, kAccessReadOnly | kDenyNone,
                                 &handle, &action);
    if (s != status::kOk) {
      AddReadError(model, list.path, "cannot be opened", s);
    } else {
      std::vector<char> text(list.size);
      std::uint32_t got = 0;
      s = list.size == 0 ? status::kOk : host.HostRead(handle, text.data(), list.size, &got);
      host.HostClose(handle);
      // A read that succeeds but returns fewer bytes than the search announced leaves `read` false
      // without a read error. An empty file skips the read and counts as read, with no entries.
      list.read = s == status::kOk && got == list.size;
      if (s != status::kOk) AddReadError(model, list.path, "cannot be read", s);
      if (list.read && list.size != 0) {
        // The parser appends to the shared list, so this file's entries are those from the old
        // count on. With 3 entries before and 5 after, indexes 3 and 4 belong to it.
        const std::uint16_t before = all.count;
        ParseKeyFileBuffer(host, text.data(), list.size, &all);
        for (std::uint16_t i = before; i < all.count; ++i)
          list.entries.emplace_back(all.entries[i]);
      }
    }
    lists.lists.push_back(std::move(list));
    if (all.count >= kMaxKeyFiles) lists.limitReached = true;
  });
  // The comparison is exact, letter case included: on drive C: an entry "c:\config.sys" does not
  // set the flag.
  const std::string configSys = model->drive + "\\CONFIG.SYS";
  for (std::uint16_t i = 0; i < all.count; ++i)
    if (configSys == all.entries[i]) lists.namesConfigSys = true;
  // The loops above read entries of `all`, so it is released only after the last of them.
  ReleaseKeyFileList(host, &all);
}

// The order of the tests sets which state wins: an entry whose copy and source are both gone is
// kCopyMissing, not kSourceGone. Both optionals must be filled in before the call.
KeyState StateOf(const KeyEntry& e) {
  if (e.entry.sourcePath[0] == '\0' && e.entry.archivedPath[0] == '\0') return KeyState::kEmpty;
  if (e.entry.archivedPath[0] == '\0') return KeyState::kNotArchived;
  if (!e.copy) return KeyState::kCopyMissing;
  if (!e.source) return KeyState::kSourceGone;
  // Contents are not compared, so kSame means equal size and last-write stamp, not equal bytes.
  const bool same = e.source->size == e.copy->size &&
                    e.source->lastWriteDate == e.copy->lastWriteDate &&
                    e.source->lastWriteTime == e.copy->lastWriteTime;
  return same ? KeyState::kSame : KeyState::kChanged;
}

std::optional<FileStatus> QueryOptional(Host& host, StoreModel* model, std::string_view path,
                                        bool reportErrors) {
  // An empty path field means nothing was recorded, so the host is not asked.
  if (path.empty()) return std::nullopt;
  const std::string p(path);
  FileStatus info;
  const HostStatus s = host.HostQueryPathInfo(p.c_str(), &info);
  if (s == status::kOk) return info;
  if (reportErrors && !NamesNothing(s)) AddReadError(model, p, "cannot be queried", s);
  return std::nullopt;
}

void ReadArchive(Host& host, StoreModel* model, ArchiveDirectory* archive) {
  archive->path = Join(host, model->storeDirectory, archive->name);
  StoreFile directory;
  directory.path = archive->path;
  QueryFile(host, model, &directory);
  // A plain file under the archive's name counts as absent, and its keys and desktop are then left
  // at their defaults.
  archive->present = directory.present && (directory.info.attributes & kAttrDirectory) != 0;
  if (!archive->present) return;

  KeyIndex& keys = archive->keys;
  keys.file.path = Join(host, archive->path, "KEYS.$$$");
  ReadFile(host, model, &keys.file);
  if (keys.file.present) {
    keys.contents = DecodeKeyIndex(reinterpret_cast<const unsigned char*>(keys.file.bytes.data()),
                                   keys.file.bytes.size());
    for (const KeyFileEntry& entry : keys.contents.entries) {
      KeyEntry e;
      e.entry = entry;
      e.copy = QueryOptional(host, model, FieldText(entry.archivedPath), true);
      // A key path may name anything, or a drive that is not mapped: any failure is "gone".
      e.source = QueryOptional(host, model, FieldText(entry.sourcePath), false);
      e.state = StateOf(e);
      keys.entries.push_back(e);
    }
  }

  const std::string desktopPath = Join(host, archive->path, "DESKTOP");
  FileStatus info;
  if (host.HostQueryPathInfo(desktopPath.c_str(), &info) == status::kOk &&
      (info.attributes & kAttrDirectory) != 0) {
    TreeNode root;
    root.name = "DESKTOP";
    root.info = info;
    root.directory = true;
    ReadTree(host, model, desktopPath, &root);
    archive->desktop = std::move(root);
  }
}

void AddArchive(StoreModel* model, std::string_view name) {
  ArchiveDirectory archive;
  archive.name = std::string(name);
  model->archives.push_back(std::move(archive));
}

void FindArchives(Host& host, StoreModel* model) {
  // Names are matched without regard to letter case. The copies into std::string supply the
  // terminating NUL that a string_view does not promise.
  auto known = [&](std::string_view name) {
    for (const ArchiveDirectory& a : model->archives)
      if (Host::ShellCompareNoCase(a.name.c_str(), std::string(name).c_str()) == 0) return true;
    return false;
  };
  for (const ArchiveRecord& record : model->catalogue.contents.records) {
    const std::string_view name = FieldText(record.directoryName);
    if (name.empty()) continue;
    if (!known(name)) AddArchive(model, name);
    // Records naming "0X" and "0x" share one archive, spelled as the first record has it, with
    // both ids in recordIds.
    for (ArchiveDirectory& a : model->archives)
      if (Host::ShellCompareNoCase(a.name.c_str(), std::string(name).c_str()) == 0)
        a.recordIds.push_back(record.archiveId);
  }
  // Directories of the store that hold an index but no record names (a run that stopped
  // before the catalogue was written leaves one).
  Search(host, model, Join(host, model->storeDirectory, "*"),
         kMustHaveDirectory | kAttrDirectory | kAttrHidden | kAttrSystem,
         [&](const FindEntry& entry) {
           if (known(entry.name)) return;
           FileStatus info;
           const std::string index = Join(host, Join(host, model->storeDirectory, entry.name), "KEYS.$$$");
           if (host.HostQueryPathInfo(index.c_str(), &info) == status::kOk)
             AddArchive(model, entry.name);
         });
  // Reading waits until the list is complete, because ReadArchive holds a pointer to an element
  // and a later AddArchive could move the elements.
  for (ArchiveDirectory& a : model->archives) ReadArchive(host, model, &a);
}

}  // namespace

// Drive numbers count from 1, so 3 gives 'C'. A failed query or a number outside 1 to 26 falls
// back to 'C'.
char BootDriveLetter(Host& host) {
  std::uint32_t drive = 0;
  if (host.HostQueryBootDrive(&drive) != status::kOk || drive < 1 || drive > 26) return 'C';
  return static_cast<char>('A' + drive - 1);
}

// kRead means the reading ran to its end, not that all went well; the caller must also look at
// readErrors.
ReadOutcome ReadStore(Host& host, char letter, StoreModel* model) {
  model->drive = std::string(1, letter) + ":";
  model->storeDirectory = model->drive + "\\VYR\\ARCHIVES";
  model->bootDirectory = model->drive + "\\VYR\\BOOT";

  FileStatus info;
  const HostStatus store = host.HostQueryPathInfo(model->storeDirectory.c_str(), &info);
  const HostStatus boot = host.HostQueryPathInfo(model->bootDirectory.c_str(), &info);
  // This test has to come first, since NamesNothing accepts kInvalidDrive too and would turn an
  // unmapped drive into kNoStore. One directory of the two is enough to go on.
  if (store == status::kInvalidDrive || boot == status::kInvalidDrive)
    return ReadOutcome::kDriveNotMapped;
  if (NamesNothing(store) && NamesNothing(boot)) return ReadOutcome::kNoStore;

  ReadControlFile(host, model);
  ReadCatalogue(host, model);
  ReadKeyLists(host, model);
  FindArchives(host, model);
  model->configCopy.path = Join(host, model->bootDirectory, "CONFIG.X");
  // Only the status of this copy is taken; its bytes are not read.
  QueryFile(host, model, &model->configCopy);
  model->recoveryMenu.path = Join(host, model->bootDirectory, "ALTF1MID.SCR");
  ReadFile(host, model, &model->recoveryMenu);
  if (model->recoveryMenu.present)
    model->recoveryLine = DecodeRecoveryLine(model->recoveryMenu.bytes);
  return ReadOutcome::kRead;
}

}  // namespace vyr::inspector
