#include "compare/store_reader.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "compare/decode.h"
#include "compare/path_text.h"
#include "copy/naming.h"
#include "fsutil/fsutil.h"
#include "fsutil/shell_block.h"
#include "host/ea_list.h"
#include "store/key_file_list.h"
#include "store/layout.h"

namespace vyr::compare {
namespace {

constexpr std::uint32_t kReadChunk = 64 * 1024;
// Search masks: every file, and every entry (files and directories), hidden and system ones
// included; key-file lists are searched with the tool's own mask.
constexpr std::uint32_t kAllFiles = kAttrReadOnly | kAttrHidden | kAttrSystem | kAttrArchived;
constexpr std::uint32_t kAllEntries = kAllFiles | kAttrDirectory;
constexpr std::uint32_t kKeyListMask = 0x27;

// Statuses that say a path names nothing (or nothing that can exist).
bool NamesNothing(HostStatus s) {
  return s == status::kFileNotFound || s == status::kPathNotFound || s == status::kInvalidDrive ||
         s == status::kInvalidName || s == status::kNameTooLong;
}
bool SearchFoundNothing(HostStatus s) {
  return s == status::kFileNotFound || s == status::kNoMoreFiles || s == status::kPathNotFound;
}

void AddReadError(std::vector<std::string>* errors, const std::string& path,
                  const std::string& what, HostStatus s) {
  errors->push_back(path + ": " + what + " (host status " + std::to_string(s) + ")");
}
void AddReadError(StoreModel* model, const std::string& path, const std::string& what,
                  HostStatus s) {
  AddReadError(&model->readErrors, path, what, s);
}

// Fills file->info and file->present; a failure other than "not found" is a read error.
void QueryFile(Host& host, StoreModel* model, StoreFile* file) {
  const HostStatus s = host.HostQueryPathInfo(file->path.c_str(), &file->info);
  file->present = s == status::kOk;
  if (s != status::kOk && !NamesNothing(s)) AddReadError(model, file->path, "cannot be queried", s);
}

// Reads from `handle` until `length` bytes are in or the file ends; *got says how many came.
HostStatus ReadUpTo(Host& host, FileHandle handle, void* buffer, std::size_t length,
                    std::size_t* got) {
  *got = 0;
  while (*got < length) {
    const auto want = static_cast<std::uint32_t>(std::min<std::size_t>(length - *got, kReadChunk));
    std::uint32_t n = 0;
    const HostStatus s = host.HostRead(handle, static_cast<char*>(buffer) + *got, want, &n);
    if (s != status::kOk) return s;
    *got += n;
    if (n == 0) break;
  }
  return status::kOk;
}

// An open store file, closed when it goes.
class OpenFile {
 public:
  OpenFile(Host& host, const std::string& path) : host_(host) {
    std::uint32_t action = 0;
    status_ =
        host.HostOpen(path.c_str(), kOpenIfExists, kAccessReadOnly | kDenyNone, &handle_, &action);
  }
  ~OpenFile() {
    if (status_ == status::kOk) host_.HostClose(handle_);
  }
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;

  HostStatus status() const { return status_; }
  HostStatus Read(void* buffer, std::size_t length, std::size_t* got) {
    return ReadUpTo(host_, handle_, buffer, length, got);
  }

