// HostFindFirst, HostFindNext, HostFindClose: a search takes the directory as it stands at its
// start, in the host's sort order (see DirListing::Sorted), leaving out entries whose VYR path
// would pass 259 characters as it leaves out invisible ones.
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/linux/attributes/dos_attrib.h"
#include "host/linux/attributes/entry_status.h"
#include "host/linux/file_state.h"
#include "host/linux/linux_host.h"
#include "host/linux/names/name_rules.h"
#include "host/linux/threads/on_threads.h"
#include "host/linux/paths/path_resolver.h"
#include "host/linux/names/pattern.h"

namespace vyr::linuxhost {
namespace {

// Whether the mask lets an entry of this attribute word be found.
bool MaskAccepts(std::uint32_t mask, std::uint32_t word) {
  const bool onlyDirectories = (mask & kMustHaveDirectory) != 0;
  const std::uint32_t allowed = mask | (onlyDirectories ? kAttrDirectory : 0);
  if ((word & (kAttrHidden | kAttrSystem | kAttrDirectory) & ~allowed) != 0) return false;
  return !onlyDirectories || (word & kAttrDirectory) != 0;
}

void FillFindEntry(const Search& search, const FoundEntry& found, FindEntry* e) {
  e->status = found.status;
  e->nameLength = found.nameBytes;
  std::memcpy(e->name, search.names.data() + found.nameAt, found.nameBytes);
  e->name[found.nameBytes] = '\0';
}

// Appends the names of the entry's user attributes to `names`, each followed by a zero byte;
// false (and nothing appended) when they cannot be listed. A file system without extended
// attributes lists none.
bool ListUserNames(const EntryRef& ref, std::string* names) {
  char small[256];
  std::string large;
  char* buffer = small;
  ssize_t n = ref.ListXattrs(small, sizeof small);
  while (n < 0 && errno == ERANGE) {
    const ssize_t need = ref.ListXattrs(nullptr, 0);
    if (need < 0) return false;
    large.resize(static_cast<std::size_t>(need) + 64);
    buffer = large.data();
    n = ref.ListXattrs(buffer, large.size());
  }
  if (n < 0) return errno == ENOTSUP;
  for (std::size_t at = 0; at < static_cast<std::size_t>(n);) {
    const std::string_view key(buffer + at);
    at += key.size() + 1;
    if (key.size() > 5 && key.substr(0, 5) == "user.") {
      names->append(key);
      names->push_back('\0');
    }
  }
  return true;
}

// What a search reads of one entry from Linux: its status, the names of its user attributes
// and its stored word. Reading it needs nothing of the search, so that the entries of a large
// directory are read side by side.
struct Probe {
  bool fileOrDirectory = false;
  bool shortage = false;  // memory ran short while reading it
  EntryInfo info;
  bool namesKnown = false;
  std::string names;  // the user attribute names, each followed by a zero byte
  StoredValue stored = StoredValue::kAbsent;
  std::string value;  // the stored word's value, when kStored
};

// Reads the entry `linuxName` of `dirFd` ("" for `dirFd` itself) into `p`, whose strings are
// reused.
void ProbeEntry(int dirFd, const char* linuxName, Probe* p) noexcept {
  p->shortage = false;
  p->names.clear();
  p->fileOrDirectory = StatEntry(dirFd, linuxName, &p->info) == status::kOk &&
                       (S_ISREG(p->info.st.st_mode) || S_ISDIR(p->info.st.st_mode));
  if (!p->fileOrDirectory) return;
  try {
    const EntryRef ref =
        *linuxName == '\0' ? EntryRef::OfFd(dirFd) : EntryRef::At(dirFd, linuxName);
    // A file's attribute names are listed, for a copy of it that follows; its word is read
    // only when the list holds it.
    p->namesKnown = S_ISREG(p->info.st.st_mode) && ListUserNames(ref, &p->names);
    p->stored = p->namesKnown && !ListHolds(p->names, kDosAttribKey)
                    ? StoredValue::kAbsent
                    : ReadStoredValue(ref, &p->value);
  } catch (const std::bad_alloc&) {
    p->shortage = true;
  }
}

// Adds the entry read into `p`, shown as `name`, when it is still a file or a directory and
// the mask accepts it; one that is no longer either is noted. Throws std::bad_alloc.
void AddProbed(const Probe& p, int dirFd, const char* linuxName, std::string_view name,
               std::uint32_t mask, const HostNotes* notes, Search* out) {
  if (p.shortage) throw std::bad_alloc();
  if (!p.fileOrDirectory) {
    if (notes != nullptr) {
      notes->Note("listing leaves out " + NotePath(dirFd, linuxName) +
                  ": no longer a file or a directory");
    }
    return;
  }
  std::optional<std::uint32_t> word;
  if (p.stored == StoredValue::kStored && !p.value.empty()) word = ParseDosAttrib(p.value);
  const FileStatus st = MakeFileStatus(p.info, word);
  if (!MaskAccepts(mask, st.attributes)) return;
  const bool namesKnown = p.namesKnown && p.names.size() <= UINT16_MAX;
  const std::size_t namesAt = out->xattrNames.size();
  if (namesKnown) out->xattrNames.append(p.names);
  FoundEntry found;
  found.status = st;
  found.nameAt = static_cast<std::uint32_t>(out->names.size());
  found.nameBytes = static_cast<std::uint8_t>(name.size());
  // A file's status, attribute names and stored word, for a copy of it that follows
  // (KnownSource).
  if (S_ISREG(p.info.st.st_mode)) {
    found.mode = p.info.st.st_mode;
    found.size = p.info.st.st_size;
    found.lastWrite = p.info.st.st_mtim;
    found.namesKnown = namesKnown;
    found.namesAt = static_cast<std::uint32_t>(namesAt);
    found.namesBytes = static_cast<std::uint16_t>(out->xattrNames.size() - namesAt);
    if (p.stored == StoredValue::kAbsent) {
      found.word = FoundEntry::Word::kAbsent;
    } else if (p.stored == StoredValue::kStored && p.value.size() <= UINT8_MAX) {
      found.word = FoundEntry::Word::kStored;
      found.wordAt = static_cast<std::uint32_t>(out->words.size());
      found.wordBytes = static_cast<std::uint8_t>(p.value.size());
      out->words.append(p.value);
    }
  }
  out->entries.push_back(found);
  out->names.append(name);
}

// The entries of a large directory are read in groups of this many, each shared out among
// up to kProbeThreads threads (executor.h, the caller's included): 50,000 entries read in a
// row held a copy's start back by half a second. A smaller directory is read on the caller's
// thread alone.
constexpr std::size_t kProbeGroup = 2048;
constexpr std::size_t kProbeAlone = 256;

// The entries of a directory that a search takes, in order, read a group at a time.
class ProbeGroups {
 public:
  // Up to `threads` read a group of kProbeAlone entries or more (the caller's included).
  ProbeGroups(Executor& executor, int dirFd, std::uint32_t mask, const HostNotes* notes,
              std::size_t threads, Search* out)
      : executor_(executor), dirFd_(dirFd), mask_(mask), notes_(notes), threads_(threads),
        out_(out) {}

