// HostFindFirst, HostFindNext, HostFindClose: a search takes the directory as it stands at its
// start, in the host's sort order (see DirListing::Sorted), leaving out entries whose VYR path
// would pass 259 characters as it leaves out invisible ones.
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>

#include "host/linux/dos_attrib.h"
#include "host/linux/entry_status.h"
#include "host/linux/file_state.h"
#include "host/linux/linux_host.h"
#include "host/linux/name_rules.h"
#include "host/linux/path_resolver.h"
#include "host/linux/pattern.h"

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

// Adds the entry `linuxName` of `dirFd`, shown as `name`, when it is still a file or a
// directory and the mask accepts it; one that is no longer either is noted.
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

// `value` is room for reading its stored attribute word.
void AddIfAccepted(int dirFd, const char* linuxName, std::string_view name, std::uint32_t mask,
                   const HostNotes* notes, std::string* value, Search* out) {
  EntryInfo info;
  if (StatEntry(dirFd, linuxName, &info) != status::kOk ||
      (!S_ISREG(info.st.st_mode) && !S_ISDIR(info.st.st_mode))) {
    if (notes != nullptr) {
      notes->Note("listing leaves out " + NotePath(dirFd, linuxName) +
                  ": no longer a file or a directory");
    }
    return;
  }
  const EntryRef ref =
      *linuxName == '\0' ? EntryRef::OfFd(dirFd) : EntryRef::At(dirFd, linuxName);
  // A file's attribute names are listed, for a copy of it that follows; its word is read only
  // when the list holds it.
  const std::size_t namesAt = out->xattrNames.size();
  bool namesKnown = S_ISREG(info.st.st_mode) && ListUserNames(ref, &out->xattrNames);
  const StoredValue stored =
      namesKnown && !ListHolds(std::string_view(out->xattrNames).substr(namesAt), kDosAttribKey)
          ? StoredValue::kAbsent
          : ReadStoredValue(ref, value);
  std::optional<std::uint32_t> word;
  if (stored == StoredValue::kStored && !value->empty()) word = ParseDosAttrib(*value);
  const FileStatus st = MakeFileStatus(info, word);
  const bool accepted = MaskAccepts(mask, st.attributes);
  if (!accepted || out->xattrNames.size() - namesAt > UINT16_MAX) {
    out->xattrNames.resize(namesAt);
    namesKnown = false;
  }
  if (!accepted) return;
  FoundEntry found;
  found.status = st;
  found.nameAt = static_cast<std::uint32_t>(out->names.size());
  found.nameBytes = static_cast<std::uint8_t>(name.size());
  // A file's status, attribute names and stored word, for a copy of it that follows
  // (KnownSource).
  if (S_ISREG(info.st.st_mode)) {
    found.mode = info.st.st_mode;
    found.size = info.st.st_size;
    found.lastWrite = info.st.st_mtim;
    found.namesKnown = namesKnown;
    found.namesAt = static_cast<std::uint32_t>(namesAt);
    found.namesBytes = static_cast<std::uint16_t>(out->xattrNames.size() - namesAt);
    if (stored == StoredValue::kAbsent) {
      found.word = FoundEntry::Word::kAbsent;
    } else if (stored == StoredValue::kStored && value->size() <= UINT8_MAX) {
      found.word = FoundEntry::Word::kStored;
      found.wordAt = static_cast<std::uint32_t>(out->words.size());
      found.wordBytes = static_cast<std::uint8_t>(value->size());
      out->words.append(*value);
    }
  }
  out->entries.push_back(found);
  out->names.append(name);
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
  std::string wordValue;
  const int dirFd = loc.dirFd();
  const HostNotes* notes = loc.drive->cache->notes();
  if (!HasWildcards(fs.page, loc.name)) {
    // The path of that one name was held to the 259-character limit when it was checked.
    const ListedEntry* e = loc.listing->Find(loc.folded, loc.name);
    if (e != nullptr && e->kind() != EntryKind::kOther) {
      AddIfAccepted(dirFd, e->LinuxNameCStr(), e->name(), mask, notes, &wordValue, &search);
    }
  } else {
    const bool inRoot = loc.chain().size() == 1;
    if (!inRoot && (mask & (kAttrDirectory | kMustHaveDirectory)) != 0) {
      if (MatchPattern(fs.page, loc.folded, ".")) {
        AddIfAccepted(dirFd, "", ".", mask, notes, &wordValue, &search);
      }
      if (MatchPattern(fs.page, loc.folded, "..")) {
        AddIfAccepted(dirFd, "..", "..", mask, notes, &wordValue, &search);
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
    for (const ListedEntry* e : sorted) {
      if (e->kind() == EntryKind::kOther) continue;
      if (!everyName && !MatchPattern(fs.page, loc.folded, e->folded())) continue;
      if (!FitsPathLimit(fs.page, dirChars, e->name())) {
        if (notes != nullptr) {
          notes->Note("listing leaves out " + NotePath(dirFd, e->linuxName()) + ": " +
                      std::string(kWhyPathTooLong));
        }
        continue;
      }
      AddIfAccepted(dirFd, e->LinuxNameCStr(), e->name(), mask, notes, &wordValue, &search);
    }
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