 private:
  Host& host_;
  FileHandle handle_ = 0;
  HostStatus status_;
};

// QueryFile; true when the file is there and is a file (a directory is a read error).
bool QueryStoreFile(Host& host, StoreModel* model, StoreFile* file) {
  QueryFile(host, model, file);
  if (!file->present) return false;
  if ((file->info.attributes & kAttrDirectory) != 0) {
    model->readErrors.push_back(file->path + ": is a directory, where a file belongs");
    return false;
  }
  file->size = file->info.size;
  return true;
}

// QueryStoreFile, then at most the first `keep` bytes into file->bytes. A file of more than
// `limit` bytes (by its status) is tooLarge and not read.
void ReadFile(Host& host, StoreModel* model, StoreFile* file, std::size_t keep, std::size_t limit) {
  if (!QueryStoreFile(host, model, file)) return;
  if (file->info.size > limit) {
    file->tooLarge = true;
    return;
  }
  OpenFile open(host, file->path);
  HostStatus s = open.status();
  if (s == status::kOk) {
    file->bytes.resize(std::min<std::size_t>(keep, file->info.size));
    std::size_t got = 0;
    s = open.Read(file->bytes.data(), file->bytes.size(), &got);
    file->bytes.resize(got);
  }
  if (s != status::kOk) AddReadError(model, file->path, "cannot be read", s);
}

// Calls visit(const FindEntry&) for every entry of `pattern` except "." and "..". With
// `keep`, the search is not closed but handed to it.
template <typename Visit>
void Search(Host& host, std::vector<std::string>* errors, const std::string& pattern,
            std::uint32_t mask, Visit visit, HeldSearch* keep = nullptr) {
  SearchHandle handle = 0;
  FindEntry entry;
  HostStatus s = host.HostFindFirst(pattern.c_str(), mask, &handle, &entry);
  if (s != status::kOk) {
    if (!SearchFoundNothing(s)) AddReadError(errors, pattern, "cannot be searched", s);
    return;
  }
  while (s == status::kOk) {
    const std::string_view name(entry.name);
    if (name != "." && name != "..") visit(entry);
    s = host.HostFindNext(handle, &entry);
  }
  if (s != status::kNoMoreFiles) AddReadError(errors, pattern, "search ended early", s);
  if (keep != nullptr)
    *keep = HeldSearch(host, handle);
  else
    host.HostFindClose(handle);
}
template <typename Visit>
void Search(Host& host, StoreModel* model, const std::string& pattern, std::uint32_t mask,
            Visit visit) {
  Search(host, &model->readErrors, pattern, mask, visit);
}

// The long name as a node holds it: apart, or null when there is none.
std::shared_ptr<const naming::LongNameValue> Shared(std::optional<naming::LongNameValue> value) {
  if (!value) return nullptr;
  return std::make_shared<const naming::LongNameValue>(std::move(*value));
}

// The `.LONGNAME` attribute of `path`, when it has one.
std::optional<naming::LongNameValue> QueryLongName(Host& host, std::vector<std::string>* errors,
                                                   const std::string& path) {
  std::vector<unsigned char> names(ea::kNameListOverhead + std::strlen(naming::kLongNameEa));
  ea::EncodeNameList(names.data(), naming::kLongNameEa);
  std::vector<unsigned char> list(1024);
  std::uint32_t needed = 0;
  HostStatus s = host.HostQueryEas(path.c_str(), names.data(), list.data(),
                                   static_cast<std::uint32_t>(list.size()), &needed);
  if (s == status::kBufferOverflow && needed > list.size()) {
    list.resize(needed);
    s = host.HostQueryEas(path.c_str(), names.data(), list.data(),
                          static_cast<std::uint32_t>(list.size()), &needed);
  }
  if (s == status::kEasNotSupported) return std::nullopt;
  if (s != status::kOk) {
    AddReadError(errors, path, "extended attributes cannot be read", s);
    return std::nullopt;
  }
  std::optional<naming::LongNameValue> value;
  ea::ForEachEntry(list.data(), list.size(), [&](const ea::EntryView& e) {
    if (e.name == naming::kLongNameEa && e.valueLength != 0)
      value = naming::DecodeLongNameValue(e.value, e.valueLength);
  });
  return value;
}

// The entries of the directory `path` into node->children, each with its status and its
// `.LONGNAME`: with `whole`, everything below them too; else each directory among them is
// left unread. With `keep`, the search of `path` is handed to it, open.
void ReadChildren(Host& host, std::vector<std::string>* errors, const std::string& path,
                  TreeNode* node, bool whole, HeldSearch* keep = nullptr) {
  node->unread = false;
  Search(
      host, errors, JoinName(host, path, "*"), kAllEntries,
      [&](const FindEntry& entry) {
        const std::string childPath = JoinName(host, path, entry.name);
        if (childPath.size() > kMaxPathChars) {
          node->tooDeep = true;
          return;
        }
        TreeNode child;
        child.name = entry.name;
        child.info = entry.status;
        child.directory = (entry.status.attributes & kAttrDirectory) != 0;
        child.longName = Shared(QueryLongName(host, errors, childPath));
        if (child.directory && whole)
          ReadChildren(host, errors, childPath, &child, true);
        else
          child.unread = child.directory;
        node->children.push_back(std::move(child));
      },
      keep);
}

// The tree at `path` into `node`: its own `.LONGNAME` and, for a directory, everything below
// it, or (without `whole`) nothing below it yet.
void ReadTree(Host& host, StoreModel* model, const std::string& path, TreeNode* node,
              bool whole = true) {
  node->longName = Shared(QueryLongName(host, &model->readErrors, path));
  if (!node->directory) return;
  if (whole)
    ReadChildren(host, &model->readErrors, path, node, true);
  else
    node->unread = true;
}

void ReadControlFile(Host& host, StoreModel* model) {
  model->control.file.path = JoinName(host, model->bootDirectory, layout::kControlFile);
  // The block is its first 512 bytes; whatever follows is only counted.
  ReadFile(host, model, &model->control.file, kControlBlockSize, UINT32_MAX);
  const std::string& bytes = model->control.file.bytes;
  if (bytes.size() >= kControlBlockSize)
    model->control.block = DecodeControlBlock(reinterpret_cast<const unsigned char*>(bytes.data()));
}

// Reads a catalogue record by record through one buffer, never holding the file; keeps at most
// kMaxCatalogueRecords records, and a file with more is tooLarge.
void ReadRecords(Host& host, StoreModel* model, StoreFile* file, CatalogueContents* contents) {
  if (!QueryStoreFile(host, model, file)) return;
  OpenFile open(host, file->path);
  HostStatus s = open.status();
  constexpr std::size_t kRecordsPerRead = 64;
  std::vector<unsigned char> buffer(kRecordsPerRead * kArchiveRecordSize);
  std::uint64_t total = 0;
  while (s == status::kOk) {
    const std::size_t room = kMaxCatalogueRecords - contents->records.size();
    const std::size_t want = std::min(kRecordsPerRead, room == 0 ? 1 : room) * kArchiveRecordSize;
    std::size_t got = 0;
    s = open.Read(buffer.data(), want, &got);
    total += got;
    if (room == 0 && got != 0) {
      file->tooLarge = true;
      break;
    }
    const CatalogueContents part = DecodeCatalogue(buffer.data(), got);
    contents->records.insert(contents->records.end(), part.records.begin(), part.records.end());
    contents->trailingBytes = part.trailingBytes;
    if (got < want) break;
  }
  if (s != status::kOk) AddReadError(model, file->path, "cannot be read", s);
  file->size = file->tooLarge ? std::max<std::uint64_t>(total, file->info.size) : total;
  if (file->tooLarge) contents->trailingBytes = 0;
}

void ReadCatalogue(Host& host, StoreModel* model) {
  Catalogue& c = model->catalogue;
  c.file.path = JoinName(host, model->storeDirectory, layout::kCatalogue);
  c.backup.path = JoinName(host, model->storeDirectory, layout::kCatalogueTemporary);
  ReadRecords(host, model, &c.file, &c.contents);
  QueryFile(host, model, &c.backup);
  if (!c.file.present && c.backup.present) {
    ReadRecords(host, model, &c.backup, &c.contents);
    c.fromBackup = true;
  }
}

// Reads the *.KEY files as the tool does: in search order, each read with one read of the size
// the search gave, all into one list that stops at 100 entries.
void ReadKeyLists(Host& host, StoreModel* model) {
  KeyLists& lists = model->keyLists;
  lists.pattern = JoinName(host, model->storeDirectory, layout::kKeyListPattern);
  KeyFileList all;
  Search(host, model, lists.pattern, kKeyListMask, [&](const FindEntry& entry) {
    if (lists.limitReached) return;
    KeyList list;
    list.name = entry.name;
    list.path = JoinName(host, model->storeDirectory, entry.name);
    list.size = entry.status.size;
    FileHandle handle = 0;
    std::uint32_t action = 0;
    HostStatus s = host.HostOpen(list.path.c_str(), kOpenIfExists, kAccessReadOnly | kDenyNone,
                                 &handle, &action);
    if (s != status::kOk) {
      AddReadError(model, list.path, "cannot be opened", s);
    } else {
      // One block of the list's exact size from the shell, as the tool takes it: a list the
      // shell has no block for (over 64 MiB) is skipped by both.
      ShellBlock text(host, list.size);
      list.tooLarge = list.size != 0 && !text;
      std::uint32_t got = 0;
      if (list.size != 0 && text) s = host.HostRead(handle, text.get(), list.size, &got);
      host.HostClose(handle);
      list.read = s == status::kOk && got == list.size && !list.tooLarge;
      if (s != status::kOk) AddReadError(model, list.path, "cannot be read", s);
      if (list.read && list.size != 0) {
        const std::uint16_t before = all.count;
        ParseKeyFileBuffer(host, text.chars(), list.size, &all);
        for (std::uint16_t i = before; i < all.count; ++i)
          list.entries.emplace_back(all.entries[i]);
      }
    }
    lists.lists.push_back(std::move(list));
    if (all.count >= kMaxKeyFiles) lists.limitReached = true;
  });
  const std::string configSys = model->drive + "\\CONFIG.SYS";
  for (std::uint16_t i = 0; i < all.count; ++i)
    if (configSys == all.entries[i]) lists.namesConfigSys = true;
  ReleaseKeyFileList(host, &all);
}

KeyState StateOf(const KeyEntry& e) {
  if (e.entry.sourcePath[0] == '\0' && e.entry.archivedPath[0] == '\0') return KeyState::kEmpty;
  if (e.entry.archivedPath[0] == '\0') return KeyState::kNotArchived;
  if (!e.copy) return KeyState::kCopyMissing;
  if (!e.source) return KeyState::kSourceGone;
  const bool sameSize = e.source->size == e.copy->size;
  const bool sameWrite = e.source->lastWriteDate == e.copy->lastWriteDate &&
                         e.source->lastWriteTime == e.copy->lastWriteTime;
  if (sameWrite) return sameSize ? KeyState::kSame : KeyState::kCopyDiffers;
  return KeyState::kChanged;
}

std::optional<FileStatus> QueryOptional(Host& host, StoreModel* model, std::string_view path,
                                        bool reportErrors) {
  if (path.empty()) return std::nullopt;
  const std::string p(path);
  FileStatus info;
  const HostStatus s = host.HostQueryPathInfo(p.c_str(), &info);
  if (s == status::kOk) return info;
  if (reportErrors && !NamesNothing(s)) AddReadError(model, p, "cannot be queried", s);
  return std::nullopt;
}

// Reads KEYS.$$$ as its count says, entry by entry: never more than 65535 entries are held,
// whatever the file's size; bytes behind the last entry are counted from its status.
void ReadKeyIndex(Host& host, StoreModel* model, KeyIndex* keys) {
  if (!QueryStoreFile(host, model, &keys->file)) return;
  KeyIndexContents& k = keys->contents;
  OpenFile open(host, keys->file.path);
  HostStatus s = open.status();
  constexpr std::size_t kEntriesPerRead = 64;
  std::vector<unsigned char> buffer(kEntriesPerRead * kKeyFileEntrySize);
  std::size_t got = 0;
  std::uint64_t total = 0;
  bool ended = false;  // the end of the file was met
  if (s == status::kOk) s = open.Read(buffer.data(), 2, &got);
  total = got;
  if (s == status::kOk && got < 2) {
    k.partialBytes = got;
    ended = true;
  } else if (s == status::kOk) {
    const KeyIndexContents head = DecodeKeyIndex(buffer.data(), 2);
    k.hasCount = true;
    k.count = head.count;
    k.expectedSize = head.expectedSize;
    while (s == status::kOk && k.entries.size() < k.count) {
      const std::size_t want =
          std::min(kEntriesPerRead, k.count - k.entries.size()) * kKeyFileEntrySize;
      s = open.Read(buffer.data(), want, &got);
      total += got;
      std::size_t at = 0;
      for (; got - at >= kKeyFileEntrySize; at += kKeyFileEntrySize)
        k.entries.push_back(DecodeKeyFileEntry(buffer.data() + at));
      if (got < want) {
        k.partialBytes = got - at;
        ended = true;
        break;
      }
    }
  }
  if (s != status::kOk) AddReadError(model, keys->file.path, "cannot be read", s);
  keys->file.size = ended ? total : std::max<std::uint64_t>(total, keys->file.info.size);
  if (k.hasCount && !ended) k.extraBytes = static_cast<std::size_t>(keys->file.size - total);
}

void ReadArchive(Host& host, StoreModel* model, ArchiveDirectory* archive, DesktopTree desktop) {
  StoreFile directory;
  directory.path = archive->path;
  QueryFile(host, model, &directory);
  archive->present = directory.present && (directory.info.attributes & kAttrDirectory) != 0;
  if (!archive->present) return;

  KeyIndex& keys = archive->keys;
  keys.file.path = JoinName(host, archive->path, layout::kKeyIndex);
  ReadKeyIndex(host, model, &keys);
  const std::string configSys = model->drive + "\\CONFIG.SYS";
  const std::string archiveFolded = naming::FoldPath(host, archive->path);
  for (const KeyFileEntry& entry : keys.contents.entries) {
    KeyEntry e;
    e.entry = entry;
    e.copy = QueryOptional(host, model, FieldText(entry.archivedPath), true);
    // A key path may name anything, or a drive that is not mapped: any failure is "gone".
    e.source = QueryOptional(host, model, FieldText(entry.sourcePath), false);
    e.state = StateOf(e);
    const std::string copy(FieldText(entry.archivedPath));
    // A key path that names a directory was copied as a tree, into the archive directory: a
    // copy the index places anywhere else is not read.
    if (e.copy && (e.copy->attributes & kAttrDirectory) != 0 &&
        naming::FoldPath(host, naming::ParentPath(host, copy)) == archiveFolded) {
      e.tree = std::make_unique<TreeNode>();
      e.tree->name = naming::LastName(host, copy);
      e.tree->info = *e.copy;
      e.tree->directory = true;
      ReadTree(host, model, copy, e.tree.get());
    }
    if (FieldText(entry.sourcePath) == configSys) keys.namesConfigSys = true;
    keys.entries.push_back(std::move(e));
  }
  // Each entry is held once, in keys.entries: up to 65535 of them.
  std::vector<KeyFileEntry>().swap(keys.contents.entries);

  const std::string desktopPath = JoinName(host, archive->path, layout::kDesktopCopy);
  FileStatus info;
  if (host.HostQueryPathInfo(desktopPath.c_str(), &info) == status::kOk &&
      (info.attributes & kAttrDirectory) != 0) {
    TreeNode root;
    root.name = layout::kDesktopCopy;
    root.info = info;
    root.directory = true;
    ReadTree(host, model, desktopPath, &root, desktop == DesktopTree::kWhole);
    archive->desktop = std::make_unique<TreeNode>(std::move(root));
  }
}

// Keeps the current directory of one drive and puts it back when it goes: the archive
// directories are resolved by making each the current directory.
class CurrentDirectoryKept {
 public:
  CurrentDirectoryKept(Host& host, char letter) : host_(host), letter_(letter) {
    char buffer[kMaxPathChars + 1];
    std::uint32_t length = sizeof buffer;
    kept_ = host.HostQueryCurrentDir(DriveNumber(), buffer, &length) == status::kOk;
    if (kept_) saved_ = std::string(1, letter) + ":\\" + buffer;
  }
  ~CurrentDirectoryKept() {
    if (kept_) host_.HostSetCurrentDir(saved_.c_str());
  }
  CurrentDirectoryKept(const CurrentDirectoryKept&) = delete;
  CurrentDirectoryKept& operator=(const CurrentDirectoryKept&) = delete;

