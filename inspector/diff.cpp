/*
 * Compares one archive of the store with the live drives and gathers differences, live entries the
 * archive could not hold and read errors in a single DiffResult. Diff picks the archive, then a
 * Differ goes through the key files, the CONFIG.SYS copy and last the desktop, appending to the
 * same result. Desktop settles how the copy named its entries before CompareDirectory pairs live
 * and archived entries by those names and descends into directories that match. A failed host call
 * does not end the run: it is recorded as a read error and the comparison goes on with what
 * remains.
 */
#include "inspector/diff.h"

#include <algorithm>
#include <map>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "copy/long_names.h"
#include "copy/name_scan.h"
#include "host/ea_list.h"
#include "inspector/decode.h"

namespace vyr::inspector {
namespace {

// Asked for in each search, so that hidden and system entries and directories are listed beside
// plain files; one left out here would look removed from the live side.
constexpr std::uint32_t kAllEntries =
    kAttrReadOnly | kAttrHidden | kAttrSystem | kAttrArchived | kAttrDirectory;
// Both sides are read in steps of this size, and a read that gives less is taken as the end of the
// file.
constexpr std::uint32_t kChunk = 64 * 1024;

// A directory that already ends in a backslash gets no second one, and a bare drive stays
// drive-relative: "C:\" and "A" give "C:\A", while "C:" and "A" give "C:A". An empty directory
// gives "\A".
std::string Join(const std::string& directory, std::string_view name) {
  std::string path = directory;
  if (path.empty() || (path.back() != '\\' && path.back() != ':')) path += '\\';
  path += name;
  return path;
}

// Changes only the letters a to z and leaves other bytes as they are, so it needs no code page.
// Keys for sets and maps must be folded both when stored and when looked up.
std::string Fold(std::string_view name) {
  std::string folded(name);
  for (char& c : folded)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return folded;
}

// These statuses mean that nothing by that name is there, an ordinary finding in a comparison.
// Query turns them into an absent entry without a read error.
bool NamesNothing(HostStatus s) {
  return s == status::kFileNotFound || s == status::kPathNotFound || s == status::kInvalidDrive ||
         s == status::kInvalidName || s == status::kNameTooLong;
}

std::string StatusText(HostStatus s) {
  return "host status " + std::to_string(s);
}

// Whether the 8.3 drive takes `name` as it is: the name is its own 8.3 form.
bool Is83(const std::string& name) {
  // Twelve bytes are the longest 8.3 name: eight, the dot and three. The buffer below holds one
  // more for the closing zero. The final comparison is by exact bytes, so a name that differs from
  // its short form only in case does not pass.
  if (name.empty() || name.size() > 12) return false;
  char shortName[13];
  MakeShortName(name.c_str(), shortName);
  return name == shortName;
}

// How the copy changed names on its way to the archive. It decides which name pairs an archived
// entry with a live one, whether directory attributes and the long-name attribute are compared,
// and which reasons Unmatched looks for.
enum class CopyKind { kPlain, kLongToShort, kShortToLong };

// One entry of a live directory while that directory is compared. ReadLive fills the first three
// fields, CompareDirectory sets key, and matched becomes true once an archived entry has claimed
// it.
struct LiveEntry {
  std::string name;  // as the host lists it
  FileStatus info;
  bool directory = false;
  std::string key;  // the name the copy gave it in the archive
  bool matched = false;
};

using EaMap = std::map<std::string, std::string>;

// Holds what the passes of one comparison share. The host, the setup and the result are kept by
// reference and must outlive it; kind_ and liveLetter_ have their real values only once Desktop
// has set them.
class Differ {
 public:
  Differ(Host& host, const HostSetup& setup, DiffResult* result)
      : host_(host), setup_(setup), page_(setup.codePage), result_(*result) {}

  void KeyFiles(const StoreModel& model, const ArchiveDirectory& archive);
  void ConfigCopy(const StoreModel& model);
  void Desktop(const std::string& desktopPath, const ArchiveDirectory& archive,
               const std::string& storeDirectory);

 private:
  void Add(DiffKind kind, const std::string& path, const std::string& archived,
           const std::string& detail) {
    result_.differences.push_back({kind, path, archived, detail});
  }
  void ReadError(const std::string& path, const std::string& what, HostStatus s) {
    result_.readErrors.push_back(path + ": " + what + " (" + StatusText(s) + ")");
  }

