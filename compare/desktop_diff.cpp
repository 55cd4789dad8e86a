#include "compare/desktop_diff.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "compare/copy_naming.h"
#include "compare/decode.h"
#include "compare/held_search.h"
#include "compare/linux_path.h"
#include "compare/path_text.h"
#include "compare/store_reader.h"
#include "copy/naming.h"
#include "display/display_text.h"

namespace vyr::compare {
namespace {

constexpr std::uint32_t kAllEntries =
    kAttrReadOnly | kAttrHidden | kAttrSystem | kAttrArchived | kAttrDirectory;
// Holds an empty attribute list and nothing more.
constexpr std::uint32_t kEmptyListSize = 13;
// The entries of an archive directory whose files' contents are compared together.
constexpr std::size_t kCompareWindow = 1024;

// One entry of a live directory as the host lists it, its name in the names of its level
// (LiveLevel); its VYR path is joined when needed (LivePath), as a wide directory holds many
// entries at once.
struct LiveEntry {
  FileStatus info;
  std::uint32_t nameAt = 0;  // followed by a zero byte
  std::uint8_t nameBytes = 0;
  bool directory = false;
  std::uint32_t source = 0;  // the live directory it is in, among those copied together
};

// A live directory whose entries the copy took into one archive directory.
struct LiveDirectory {
  std::string path;
  // Empty when not known: the entries the host does not show are then not looked for.
  std::string linuxPath;
};

// What few slots hold beyond their live entry.
struct SlotExtra {
  std::string name;  // the name the copy gave, where it is not the entry's own
  // In a plain copy, the directories merged into the first after it.
  std::vector<LiveEntry> merged;
  std::optional<std::string> record;  // the long name the copy recorded
};

// The live entries that went under one name of an archive directory: one, or in a plain copy
// several directories whose names differ only in letter case, merged into the first (whose
// name, word and extended attributes the archive's directory keeps).
struct Slot {
  LiveEntry entry;
  std::unique_ptr<SlotExtra> extra;  // null in most slots

  const std::optional<std::string>& record() const {
    static const std::optional<std::string> kNone;
    return extra != nullptr ? extra->record : kNone;
  }
  bool named() const { return extra != nullptr && !extra->name.empty(); }
  SlotExtra& Extra() {
    if (extra == nullptr) extra = std::make_unique<SlotExtra>();
    return *extra;
  }
  // The entry merged last (the first when none was merged).
  const LiveEntry& last() const {
    return extra != nullptr && !extra->merged.empty() ? extra->merged.back() : entry;
  }
};

// The slots of an archive directory and the names of their live entries, one after another.
struct LiveLevel {
  std::vector<Slot> slots;
  std::string names;

  // The live entry's name, followed by a zero byte.
  std::string_view NameOf(const LiveEntry& e) const { return {names.data() + e.nameAt, e.nameBytes}; }
  // The name the copy gave the slot's entry, followed by a zero byte.
  std::string_view NameOf(const Slot& slot) const {
    return slot.named() ? std::string_view(slot.extra->name) : NameOf(slot.entry);
  }
};

// The slots of a level by the hashes of their folded names, at most one slot a folded name:
// open addressing with linear probing, each cell a hash and the slot's index plus one (0:
// free), a few bytes a slot where a node-based map takes dozens.
class SlotTable {
 public:
  // The slot of `hash` for which `same(index)` holds; none when there is none.
  template <typename Same>
  std::optional<std::uint32_t> Find(std::uint32_t hash, const Same& same) const {
    if (cells_.empty()) return std::nullopt;
    const std::size_t mask = cells_.size() - 1;
    for (std::size_t at = hash & mask; cells_[at].index != 0; at = (at + 1) & mask)
      if (cells_[at].hash == hash && same(cells_[at].index - 1)) return cells_[at].index - 1;
    return std::nullopt;
  }
  void Add(std::uint32_t hash, std::uint32_t index) {
    if (2 * (used_ + 1) > cells_.size()) Grow();
    Place(hash, index);
    ++used_;
  }