  // The path that the host resolves `path` to, each name as it is on the drive
  // ("C:\VYR\ARCHIVES\0X" for 0x, 0X\. or .\0X alike), when it names a directory; else "".
  std::string Resolve(const std::string& path) {
    if (host_.HostSetCurrentDir(path.c_str()) != status::kOk) return {};
    char buffer[kMaxPathChars + 1];
    std::uint32_t length = sizeof buffer;
    if (host_.HostQueryCurrentDir(DriveNumber(), buffer, &length) != status::kOk) return {};
    return std::string(1, letter_) + ":\\" + buffer;
  }

 private:
  std::uint32_t DriveNumber() const { return static_cast<std::uint32_t>(letter_ - 'A' + 1); }

  Host& host_;
  char letter_;
  bool kept_ = false;
  std::string saved_;
};

// The archive directories, each once: a name is looked up by its exact spelling first, then by
// the directory the host resolves it to (or, for one that does not exist, its letters folded
// as the host folds them), so the scan is linear in the number of records.
class ArchiveIndex {
 public:
  ArchiveIndex(Host& host, StoreModel* model)
      : host_(host), model_(model), resolver_(host, model->drive[0]) {}

  // The archive directory that a record's `name` names, added when it is new; another
  // spelling of a known directory is kept among its otherNames.
  ArchiveDirectory& Named(std::string_view name) {
    bool created = false;
    bool newSpelling = false;
    ArchiveDirectory& archive = model_->archives[Find(name, &created, &newSpelling)];
    if (newSpelling && !created) archive.otherNames.emplace_back(name);
    return archive;
  }