  // Adds `e` (after those added before), or notes it left out when `tooLong` (its path
  // would pass the limit). Throws std::bad_alloc.
  void Add(const ListedEntry* e, bool tooLong) {
    group_.push_back({e, tooLong});
    if (group_.size() == kProbeGroup) Finish();
  }

  // Reads and adds the entries given since the last call. Throws std::bad_alloc.
  void Finish() {
    if (probes_.size() < group_.size()) probes_.resize(group_.size());
    const std::size_t parts =
        group_.size() < kProbeAlone ? 1 : std::min(threads_, group_.size() / 64);
    std::atomic<std::size_t> next{0};
    OnThreads(executor_, std::max<std::size_t>(parts, 1), [this, &next](std::size_t) {
      for (std::size_t i; (i = next.fetch_add(1, std::memory_order_relaxed)) < group_.size();) {
        if (!group_[i].tooLong) ProbeEntry(dirFd_, group_[i].e->LinuxNameCStr(), &probes_[i]);
      }
    });
    for (std::size_t i = 0; i < group_.size(); ++i) {
      const ListedEntry& e = *group_[i].e;
      if (!group_[i].tooLong) {
        AddProbed(probes_[i], dirFd_, e.LinuxNameCStr(), e.name(), mask_, notes_, out_);
      } else if (notes_ != nullptr) {
        notes_->Note("listing leaves out " + NotePath(dirFd_, e.linuxName()) + ": " +
                     std::string(kWhyPathTooLong));
      }
    }
    group_.clear();
  }