 private:
  struct Cell {
    std::uint32_t hash = 0;
    std::uint32_t index = 0;
  };
  void Place(std::uint32_t hash, std::uint32_t index) {
    const std::size_t mask = cells_.size() - 1;
    std::size_t at = hash & mask;
    while (cells_[at].index != 0) at = (at + 1) & mask;
    cells_[at] = {hash, index + 1};
  }
  void Grow() {
    std::vector<Cell> old = std::move(cells_);
    cells_.assign(std::max<std::size_t>(16, 2 * old.size()), Cell{});
    for (const Cell& c : old)
      if (c.index != 0) Place(c.hash, c.index - 1);
  }
  std::vector<Cell> cells_;  // a power of two of them, at most half in use
  std::size_t used_ = 0;
};

class DesktopDiffer {
 public:
  DesktopDiffer(DiffReading& reading, const HostSetup& setup, CopyKind kind, bool keepsEas,
                char liveLetter)
      : reading_(reading),
        host_(reading.host()),
        setup_(setup),
        page_(setup.codePage),
        kind_(kind),
        keepsEas_(keepsEas),
        liveLetter_(liveLetter) {}

  // Compares the archive directory `archived` (read as `node`) with the live directories
  // copied into it, in the order the copy took them.
  // `nested`: a directory below the top, not compared at all when some of its entries' paths
  // would pass 259 characters.
  void CompareDirectory(const std::vector<LiveDirectory>& sources, const std::string& archived,
                        const TreeNode& node, bool nested = false);
  // One entry `child` of the archive directory against the live entry of slot `slotIndex` of
  // `slots` (none: removed; else at `livePath`), and what is below the two; `compared` as for
  // CompareEntry.
  void CompareChild(const std::vector<LiveDirectory>& sources,
                    const LiveLevel& live, const TreeNode& child, const std::string& livePath,
                    const std::string& archivedPath,
                    const std::optional<std::size_t>& slotIndex,
                    const FileCompareRequest* compared);

 private:
  // `name` is followed by a zero byte.
  std::string Folded(std::string_view name) {
    char folded[naming::kFoldedNameSize];
    return std::string(folded, naming::FoldName(host_, name.data(), folded));
  }
  // The entries of `directory`, the `source`th of those copied together, into `entries`, their
  // names into `names`; its search stays open in `held`.
  bool ReadLive(const LiveDirectory& directory, std::uint32_t source,
                std::vector<LiveEntry>* entries, std::string* names,
                std::vector<HeldSearch>* held);
  // The VYR path of the live entry `e` of `sources`.
  std::string LivePath(const std::vector<LiveDirectory>& sources, const LiveLevel& level,
                       const LiveEntry& e) {
    return JoinName(host_, sources[e.source].path, level.NameOf(e));
  }
  // The Linux path of the live entry `e` of `sources`; empty when not known.
  std::string LinuxPath(const std::vector<LiveDirectory>& sources, const LiveLevel& level,
                        const LiveEntry& e);
  // The entries of `directory` that the host does not show, beside `entries`, which it does.
  void FindInvisible(const LiveDirectory& directory, const LiveLevel& level,
                     const std::vector<LiveEntry>& entries, std::vector<NotHeld>* notHeld);
  // Places every live entry of `sources` into the slots of the archive directory `archived`;
  // entries the copy could not hold go to `notHeld`. The searches of `sources` stay open in
  // `held`.
  LiveLevel Replay(const std::vector<LiveDirectory>& sources, const std::string& archived,
                   std::vector<NotHeld>* notHeld, std::vector<HeldSearch>* held);
  // Holds a search of the archive directory `archived` open in `held`; reads its entries into
  // `level` when `node` has them unread. The node whose children are compared: `node`, or
  // `level`.
  const TreeNode& ListArchived(const std::string& archived, const TreeNode& node,
                               TreeNode* level, std::vector<HeldSearch>* held);
  // `compared`: the contents of the two files as CompareContents found them; null when not
  // compared together.
  // `livePath`: the VYR path of the slot's entry.
  void CompareEntry(const Slot& slot, const std::string& livePath, const std::string& archived,
                    const TreeNode& node, const FileCompareRequest* compared);
  // `live`: the slots' level.
  // The live entry at `livePath`'s extended attributes as the copy carried them over, against
  // the archive's.
  void CompareEas(const LiveEntry& live, const std::string& livePath,
                  const std::optional<std::string>& record, const std::string& archived);
  // A live entry whose name the archive directory lacks.
  void Unmatched(const std::vector<LiveDirectory>& sources, const LiveLevel& live,
                 const Slot& slot);
  // The live path of an archive entry that no live entry took.
  std::string RemovedPath(const std::string& liveDirectory, const TreeNode& node);