  // A directory that the store's listing gives: when no record names it, it is added if
  // keep(archive) says so.
  template <typename Keep>
  void Listed(std::string_view name, Keep keep) {
    bool created = false;
    bool newSpelling = false;
    Find(name, &created, &newSpelling);
    if (created && !keep(model_->archives.back())) {
      model_->archives.pop_back();
      byIdentity_.erase(lastIdentity_);
      bySpelling_.erase(std::string(name));
    }
  }

 private:
  // The index of the archive directory `name` names; *created when the directory was added
  // now, *newSpelling when this spelling was not met before.
  std::size_t Find(std::string_view name, bool* created, bool* newSpelling) {
    *created = false;
    *newSpelling = false;
    const std::string spelling(name);
    if (const auto known = bySpelling_.find(spelling); known != bySpelling_.end())
      return known->second;
    *newSpelling = true;
    const std::string joined = JoinName(host_, model_->storeDirectory, name);
    const std::string resolved = resolver_.Resolve(joined);
    lastIdentity_ = resolved.empty() ? "?" + Folded(joined) : resolved;
    std::size_t index = model_->archives.size();
    if (const auto same = byIdentity_.find(lastIdentity_); same != byIdentity_.end()) {
      index = same->second;
    } else {
      ArchiveDirectory archive;
      archive.name = spelling;
      archive.path = resolved.empty() ? joined : resolved;
      model_->archives.push_back(std::move(archive));
      byIdentity_.emplace(lastIdentity_, index);
      *created = true;
    }
    bySpelling_.emplace(spelling, index);
    return index;
  }