 private:
  struct Candidate {
    const ListedEntry* e;
    bool tooLong;
  };
  Executor& executor_;
  const int dirFd_;
  const std::uint32_t mask_;
  const HostNotes* const notes_;
  const std::size_t threads_;
  Search* const out_;
  std::vector<Candidate> group_;
  std::vector<Probe> probes_;  // kept from group to group, for their strings' room
};

// Adds the entry `linuxName` of `dirFd` ("" for `dirFd` itself) as AddProbed does.
void AddIfAccepted(int dirFd, const char* linuxName, std::string_view name, std::uint32_t mask,
                   const HostNotes* notes, Search* out) {
  Probe p;
  ProbeEntry(dirFd, linuxName, &p);
  AddProbed(p, dirFd, linuxName, name, mask, notes, out);
}

}  // namespace

HostStatus LinuxHost::HostFindFirst(const char* pattern, std::uint32_t mask, SearchHandle* handle,
                                    FindEntry* entry) {
  if (pattern == nullptr || handle == nullptr || entry == nullptr) {
    return status::kInvalidParameter;
  }
  FileState& fs = *files_;
  Location loc;
  if (HostStatus s = Resolve(fs, pattern, &loc, LastName::kPattern); s != status::kOk) return s;
  if (loc.isRoot) return status::kFileNotFound;
  // A search shows each file's size and word: those still being filled are finished first.
  if (fs.later.Busy() && fs.later.HasUnderwayIn(loc.dirId)) fs.later.Settle();

  Search search;
  search.dirId = loc.dirId;
  search.drive = loc.drive;
  search.driveChanges = loc.drive->changes;
  const int dirFd = loc.dirFd();
  const HostNotes* notes = loc.drive->cache->notes();
  if (!HasWildcards(fs.page, loc.name)) {
    // The path of that one name was held to the 259-character limit when it was checked.
    const ListedEntry* e = loc.listing->Find(loc.folded, loc.name);
    if (e != nullptr && e->kind() != EntryKind::kOther) {
      AddIfAccepted(dirFd, e->LinuxNameCStr(), e->name(), mask, notes, &search);
    }
  } else {
    const bool inRoot = loc.chain().size() == 1;
    if (!inRoot && (mask & (kAttrDirectory | kMustHaveDirectory)) != 0) {
      if (MatchPattern(fs.page, loc.folded, ".")) {
        AddIfAccepted(dirFd, "", ".", mask, notes, &search);
      }
      if (MatchPattern(fs.page, loc.folded, "..")) {
        AddIfAccepted(dirFd, "..", "..", mask, notes, &search);
      }
    }
    // The directory's own path counts, however the pattern reached it (relative, in another
    // letter case): its names as they stand on disk. Listings are kept per directory, whatever
    // its path, so the limit is applied here, to the path the directory has now.
    const std::size_t dirChars = PathChars(fs.page, loc.dirNames());
    const auto& sorted = loc.listing->Sorted();
    std::size_t nameBytes = 0;
    for (const ListedEntry* e : sorted) nameBytes += e->name().size();
    search.entries.reserve(sorted.size() + 2);
    search.names.reserve(nameBytes + 3);
    const bool everyName = MatchesEveryName(loc.folded);
    // With one copy thread asked for, the host runs on the caller's thread alone.
    ProbeGroups groups(fs.executor, dirFd, mask, notes, fs.copyThreads == 1 ? 1 : kProbeThreads,
                       &search);
    for (const ListedEntry* e : sorted) {
      if (e->kind() == EntryKind::kOther) continue;
      if (!everyName && !MatchPattern(fs.page, loc.folded, e->folded())) continue;
      groups.Add(e, !FitsPathLimit(fs.page, dirChars, e->name()));
    }
    groups.Finish();
    // Until the search is closed, names in the directory resolve against the listing as it
    // stands (a walk of the directory is under way).
    if (!loc.drive->sharesTree) search.stand = ListingStand(loc.listing);
  }
  if (search.entries.empty()) return status::kFileNotFound;

  while (fs.nextSearch == 0 || fs.searches.count(fs.nextSearch) != 0) ++fs.nextSearch;
  const SearchHandle h = fs.nextSearch++;
  FillFindEntry(search, search.entries[0], entry);
  search.next = 1;
  fs.searches.emplace(h, std::move(search));
  *handle = h;
  return status::kOk;
}

HostStatus LinuxHost::HostFindNext(SearchHandle handle, FindEntry* entry) {
  const auto it = files_->searches.find(handle);
  if (it == files_->searches.end()) return status::kInvalidHandle;
  if (entry == nullptr) return status::kInvalidParameter;
  Search& search = it->second;
  if (search.next >= search.entries.size()) return status::kNoMoreFiles;
  FillFindEntry(search, search.entries[search.next++], entry);
  return status::kOk;
}

HostStatus LinuxHost::HostFindClose(SearchHandle handle) {
  return files_->searches.erase(handle) != 0 ? status::kOk : status::kInvalidHandle;
}

}  // namespace vyr::linuxhost