  DiffReading& reading_;
  Host& host_;
  const HostSetup& setup_;
  CodePageText page_;
  CopyKind kind_;
  bool keepsEas_;
  char liveLetter_;
};

bool DesktopDiffer::ReadLive(const LiveDirectory& directory, std::uint32_t source,
                             std::vector<LiveEntry>* entries, std::string* names,
                             std::vector<HeldSearch>* held) {
  SearchHandle handle = 0;
  FindEntry entry;
  const std::string pattern = JoinName(host_, directory.path, "*");
  HostStatus s = host_.HostFindFirst(pattern.c_str(), kAllEntries, &handle, &entry);
  if (s == status::kFileNotFound || s == status::kNoMoreFiles) return true;
  if (s != status::kOk) {
    reading_.ReadError(pattern, "cannot be searched", s);
    return false;
  }
  held->emplace_back(host_, handle);
  while (s == status::kOk) {
    const std::string_view name(entry.name);
    if (name != "." && name != "..") {
      LiveEntry e;
      e.nameAt = static_cast<std::uint32_t>(names->size());
      e.nameBytes = entry.nameLength;
      names->append(name);
      names->push_back('\0');
      e.info = entry.status;
      e.directory = (entry.status.attributes & kAttrDirectory) != 0;
      e.source = source;
      entries->push_back(std::move(e));
    }
    s = host_.HostFindNext(handle, &entry);
  }
  if (s != status::kNoMoreFiles) reading_.ReadError(pattern, "search ended early", s);
  return true;
}

std::string DesktopDiffer::LinuxPath(const std::vector<LiveDirectory>& sources,
                                     const LiveLevel& level, const LiveEntry& e) {
  const std::string& parent = sources[e.source].linuxPath;
  std::string utf8;
  if (parent.empty() || !page_.ToUtf8(level.NameOf(e), &utf8)) return "";
  return (parent == "/" ? "" : parent) + "/" + utf8;
}

const TreeNode& DesktopDiffer::ListArchived(const std::string& archived, const TreeNode& node,
                                            TreeNode* level, std::vector<HeldSearch>* held) {
  HeldSearch search;
  if (node.unread) {
    level->name = node.name;
    level->info = node.info;
    level->directory = true;
    ReadTreeLevel(host_, archived, level, reading_.storeReadErrors(), &search);
  } else {
    // Only held: the entries were read with the store.
    SearchHandle handle = 0;
    FindEntry entry;
    const std::string pattern = JoinName(host_, archived, "*");
    if (host_.HostFindFirst(pattern.c_str(), kAllEntries, &handle, &entry) == status::kOk)
      search = HeldSearch(host_, handle);
  }
  held->push_back(std::move(search));
  return node.unread ? *level : node;
}

void DesktopDiffer::FindInvisible(const LiveDirectory& directory, const LiveLevel& level,
                                  const std::vector<LiveEntry>& entries,
                                  std::vector<NotHeld>* notHeld) {
  if (directory.linuxPath.empty()) return;
  const std::vector<UnseenEntry> unseen = ListUnseenEntries(
      setup_, liveLetter_, directory.linuxPath, CountChars(host_, directory.path));
  if (unseen.empty()) return;
  // The listed entries' Linux names, only where some entry was not shown.
  std::unordered_set<std::string> listed;
  for (const LiveEntry& e : entries) {
    std::string utf8;
    if (page_.ToUtf8(level.NameOf(e), &utf8)) listed.insert(utf8);
  }
  for (const UnseenEntry& u : unseen) {
    if (listed.count(u.linuxName) != 0) continue;
    if (u.working)
      reading_.AddWorkingEntry({directory.path, u.linuxName});
    else
      notHeld->push_back({NotHeld::Reason::kInvisible, directory.path, u.linuxName,
                          "invisible on the host: " + u.why});
  }
}

LiveLevel DesktopDiffer::Replay(const std::vector<LiveDirectory>& sources,
                                const std::string& archived, std::vector<NotHeld>* notHeld,
                                std::vector<HeldSearch>* held) {
  CopyNaming naming(host_, kind_, archived, keepsEas_);
  LiveLevel level;
  std::vector<Slot>& slots = level.slots;
  SlotTable slotOf;
  std::vector<NotHeld> invisible;
  for (std::uint32_t from = 0; from < sources.size(); ++from) {
    const LiveDirectory& source = sources[from];
    std::vector<LiveEntry> entries;
    if (!ReadLive(source, from, &entries, &level.names, held)) continue;
    FindInvisible(source, level, entries, &invisible);
    // Room for every entry at once: a wide directory's slots grow no spare room.
    slots.reserve(slots.size() + entries.size());
    for (LiveEntry& e : entries) {
      const std::string path = LivePath(sources, level, e);
      const std::string name(level.NameOf(e));
      Placement p = naming.Place(path, name, e.directory);
      if (!p.held) {
        notHeld->push_back({p.reason, path, "", p.why});
        continue;
      }
      const std::string folded = Folded(p.name);
      const auto hash = static_cast<std::uint32_t>(std::hash<std::string>{}(folded));
      const std::optional<std::uint32_t> at = slotOf.Find(
          hash, [&](std::uint32_t i) { return Folded(level.NameOf(slots[i])) == folded; });
      if (!at) {
        slotOf.Add(hash, static_cast<std::uint32_t>(slots.size()));
        Slot& slot = slots.emplace_back();
        if (p.name != name) slot.Extra().name = std::move(p.name);
        if (p.record) slot.Extra().record = std::move(p.record);
        slot.entry = e;
        continue;
      }
      // A plain copy takes the host's way with a name that is there already: a file replaces
      // the earlier file, a directory merges into the earlier directory.
      Slot& slot = slots[*at];
      const LiveEntry& earlier = slot.last();
      if (earlier.directory && e.directory) {
        slot.Extra().merged.push_back(e);
      } else if (!earlier.directory && !e.directory) {
        notHeld->push_back({NotHeld::Reason::kReplaced, LivePath(sources, level, earlier), "",
                            "replaced by " + path +
                                ", later in the search order, whose name differs only in "
                                "letter case"});
        // The slot keeps the name the copy gave first.
        if (level.NameOf(slot) != name) {
          std::string given(level.NameOf(slot));
          slot.Extra().name = std::move(given);
        }
        slot.entry = e;
        if (p.record || slot.extra != nullptr) slot.Extra().record = std::move(p.record);
        if (slot.extra != nullptr) slot.extra->merged.clear();
      } else {
        notHeld->push_back({NotHeld::Reason::kPassedOver, path, "",
                            std::string(earlier.directory ? "the directory " : "the file ") +
                                std::string(level.NameOf(earlier)) +
                                ", whose name differs only in letter case, stands before it"});
      }
    }
  }
  for (NotHeld& n : invisible) notHeld->push_back(std::move(n));
  return level;
}

void DesktopDiffer::CompareEas(const LiveEntry& live, const std::string& livePath,
                               const std::optional<std::string>& record,
                               const std::string& archived) {
  // What the copy gives the archive's entry: the live entry's attributes, and the recorded
  // long name written over a file's, or under a directory's (whose own attributes are copied
  // after it, so that a `.LONGNAME` it carries itself stands).
  std::optional<EaMap> expected = reading_.Eas(livePath);
  if (!expected) return;
  if (record) {
    std::string value = LongNameEaValue(*record);
    if (live.directory)
      expected->emplace(naming::kLongNameEa, std::move(value));
    else
      (*expected)[naming::kLongNameEa] = std::move(value);
  }
  if (!keepsEas_) {
    if (expected->empty()) return;
    std::string names;
    for (const auto& [name, value] : *expected) names += (names.empty() ? "" : ", ") + name;
    reading_.AddNotHeld({NotHeld::Reason::kNoEas, livePath, "",
                         "the archive's drive keeps no extended attributes: " + names + " lost"});
    return;
  }
  const std::optional<EaMap> actual = reading_.Eas(archived);
  if (!actual) return;
  const std::string detail = EaDifferences(*expected, *actual);
  if (!detail.empty()) reading_.Add(DiffKind::kEas, livePath, archived, detail);
}

void DesktopDiffer::CompareEntry(const Slot& slot, const std::string& livePath,
                                 const std::string& archived, const TreeNode& node,
                                 const FileCompareRequest* compared) {
  const LiveEntry& live = slot.entry;
  if (live.directory != node.directory) {
    reading_.Add(DiffKind::kContent, livePath, archived,
                 node.directory ? "a directory in the archive, a file now"
                                : "a file in the archive, a directory now");
    reading_.KeepNode(archived, node, true);
    return;
  }
  const std::size_t before = reading_.Differences();
  if (!node.directory) {
    const std::string bytes =
        compared != nullptr ? reading_.ContentDifference(*compared, livePath, archived)
                            : reading_.CompareBytes(livePath, live.info, archived, node.info);
    if (!bytes.empty()) reading_.Add(DiffKind::kContent, livePath, archived, bytes);
  }
  // Every copy gives a directory its source's word, a mapped one once its contents are in.
  if (live.info.attributes != node.info.attributes)
    reading_.Add(DiffKind::kAttributes, livePath, archived,
                 display::AttributeLetters(node.info.attributes) + " -> " +
                     display::AttributeLetters(live.info.attributes));
  CompareEas(live, livePath, slot.record(), archived);
  if (reading_.Differences() != before) reading_.KeepNode(archived, node, false);
}

void DesktopDiffer::Unmatched(const std::vector<LiveDirectory>& sources, const LiveLevel& live,
                              const Slot& slot) {
  const LiveEntry& e = slot.entry;
  const std::string path = LivePath(sources, live, e);
  if (!e.directory) {
    FileHandle handle = 0;
    std::uint32_t action = 0;
    const HostStatus s = host_.HostOpen(path.c_str(), kOpenIfExists, kAccessReadOnly | kDenyNone,
                                        &handle, &action);
    if (s != status::kOk) {
      reading_.AddNotHeld({NotHeld::Reason::kPassedOver, path, "",
                           "it cannot be read (host status " + std::to_string(s) + ")"});
      return;
    }
    host_.HostClose(handle);
  }
  reading_.Add(DiffKind::kAdded, path, "", e.directory ? "a directory" : "");
}

std::string DesktopDiffer::RemovedPath(const std::string& liveDirectory, const TreeNode& node) {
  // An 8.3 copy of a long-name desktop names it by its record; the 8.3 name of an entry of an
  // 8.3 desktop is not known once it is gone.
  if (kind_ == CopyKind::kLongToShort && node.longName &&
      node.longName->kind == naming::LongNameValue::Kind::kText &&
      naming::IsPlainName(host_, node.longName->text.c_str()))
    return JoinName(host_, liveDirectory, node.longName->text);
  return JoinName(host_, liveDirectory, node.name);
}

void DesktopDiffer::CompareDirectory(const std::vector<LiveDirectory>& sources,
                                     const std::string& archived, const TreeNode& given,
                                     bool nested) {
  // Each directory is listed once, on both sides, and its searches stay open until all below
  // it is compared: every entry's status, contents and attributes are then looked up in the
  // listings they read, never by reading a directory again.
  std::vector<HeldSearch> held;
  TreeNode level;
  const TreeNode& node = ListArchived(archived, given, &level, &held);
  if (nested && node.tooDeep) return;
  std::vector<NotHeld> notHeld;
  const LiveLevel live = Replay(sources, archived, &notHeld, &held);
  const std::vector<Slot>& slots = live.slots;

  // Each slot's archive entry, as the host resolves its name there: the entry of exactly that
  // name first, else the first whose name folds alike.
  // The children by the hashes of their folded names, in their order among the same hash.
  std::vector<std::pair<std::size_t, std::size_t>> childrenByHash;
  childrenByHash.reserve(node.children.size());
  for (std::size_t i = 0; i < node.children.size(); ++i)
    childrenByHash.emplace_back(std::hash<std::string>{}(Folded(node.children[i].name)), i);
  std::sort(childrenByHash.begin(), childrenByHash.end());
  std::vector<std::optional<std::size_t>> slotOfChild(node.children.size());
  std::vector<bool> matched(slots.size(), false);
  for (std::size_t s = 0; s < slots.size(); ++s) {
    const std::string folded = Folded(live.NameOf(slots[s]));
    const std::size_t hash = std::hash<std::string>{}(folded);
    std::optional<std::size_t> pick;
    for (auto it = std::lower_bound(childrenByHash.begin(), childrenByHash.end(),
                                    std::make_pair(hash, std::size_t{0}));
         it != childrenByHash.end() && it->first == hash; ++it) {
      const std::size_t i = it->second;
      if (Folded(node.children[i].name) != folded) continue;
      if (!pick || node.children[i].name == live.NameOf(slots[s])) pick = i;
    }
    if (!pick || slotOfChild[*pick]) continue;
    slotOfChild[*pick] = s;
    matched[s] = true;
  }

  // The children in windows: the contents of a window's files of equal sizes are compared
  // together, on the host's copy threads, and then each child in order.
  for (std::size_t window = 0; window < node.children.size(); window += kCompareWindow) {
    const std::size_t end = std::min(node.children.size(), window + kCompareWindow);
    std::vector<std::string> archivedPaths(end - window);
    std::vector<std::string> livePaths(end - window);
    std::vector<FileCompareRequest> requests;
    std::vector<std::size_t> requestOf(end - window, SIZE_MAX);
    for (std::size_t i = window; i < end; ++i) {
      const TreeNode& child = node.children[i];
      archivedPaths[i - window] = JoinName(host_, archived, child.name);
      if (!slotOfChild[i]) continue;
      const LiveEntry& e = slots[*slotOfChild[i]].entry;
      livePaths[i - window] = LivePath(sources, live, e);
      if (e.directory || child.directory || e.info.size != child.info.size) continue;
      requestOf[i - window] = requests.size();
      FileCompareRequest& r = requests.emplace_back();
      r.first = livePaths[i - window].c_str();
      r.second = archivedPaths[i - window].c_str();
      r.expectedSize = e.info.size;
    }
    reading_.CompareContents(&requests);
    for (std::size_t i = window; i < end; ++i)
      CompareChild(sources, live, node.children[i], livePaths[i - window],
                   archivedPaths[i - window], slotOfChild[i],
                   requestOf[i - window] == SIZE_MAX ? nullptr : &requests[requestOf[i - window]]);
  }
  for (std::size_t s = 0; s < slots.size(); ++s)
    if (!matched[s]) Unmatched(sources, live, slots[s]);
  for (NotHeld& n : notHeld) reading_.AddNotHeld(std::move(n));
}

void DesktopDiffer::CompareChild(const std::vector<LiveDirectory>& sources,
                                 const LiveLevel& live, const TreeNode& child,
                                 const std::string& livePath, const std::string& archivedPath,
                                 const std::optional<std::size_t>& slotIndex,
                                 const FileCompareRequest* compared) {
  if (!slotIndex) {
    reading_.Add(DiffKind::kRemoved, RemovedPath(sources.front().path, child), archivedPath,
                 child.directory ? "a directory" : "");
    reading_.KeepNode(archivedPath, child, true);
    return;
  }
  const Slot& slot = live.slots[*slotIndex];
  reading_.AddMatch({livePath, archivedPath, slot.entry.directory, child.directory});
  CompareEntry(slot, livePath, archivedPath, child, compared);
  if (!child.directory || !slot.entry.directory || child.tooDeep) return;
  std::vector<LiveDirectory> below;
  below.push_back({livePath, LinuxPath(sources, live, slot.entry)});
  if (slot.extra != nullptr)
    for (const LiveEntry& e : slot.extra->merged)
      below.push_back({LivePath(sources, live, e), LinuxPath(sources, live, e)});
  CompareDirectory(below, archivedPath, child, true);
}

const DriveSetup* DriveOf(const HostSetup& setup, const std::string& path) {
  if (path.size() < 2 || path[1] != ':') return nullptr;
  const char letter = static_cast<char>(path[0] & ~0x20);
  if (letter < 'A' || letter > 'Z') return nullptr;
  return &setup.drives[static_cast<std::size_t>(letter - 'A')];
}

}  // namespace

CopyKind TreeCopyKind(const HostSetup& setup, const std::string& sourcePath,
                      const std::string& storeDirectory) {
  const DriveSetup* source = DriveOf(setup, sourcePath);
  const DriveSetup* target = DriveOf(setup, storeDirectory);
  // As the copy engine decides: different drive letters (as bytes), then the naming kinds; a
  // volume that cannot be written counts as one without long names, as its probe fails.
  const bool differentDrive = sourcePath.empty() || sourcePath[0] != storeDirectory[0];
  const auto longNames = [](const DriveSetup* d) {
    return d != nullptr && d->mapped && !d->shortNames && !d->readOnly;
  };
  if (!differentDrive || longNames(source) == longNames(target)) return CopyKind::kPlain;
  return longNames(source) ? CopyKind::kLongToShort : CopyKind::kShortToLong;
}

const char* CopyKindName(CopyKind kind) {
  return kind == CopyKind::kPlain         ? "plain"
         : kind == CopyKind::kLongToShort ? "long names to 8.3"
                                          : "8.3 names to long";
}

void DiffTree(DiffReading& reading, const HostSetup& setup, CopyKind kind,
              const std::string& livePath, const std::string& archived, const TreeNode& node) {
  Host& host = reading.host();
  const DriveSetup* source = DriveOf(setup, livePath);
  if (source == nullptr) return;
  unsigned char list[kEmptyListSize];
  std::uint32_t needed = 0;
  const bool keepsEas = host.HostQueryEas(archived.c_str(), nullptr, list, kEmptyListSize,
                                          &needed) != status::kEasNotSupported;
  const CodePageText page(setup.codePage);
  DesktopDiffer differ(reading, setup, kind, keepsEas, static_cast<char>(livePath[0] & ~0x20));
  differ.CompareDirectory({{livePath, LinuxPathOf(host, page, *source, livePath)}}, archived,
                          node);
}

void DiffDesktop(DiffReading& reading, const HostSetup& setup, const std::string& desktopPath,
                 const ArchiveDirectory& archive, const std::string& storeDirectory,
                 std::string* copyKind) {
  Host& host = reading.host();
  const DriveSetup* source = DriveOf(setup, desktopPath);
  const CopyKind kind = TreeCopyKind(setup, desktopPath, storeDirectory);
  *copyKind = CopyKindName(kind);

  const std::string archived = JoinName(host, archive.path, archive.desktop->name);
  if (source == nullptr || !source->mapped) {
    reading.Add(DiffKind::kRemoved, desktopPath, archived,
                "the desktop's drive is not mapped" +
                    (source != nullptr ? " (" + source->notMapped + ")" : std::string()));
    reading.KeepNode(archived, *archive.desktop, true);
    return;
  }
  const std::optional<FileStatus> info = reading.Query(desktopPath);
  if (!info || (info->attributes & kAttrDirectory) == 0) {
    reading.Add(DiffKind::kRemoved, desktopPath, archived, "the desktop directory is gone");
    reading.KeepNode(archived, *archive.desktop, true);
    return;
  }
  DiffTree(reading, setup, kind, desktopPath, archived, *archive.desktop);
}

}  // namespace vyr::compare