  // Letters folded as ShellCompareNoCase folds them (ASCII alone).
  static std::string Folded(std::string text) {
    for (char& c : text)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
  }

  Host& host_;
  StoreModel* model_;
  CurrentDirectoryKept resolver_;
  std::unordered_map<std::string, std::size_t> bySpelling_;
  std::unordered_map<std::string, std::size_t> byIdentity_;
  std::string lastIdentity_;  // the identity the last Find looked up
};

void FindArchives(Host& host, StoreModel* model, DesktopTree desktop) {
  {
    ArchiveIndex index(host, model);
    for (const CatalogueRecord& record : model->catalogue.contents.records) {
      const std::string_view name = FieldText(record.directoryName);
      if (!name.empty()) index.Named(name).recordIds.push_back(record.archiveId);
    }
    // Directories of the store that hold an index but no record names (a run that stopped
    // before the catalogue was written leaves one).
    Search(host, model, JoinName(host, model->storeDirectory, "*"),
           kMustHaveDirectory | kAttrDirectory | kAttrHidden | kAttrSystem,
           [&](const FindEntry& entry) {
             // The directory in which a run makes the new archive is none of the store's.
             if (Host::ShellCompareNoCase(entry.name, layout::kWorkingArchive) == 0) return;
             index.Listed(entry.name, [&](const ArchiveDirectory& archive) {
               FileStatus info;
               const std::string keys = JoinName(host, archive.path, layout::kKeyIndex);
               return host.HostQueryPathInfo(keys.c_str(), &info) == status::kOk;
             });
           });
  }
  for (ArchiveDirectory& a : model->archives) ReadArchive(host, model, &a, desktop);
}

// CONFIG.X of the archive that stands. A run cut right after it put the new archive in 0X's
// place leaves the new CONFIG.X in 0X, on its way to the boot directory: that one is the
// archive's. Either that or a working directory left in the store is said in one line.
void ReadConfigCopy(Host& host, StoreModel* model) {
  std::vector<std::string> left;
  const std::string working = JoinName(host, model->storeDirectory, layout::kWorkingArchive);
  FileStatus info;
  if (host.HostQueryPathInfo(working.c_str(), &info) == status::kOk) left.push_back(working);
  StoreFile pending;
  pending.path = JoinName(host, JoinName(host, model->storeDirectory, layout::kOriginalArchive),
                          layout::kConfigCopy);
  QueryFile(host, model, &pending);
  if (pending.present) {
    left.push_back(pending.path + " (the new CONFIG.X, read as the archive's)");
    model->configCopy = std::move(pending);
  } else {
    model->configCopy.path = JoinName(host, model->bootDirectory, layout::kConfigCopy);
    QueryFile(host, model, &model->configCopy);
  }
  if (left.empty()) return;
  std::string line = "a cut run of vyr-mkarchive left ";
  for (std::size_t i = 0; i < left.size(); ++i) line += (i == 0 ? "" : " and ") + left[i];
  model->cutRunLeftovers = line + "; its next run removes them";
}

}  // namespace

char BootDriveLetter(Host& host) {
  std::uint32_t drive = 0;
  if (host.HostQueryBootDrive(&drive) != status::kOk || drive < 1 || drive > 26) return 'C';
  return static_cast<char>('A' + drive - 1);
}

void ReadTreeLevel(Host& host, const std::string& path, TreeNode* node,
                   std::vector<std::string>* readErrors, HeldSearch* search) {
  ReadChildren(host, readErrors, path, node, false, search);
}

void ReadTreeBelow(Host& host, const std::string& path, TreeNode* node,
                   std::vector<std::string>* readErrors) {
  ReadChildren(host, readErrors, path, node, true);
}

ReadOutcome ReadStore(Host& host, char letter, StoreModel* model, DesktopTree desktop) {
  model->drive = std::string(1, letter) + ":";
  model->storeDirectory = layout::StorePathOf(model->drive);
  model->bootDirectory = layout::BootPathOf(model->drive);

  FileStatus info;
  const HostStatus store = host.HostQueryPathInfo(model->storeDirectory.c_str(), &info);
  const HostStatus boot = host.HostQueryPathInfo(model->bootDirectory.c_str(), &info);
  if (store == status::kInvalidDrive || boot == status::kInvalidDrive)
    return ReadOutcome::kDriveNotMapped;
  if (NamesNothing(store) && NamesNothing(boot)) return ReadOutcome::kNoStore;

  ReadControlFile(host, model);
  ReadCatalogue(host, model);
  ReadKeyLists(host, model);
  FindArchives(host, model, desktop);
  ReadConfigCopy(host, model);
  StoreFile& menu = model->recoveryMenu;
  menu.path = JoinName(host, model->bootDirectory, layout::kRecoveryMenu);
  ReadFile(host, model, &menu, kMaxJudgedBytes, kMaxJudgedBytes);
  if (menu.tooLarge)
    model->recoveryLine.problem = std::to_string(menu.info.size) +
                                  " bytes, more than vyr-lsarchive judges of one line: not read";
  else if (menu.present)
    model->recoveryLine = DecodeRecoveryLine(menu.bytes);
  return ReadOutcome::kRead;
}

}  // namespace vyr::compare