  std::optional<FileStatus> Query(const std::string& path);
  bool ReadLive(const std::string& path, std::vector<LiveEntry>* entries);
  // "" when the bytes are the same; else what differs.
  std::string CompareBytes(const std::string& live, const FileStatus& liveInfo,
                           const std::string& archived, const FileStatus& archivedInfo);
  // An empty map means there are no attributes; nullopt means they could not be read, in which
  // case CompareEas reports nothing for the pair.
  std::optional<EaMap> Eas(const std::string& path);
  // Compares the extended attributes; `withoutLongName` leaves `.LONGNAME` out (the copy's
  // mapping writes it).
  void CompareEas(const std::string& live, const std::string& archived, bool withoutLongName);
  void CompareEntry(const std::string& live, const LiveEntry& liveEntry,
                    const std::string& archived, const TreeNode& archivedNode);
  void CompareDirectory(const std::string& live, const std::string& linuxDirectory,
                        const std::string& archived, const TreeNode& node);
  // Classifies a live entry that no archived entry matched: not held (and why) or added.
  void Unmatched(const std::string& live, const LiveEntry& entry, const TreeNode& node,
                 const std::string& archived);

  Host& host_;
  const HostSetup& setup_;
  CodePageText page_;
  DiffResult& result_;
  // Stays plain unless Desktop finds two drives that differ in long-name support. KeyFiles and
  // ConfigCopy do not depend on it.
  CopyKind kind_ = CopyKind::kPlain;
  char liveLetter_ = 0;
};

// Gives nullopt both for a path that is not there and for one the host failed to query; only the
// second leaves a read error, so the result tells them apart.
std::optional<FileStatus> Differ::Query(const std::string& path) {
  FileStatus info;
  const HostStatus s = host_.HostQueryPathInfo(path.c_str(), &info);
  if (s == status::kOk) return info;
  if (!NamesNothing(s)) ReadError(path, "cannot be queried", s);
  return std::nullopt;
}

bool Differ::ReadLive(const std::string& path, std::vector<LiveEntry>* entries) {
  SearchHandle handle = 0;
  FindEntry entry;
  const std::string pattern = Join(path, "*");
  HostStatus s = host_.HostFindFirst(pattern.c_str(), kAllEntries, &handle, &entry);
  // A search that finds nothing is an empty directory, not a failure. It returns true, so archived
  // entries below it are then reported as removed.
  if (s == status::kFileNotFound || s == status::kNoMoreFiles) return true;
  if (s != status::kOk) {
    ReadError(pattern, "cannot be searched", s);
    // False makes CompareDirectory leave the directory alone; otherwise each archived child would
    // be reported as removed merely because the search failed.
    return false;
  }
  while (s == status::kOk) {
    const std::string_view name(entry.name);
    // The entries for the directory itself and its parent must be dropped, or the comparison would
    // descend into the same directories again.
    if (name != "." && name != "..") {
      LiveEntry e;
      e.name = entry.name;
      e.info = entry.status;
      e.directory = (entry.status.attributes & kAttrDirectory) != 0;
      entries->push_back(std::move(e));
    }
    s = host_.HostFindNext(handle, &entry);
  }
  host_.HostFindClose(handle);
  // A search that breaks off is recorded, yet the entries listed so far are kept and the call
  // still returns true.
  if (s != status::kNoMoreFiles) ReadError(pattern, "search ended early", s);
  return true;
}

// An empty string stands for equal bytes and also for a file that could not be opened or read; the
// read error added on the way marks the second case. Different sizes settle the matter without
// opening either file.
std::string Differ::CompareBytes(const std::string& live, const FileStatus& liveInfo,
                                 const std::string& archived, const FileStatus& archivedInfo) {
  if (liveInfo.size != archivedInfo.size)
    return "size " + std::to_string(archivedInfo.size) + " -> " + std::to_string(liveInfo.size);
  FileHandle a = 0;
  FileHandle b = 0;
  std::uint32_t action = 0;
  HostStatus s =
      host_.HostOpen(live.c_str(), kOpenIfExists, kAccessReadOnly | kDenyNone, &a, &action);
  if (s != status::kOk) {
    ReadError(live, "cannot be opened", s);
    return "";
  }
  s = host_.HostOpen(archived.c_str(), kOpenIfExists, kAccessReadOnly | kDenyNone, &b, &action);
  if (s != status::kOk) {
    // The live file is already open at this point and must be closed on this way out too.
    host_.HostClose(a);
    ReadError(archived, "cannot be opened", s);
    return "";
  }
  std::vector<char> left(kChunk);
  std::vector<char> right(kChunk);
  std::string detail;
  std::uint64_t offset = 0;
  for (;;) {
    std::uint32_t gotLeft = 0;
    std::uint32_t gotRight = 0;
    s = host_.HostRead(a, left.data(), kChunk, &gotLeft);
    if (s != status::kOk) {
      ReadError(live, "cannot be read", s);
      break;
    }
    s = host_.HostRead(b, right.data(), kChunk, &gotRight);
    if (s != status::kOk) {
      ReadError(archived, "cannot be read", s);
      break;
    }
    // Only the part that both reads delivered can be compared. If one side gave less, the files
    // differ from the end of the shorter part, even when the shared bytes agree.
    const std::uint32_t common = std::min(gotLeft, gotRight);
    const auto mismatch = std::mismatch(left.begin(), left.begin() + common, right.begin());
    if (mismatch.first != left.begin() + common || gotLeft != gotRight) {
      // Adds the place within this step to the bytes of earlier steps, counted from 0. If the
      // first difference is at index 10 of the second step, the offset is 65536 + 10 = 65546.
      offset += static_cast<std::uint64_t>(mismatch.first - left.begin());
      detail = "same size, bytes differ from byte " + std::to_string(offset);
      break;
    }
    offset += common;
    // A file of exactly 65536 bytes fills the first step, so the loop runs once more, gets 0 bytes
    // from both sides, finds no mismatch and ends here.
    if (gotLeft < kChunk) break;
  }
  host_.HostClose(a);
  host_.HostClose(b);
  return detail;
}

// Starts with room for 1024 bytes and, when the host says more is needed, asks once more with the
// size it gave. If the list has grown again in between, the second status is reported as a read
// error.
std::optional<EaMap> Differ::Eas(const std::string& path) {
  std::vector<unsigned char> list(1024);
  std::uint32_t needed = 0;
  HostStatus s = host_.HostQueryEas(path.c_str(), nullptr, list.data(),
                                    static_cast<std::uint32_t>(list.size()), &needed);
  if (s == status::kBufferOverflow && needed > list.size()) {
    list.resize(needed);
    s = host_.HostQueryEas(path.c_str(), nullptr, list.data(),
                           static_cast<std::uint32_t>(list.size()), &needed);
  }
  EaMap eas;
  // A drive without extended attributes counts as a file that has none, so attributes held on the
  // other side show up as added or removed.
  if (s == status::kEasNotSupported) return eas;
  if (s != status::kOk) {
    ReadError(path, "extended attributes cannot be read", s);
    return std::nullopt;
  }
  // The map makes the comparison independent of the order in which the host lists the attributes.
  // Values are copied by their length and may contain zero bytes.
  ea::ForEachEntry(list.data(), list.size(), [&](const ea::EntryView& e) {
    eas[std::string(e.name)] = std::string(reinterpret_cast<const char*>(e.value), e.valueLength);
  });
  return eas;
}

// Puts all changes of one path into a single difference, for example "A removed, B changed, C
// added". Removed and changed names come first, in map order, then the added ones.
void Differ::CompareEas(const std::string& live, const std::string& archived,
                        bool withoutLongName) {
  // Both sides are read before either is tested, so a failure on the live side does not hide one
  // on the archived side.
  std::optional<EaMap> now = Eas(live);
  std::optional<EaMap> then = Eas(archived);
  if (!now || !then) return;
  if (withoutLongName) {
    now->erase(kLongNameEa);
    then->erase(kLongNameEa);
  }
  std::string detail;
  auto note = [&](const std::string& name, const char* what) {
    detail += (detail.empty() ? "" : ", ") + name + " " + what;
  };
  for (const auto& [name, value] : *then) {
    const auto it = now->find(name);
    if (it == now->end())
      note(name, "removed");
    else if (it->second != value)
      note(name, "changed");
  }
  for (const auto& [name, value] : *now)
    if (then->find(name) == then->end()) note(name, "added");
  if (!detail.empty()) Add(DiffKind::kEas, live, archived, detail);
}

// Works in two passes: first what the archive's index records, then the paths the key lists name
// now. The second pass finds files that were listed only after the archive was made.
void Differ::KeyFiles(const StoreModel& model, const ArchiveDirectory& archive) {
  // Folded paths already dealt with. An indexed source goes in before it is queried, even if it is
  // gone or has no copy, so the second pass cannot report it again. That pass inserts too, so a
  // path named by two lists is reported once.
  std::unordered_set<std::string> archivedSources;
  for (const KeyEntry& e : archive.keys.entries) {
    const std::string source(FieldText(e.entry.sourcePath));
    const std::string copy(FieldText(e.entry.archivedPath));
    if (source.empty()) continue;
    archivedSources.insert(Fold(source));
    const std::optional<FileStatus> live = Query(source);
    // Without a copy there is nothing to compare. The entry is reported only if the key file
    // exists now; when both are absent the two sides agree.
    if (copy.empty() || !e.copy) {
      if (live)
        Add(DiffKind::kAdded, source, "",
            copy.empty() ? "the archive holds no copy of it" : "its archived copy is missing");
      continue;
    }
    if (!live) {
      Add(DiffKind::kRemoved, source, copy, "");
      continue;
    }
    const std::string bytes = CompareBytes(source, *live, copy, *e.copy);
    if (!bytes.empty()) Add(DiffKind::kContent, source, copy, bytes);
    // The copy is made read-only alone; the index keeps the word the key file had.
    if (live->attributes != e.entry.attributes)
      Add(DiffKind::kAttributes, source, copy,
          AttributeLetters(e.entry.attributes) + " -> " + AttributeLetters(live->attributes));
    // Key copies keep their long-name attribute in the comparison, since the renaming that writes
    // it belongs to the desktop copy.
    CompareEas(source, copy, false);
  }
  // Key files the lists name now that the archive does not hold.
  for (const KeyList& list : model.keyLists.lists)
    for (const std::string& path : list.entries)
      if (!path.empty() && archivedSources.insert(Fold(path)).second && Query(path))
        Add(DiffKind::kAdded, path, "", "named by " + list.name + ", not in the archive");
}

// Does nothing when the store holds no copy of CONFIG.SYS. Content and extended attributes are
// compared here, but not the file attributes.
void Differ::ConfigCopy(const StoreModel& model) {
  if (!model.configCopy.present) return;
  const std::string source = model.drive + "\\CONFIG.SYS";
  const std::optional<FileStatus> live = Query(source);
  if (!live) {
    Add(DiffKind::kRemoved, source, model.configCopy.path, "");
    return;
  }
  const std::string bytes =
      CompareBytes(source, *live, model.configCopy.path, model.configCopy.info);
  if (!bytes.empty()) Add(DiffKind::kContent, source, model.configCopy.path, bytes);
  CompareEas(source, model.configCopy.path, false);
}

void Differ::CompareEntry(const std::string& live, const LiveEntry& liveEntry,
                          const std::string& archived, const TreeNode& node) {
  // An entry that changed between file and directory gets this one difference. Sizes, attributes
  // and contents of unlike kinds would say nothing useful, and CompareDirectory does not descend
  // either.
  if (liveEntry.directory != node.directory) {
    Add(DiffKind::kContent, live, archived,
        node.directory ? "a directory in the archive, a file now"
                       : "a file in the archive, a directory now");
    return;
  }
  // When names were mapped, the copy itself may have written the long-name attribute, so it is
  // kept out of the attribute comparison below.
  const bool mapped = kind_ != CopyKind::kPlain;
  if (!node.directory) {
    const std::string bytes = CompareBytes(live, liveEntry.info, archived, node.info);
    if (!bytes.empty()) Add(DiffKind::kContent, live, archived, bytes);
  }
  // A mapped copy creates its directories afresh: their words are not copied.
  if ((!node.directory || !mapped) && liveEntry.info.attributes != node.info.attributes)
    Add(DiffKind::kAttributes, live, archived,
        AttributeLetters(node.info.attributes) + " -> " +
            AttributeLetters(liveEntry.info.attributes));
  CompareEas(live, archived, mapped);
}

void Differ::Unmatched(const std::string& live, const LiveEntry& entry, const TreeNode& node,
                       const std::string& archived) {
  if (kind_ == CopyKind::kLongToShort && !entry.directory && !Is83(entry.name)) {
    char shortName[13];
    MakeShortName(entry.name.c_str(), shortName);
    for (const TreeNode& child : node.children) {
      // Only files are considered as holders of the short name. Both names are folded, so case
      // does not hide the clash.
      if (child.directory || Fold(child.name) != Fold(shortName)) continue;
      // The copy that holds the 8.3 name records the long name of the file it came from.
      const std::string holder =
          child.longName && child.longName->kind == LongNameValue::Kind::kText
              ? child.longName->text
              : child.name;
      result_.notHeld.push_back(
          {NotHeld::Reason::kReplaced, live, "",
           "its name is not 8.3 and " + holder + " took the same 8.3 name " + shortName});
      return;
    }
  }
  if (!entry.directory) {
    if (kind_ == CopyKind::kShortToLong && entry.key != entry.name) {
      FileStatus info;
      // The query serves as a test of the name. Statuses for a bad or too long name prove that the
      // drive refuses it; any other answer, including "not found", lets the checks go on.
      const HostStatus s = host_.HostQueryPathInfo(Join(archived, entry.key).c_str(), &info);
      if (s == status::kInvalidName || s == status::kNameTooLong) {
        result_.notHeld.push_back(
            {NotHeld::Reason::kPassedOver, live, "",
             "its recorded long name " + entry.key + " is not a name the archive's drive takes"});
        return;
      }
    }
    // Opened only to learn whether the file can be read, and closed again at once. Directories
    // skip this test.
    FileHandle handle = 0;
    std::uint32_t action = 0;
    const HostStatus s =
        host_.HostOpen(live.c_str(), kOpenIfExists, kAccessReadOnly | kDenyNone, &handle, &action);
    if (s != status::kOk) {
      result_.notHeld.push_back(
          {NotHeld::Reason::kPassedOver, live, "", "it cannot be read (" + StatusText(s) + ")"});
      return;
    }
    host_.HostClose(handle);
  }
  Add(DiffKind::kAdded, live, "", entry.directory ? "a directory" : "");
}

// Runs in three steps: give each live entry the name it would have in the archive, let each
// archived child claim one live entry, then classify the live entries left over. An empty
// linuxDirectory means that it is not known, and only the search for invisible entries is dropped.
void Differ::CompareDirectory(const std::string& live, const std::string& linuxDirectory,
                              const std::string& archived, const TreeNode& node) {
  std::vector<LiveEntry> entries;
  if (!ReadLive(live, &entries)) return;
  for (LiveEntry& e : entries) {
    e.key = e.name;
    if (kind_ != CopyKind::kShortToLong) continue;
    char longName[kPathBufferSize + 1] = {};
    // As the copy names it: by its recorded long name when that is one plain name (a
    // directory's once its invalid characters became '!'), else by its own.
    if (ReadLongName(host_, Join(live, e.name).c_str(), longName) != 0) {
      if (e.directory) ReplaceInvalidNameChars(host_, longName);
      if (copying::IsPlainName(host_, longName)) e.key = longName;
    }
  }
  // When two live entries fold to the same key, emplace keeps the first. The second can never be
  // claimed and goes to Unmatched.
  std::unordered_map<std::string, std::size_t> byKey;
  for (std::size_t i = 0; i < entries.size(); ++i) byKey.emplace(Fold(entries[i].key), i);
  // Claims a live entry at most once, so two archived children cannot both be compared with the
  // same live file.
  auto take = [&](const std::string& key) -> LiveEntry* {
    const auto it = byKey.find(Fold(key));
    if (it == byKey.end() || entries[it->second].matched) return nullptr;
    entries[it->second].matched = true;
    return &entries[it->second];
  };

  for (const TreeNode& child : node.children) {
    // An 8.3 copy of a long-name desktop names its entries by their `.LONGNAME`.
    std::string key = child.name;
    if (kind_ == CopyKind::kLongToShort && child.longName &&
        child.longName->kind == LongNameValue::Kind::kText)
      key = child.longName->text;
    LiveEntry* match = take(key);
    // The recorded long name is tried first; if no live entry bears it, the archived name itself
    // may still match.
    if (match == nullptr && key != child.name) match = take(child.name);
    const std::string archivedPath = Join(archived, child.name);
    if (match == nullptr) {
      Add(DiffKind::kRemoved, Join(live, key), archivedPath, child.directory ? "a directory" : "");
      continue;
    }
    const std::string livePath = Join(live, match->name);
    CompareEntry(livePath, *match, archivedPath, child);
    // A child marked too deep has not been read below this level, so descending would report its
    // live contents as added.
    if (child.directory && match->directory && !child.tooDeep) {
      // Stays empty when the parent is unknown or the name has no UTF-8 form, which turns off the
      // search for invisible entries in the whole subtree.
      std::string linuxChild;
      std::string utf8;
      if (!linuxDirectory.empty() && page_.ToUtf8(match->name, &utf8))
        linuxChild = linuxDirectory + "/" + utf8;
      CompareDirectory(livePath, linuxChild, archivedPath, child);
    }
  }

  // Names the host did show, in UTF-8 like the Linux names, so that entries known to be visible
  // are not also reported as invisible.
  std::unordered_set<std::string> listed;
  for (const LiveEntry& e : entries) {
    std::string utf8;
    if (page_.ToUtf8(e.name, &utf8)) listed.insert(utf8);
    if (!e.matched) Unmatched(Join(live, e.name), e, node, archived);
  }
  if (linuxDirectory.empty()) return;
  // Counts characters, not bytes: "C:\" followed by one double-byte character is 5 bytes but 4
  // characters.
  std::size_t chars = 0;
  for (std::size_t at = 0; at < live.size(); ++chars)
    at += page_.IsLeadByte(static_cast<std::uint8_t>(live[at])) && at + 1 < live.size() ? 2u : 1u;
  for (const UnseenEntry& u : ListUnseenEntries(setup_, liveLetter_, linuxDirectory, chars))
    if (listed.count(u.linuxName) == 0)
      result_.notHeld.push_back(
          {NotHeld::Reason::kInvisible, live, u.linuxName, "invisible on the host: " + u.why});
}

// Needs archive.desktop to be set and storeDirectory not to be empty, as both are used without a
// test; Diff checks the first before the call.
void Differ::Desktop(const std::string& desktopPath, const ArchiveDirectory& archive,
                     const std::string& storeDirectory) {
  const auto driveOf = [&](const std::string& path) -> const DriveSetup* {
    if (path.size() < 2 || path[1] != ':') return nullptr;
    // Clearing bit 0x20 turns a small letter into a capital: "c:\DESKTOP" gives 'C' and drive
    // index 2. A path without a drive letter gives no drive.
    const char letter = static_cast<char>(path[0] & ~0x20);
    if (letter < 'A' || letter > 'Z') return nullptr;
    return &setup_.drives[static_cast<std::size_t>(letter - 'A')];
  };
  const DriveSetup* source = driveOf(desktopPath);
  const DriveSetup* target = driveOf(storeDirectory);
  // As the copy engine decides: different drive letters (as bytes), then the naming kinds; a
  // volume that cannot be written counts as one without long names, as its probe fails.
  const bool differentDrive = desktopPath.empty() || desktopPath[0] != storeDirectory[0];
  const auto longNames = [](const DriveSetup* d) {
    return d != nullptr && d->mapped && !d->shortNames && !d->readOnly;
  };
  if (differentDrive && longNames(source) != longNames(target))
    kind_ = longNames(source) ? CopyKind::kLongToShort : CopyKind::kShortToLong;
  // Set before the early returns below, so the report can name the kind of copy even when the live
  // desktop is gone.
  result_.copyKind = kind_ == CopyKind::kPlain         ? "plain"
                     : kind_ == CopyKind::kLongToShort ? "long names to 8.3"
                                                       : "8.3 names to long";
  liveLetter_ = desktopPath.empty() ? 0 : static_cast<char>(desktopPath[0] & ~0x20);

  const std::string archived = Join(archive.path, archive.desktop->name);
  // A missing drive or directory gives one difference for the whole desktop instead of one for
  // each entry in it.
  if (source == nullptr || !source->mapped) {
    Add(DiffKind::kRemoved, desktopPath, archived,
        "the desktop's drive is not mapped" +
            (source != nullptr ? " (" + source->notMapped + ")" : std::string()));
    return;
  }
  const std::optional<FileStatus> info = Query(desktopPath);
  if (!info || (info->attributes & kAttrDirectory) == 0) {
    Add(DiffKind::kRemoved, desktopPath, archived, "the desktop directory is gone");
    return;
  }

  // The Linux directory of the desktop, name by name as the host shows them, to find what it
  // does not show.
  std::string linuxDirectory;
  if (source != nullptr && source->mapped) {
    // Names are appended with a slash in front, so a root of "/" must start as nothing, or the
    // path would begin with two slashes.
    std::string base = source->linuxRoot == "/" ? "" : source->linuxRoot;
    std::string at = desktopPath.substr(0, 2) + "\\";
    bool known = true;
    // Starts after the drive letter and colon. In "C:\DESKTOP" the first name is empty and
    // skipped, the second is DESKTOP.
    std::size_t start = 2;
    while (known && start < desktopPath.size()) {
      std::size_t end = start;
      while (end < desktopPath.size() && desktopPath[end] != '\\')
        end += page_.IsLeadByte(static_cast<std::uint8_t>(desktopPath[end])) &&
                       end + 1 < desktopPath.size()
                   ? 2u
                   : 1u;
      const std::string name = desktopPath.substr(start, end - start);
      start = end + 1;
      if (name.empty() || name == ".") continue;
      SearchHandle handle = 0;
      FindEntry entry;
      std::string utf8;
      const std::string path = Join(at, name);
      // Each name is searched for, not just appended, because the listing gives the spelling on
      // the drive, and Linux paths distinguish case.
      known = host_.HostFindFirst(path.c_str(), kAllEntries, &handle, &entry) == status::kOk;
      if (!known) break;
      host_.HostFindClose(handle);
      // A parent step or a name without a UTF-8 form ends the walk with linuxDirectory left empty;
      // the comparison then runs without the invisible entries.
      known = name != ".." && page_.ToUtf8(entry.name, &utf8);
      base += "/" + utf8;
      at = Join(at, entry.name);
    }
    if (known) linuxDirectory = base.empty() ? "/" : base;
  }
  CompareDirectory(desktopPath, linuxDirectory, archived, *archive.desktop);
}

// The archive of the record of id 0, else the tool's own 0X.
const ArchiveDirectory* OriginalArchive(const StoreModel& model, std::string* desktopPath) {
  // The desktop path is taken from the record even if no directory matches its name. If no record
  // has id 0, the path stays empty and Diff leaves the desktop out.
  for (const CatalogueRecord& r : model.catalogue.contents.records) {
    if (r.archiveId != 0) continue;
    *desktopPath = std::string(FieldText(r.desktopPath));
    for (const ArchiveDirectory& a : model.archives)
      if (Host::ShellCompareNoCase(a.name.c_str(),
                                   std::string(FieldText(r.directoryName)).c_str()) == 0)
        return &a;
  }
  for (const ArchiveDirectory& a : model.archives)
    if (Host::ShellCompareNoCase(a.name.c_str(), "0X") == 0) return &a;
  return nullptr;
}

}  // namespace

DiffResult Diff(Host& host, const HostSetup& setup, const StoreModel& model) {
  DiffResult result;
  std::string desktopPath;
  const ArchiveDirectory* archive = OriginalArchive(model, &desktopPath);
  // Without an archive nothing is compared, and the empty archivePath in the result says so.
  if (archive == nullptr || !archive->present) {
    result.readErrors.push_back(model.storeDirectory +
                                ": holds no original archive (no record of id 0, no 0X)");
    return result;
  }
  result.archivePath = archive->path;
  result.desktopPath = desktopPath;
  Differ differ(host, setup, &result);
  differ.KeyFiles(model, *archive);
  differ.ConfigCopy(model);
  // Both are needed: the copy to compare and the recorded path that tells where the live desktop
  // is.
  if (archive->desktop && !desktopPath.empty())
    differ.Desktop(desktopPath, *archive, model.storeDirectory);
  return result;
}

}  // namespace vyr::inspector
