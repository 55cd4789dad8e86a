/*
 * Turns an open directory into a listing keyed by folded name and keeps it under the directory's
 * device and inode. Get compares the modification time with the listing's stamp and calls Read
 * only when they differ or nothing is kept; Read passes the names through MakeEntry, and those
 * accepted go to Add. listings_ and uses_ hold the same identities, each slot pointing at its
 * place in uses_, so the two must change together. Get and AddEmpty hand the caller its reference
 * before Trim runs, which keeps Trim from dropping the listing just returned.
 */
#include "host/linux/dir_cache.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "host/linux/errno_status.h"
#include "host/linux/name_rules.h"

namespace vyr::linuxhost {
namespace {

// Walks whole characters from the start, so a final byte equal to '.' counts only when a character
// begins there, not when it ends a longer one.
bool EndsWithDot(const CodePage& page, std::string_view name) {
  std::size_t last = 0;
  for (std::size_t i = 0; i < name.size();) {
    last = i;
    i += CharBytes(page, name, i);
  }
  return !name.empty() && last == name.size() - 1 && name[last] == '.';
}

bool SameTime(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

}  // namespace

bool InSearchOrder(const DirEntry& a, const DirEntry& b) {
  if (const int c = a.folded.compare(b.folded); c != 0) return c < 0;
  return a.name < b.name;
}

const DirEntry* DirListing::Find(std::string_view folded, std::string_view name) const {
  const auto it = byFolded_.find(std::string(folded));
  if (it == byFolded_.end() || it->second.empty()) return nullptr;
  const DirEntry* first = nullptr;
  for (const DirEntry& e : it->second) {
    if (e.name == name) return &e;
    // No exact match so far: the smallest name is remembered. If "Ab" and "aB" share a key, a
    // search for "AB" gives "Ab". The pointer returned is good only until the listing changes.
    if (first == nullptr || e.name < first->name) first = &e;
  }
  return first;
}

void DirListing::Add(DirEntry entry) {
  auto& alike = byFolded_[entry.folded];
  for (DirEntry& e : alike) {
    // The same Linux name replaces its entry, so size_ stays as it is.
    if (e.linuxName == entry.linuxName) {
      e = std::move(entry);
      return;
    }
  }
  alike.push_back(std::move(entry));
  ++size_;
}

void DirListing::Remove(std::string_view folded, std::string_view linuxName) {
  const auto it = byFolded_.find(std::string(folded));
  if (it == byFolded_.end()) return;
  auto& alike = it->second;
  const auto gone = std::remove_if(alike.begin(), alike.end(),
                                   [&](const DirEntry& e) { return e.linuxName == linuxName; });
  // Counted before the erase, which invalidates `gone`.
  size_ -= static_cast<std::size_t>(alike.end() - gone);
  alike.erase(gone, alike.end());
  if (alike.empty()) byFolded_.erase(it);
}

std::vector<const DirEntry*> DirListing::Sorted() const {
  std::vector<const DirEntry*> out;
  // A lower bound only, since one key may hold several entries.
  out.reserve(byFolded_.size());
  for (const auto& [key, alike] : byFolded_) {
    for (const DirEntry& e : alike) out.push_back(&e);
  }
  std::sort(out.begin(), out.end(),
            [](const DirEntry* a, const DirEntry* b) { return InSearchOrder(*a, *b); });
  return out;
}

// The name is written to `entry` before the checks, so after false its contents are not to be
// used.
bool DirCache::MakeEntry(std::string_view linuxName, EntryKind kind, DirEntry* entry) {
  const CodePage& page = codec_.page();
  if (linuxName.size() > kMaxNameBytes) return false;
  if (!codec_.ToCodePage(linuxName, &entry->name)) return false;
  if (CheckName(page, entry->name, shortNames_) != status::kOk) return false;
  if (EndsWithDot(page, entry->name)) return false;
  entry->linuxName.assign(linuxName);
  entry->folded = FoldName(page, entry->name);
  entry->kind = kind;
  return true;
}

HostStatus DirCache::Read(int dirFd, DirListing* listing) {
  listing->byFolded_.clear();
  listing->size_ = 0;
  // closedir closes the descriptor it was given, so the stream gets a duplicate and dirFd stays
  // open.
  const int fd = fcntl(dirFd, F_DUPFD_CLOEXEC, 0);
  if (fd < 0) return StatusFromErrno(errno);
  DIR* dir = fdopendir(fd);
  if (dir == nullptr) {
    const int error = errno;
    close(fd);
    return StatusFromErrno(error);
  }
  // The duplicate shares its file offset with dirFd, which an earlier read may have left at the
  // end.
  rewinddir(dir);
  DirEntry entry;
  errno = 0;
  while (const struct dirent* d = readdir(dir)) {
    const std::string_view linuxName(d->d_name);
    if (linuxName == "." || linuxName == "..") continue;
    unsigned char type = d->d_type;
    // Some file systems do not tell the type in the listing. A link is not followed, so it becomes
    // kOther whatever it points to.
    if (type == DT_UNKNOWN) {
      struct stat st;
      if (fstatat(dirFd, d->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      type = S_ISREG(st.st_mode) ? DT_REG : S_ISDIR(st.st_mode) ? DT_DIR : DT_LNK;
    }
    const EntryKind kind = type == DT_REG   ? EntryKind::kFile
                           : type == DT_DIR ? EntryKind::kDirectory
                                            : EntryKind::kOther;
    if (MakeEntry(linuxName, kind, &entry)) listing->Add(std::move(entry));
    // readdir returns null both at the end and on failure; only errno tells them apart, and the
    // calls above may have set it.
    errno = 0;
  }
  const int error = errno;
  closedir(dir);
  if (error != 0) return StatusFromErrno(error);
  return status::kOk;
}

HostStatus DirCache::Get(int dirFd, ListingPtr* listing, DirId* id) {
  struct stat st;
  if (fstat(dirFd, &st) != 0) return StatusFromErrno(errno);
  if (id != nullptr) *id = {st.st_dev, st.st_ino};
  return Get(dirFd, st, listing);
}

HostStatus DirCache::Get(int dirFd, const struct stat& st, ListingPtr* listing) {
  const DirId id{st.st_dev, st.st_ino};
  auto it = listings_.find(id);
  if (it != listings_.end()) {
    Slot& slot = it->second;
    DirListing& kept = *slot.listing;
    // After Changed the host has already updated the listing, so the directory's present time is
    // adopted instead of reading again.
    if (!kept.stampKnown_) {
      kept.stamp_ = st.st_mtim;
      kept.stampKnown_ = true;
    }
    Touch(slot);
    if (SameTime(kept.stamp_, st.st_mtim)) {
      *listing = slot.listing;
      return status::kOk;
    }
    // Read again in place: an operation holding this listing sees the new contents too.
    if (HostStatus s = Read(dirFd, &kept); s != status::kOk) {
      // `slot` lies inside the map's element, so its place in uses_ must go first.
      uses_.erase(slot.use);
      listings_.erase(it);
      return s;
    }
    kept.stamp_ = st.st_mtim;
    *listing = slot.listing;
    Trim();
    return status::kOk;
  }
  auto fresh = std::make_shared<DirListing>();
  if (HostStatus s = Read(dirFd, fresh.get()); s != status::kOk) return s;
  // This time was taken before the read: a change during the read that moves it makes the next Get
  // read again.
  fresh->stamp_ = st.st_mtim;
  fresh->stampKnown_ = true;
  uses_.push_front(id);
  listings_.emplace(id, Slot{fresh, uses_.begin()});
  *listing = std::move(fresh);
  Trim();
  return status::kOk;
}

HostStatus DirCache::AddEmpty(int dirFd, ListingPtr* listing) {
  struct stat st;
  if (fstat(dirFd, &st) != 0) return StatusFromErrno(errno);
  const DirId id{st.st_dev, st.st_ino};
  // The stamp stays unknown, so the next Get adopts the directory's time then, after whatever the
  // host has added.
  auto fresh = std::make_shared<DirListing>();
  auto it = listings_.find(id);
  if (it != listings_.end()) {
    // Another directory of the same identity was here before (removed behind the host's back).
    // Whoever holds the old listing keeps it; the cache takes the new one.
    it->second.listing = fresh;
    Touch(it->second);
  } else {
    uses_.push_front(id);
    listings_.emplace(id, Slot{fresh, uses_.begin()});
  }
  *listing = std::move(fresh);
  Trim();
  return status::kOk;
}

void DirCache::Touch(Slot& slot) {
  // splice moves the list node itself, so slot.use stays valid.
  uses_.splice(uses_.begin(), uses_, slot.use);
}

void DirCache::Trim() {
  std::size_t entries = 0;
  for (const auto& [id, slot] : listings_) entries += slot.listing->size();
  // Goes from the least recently used end towards the front and stops once both bounds hold. With
  // 65 small listings and the oldest in use, the second oldest goes. If all are in use, the bounds
  // stay exceeded.
  auto it = uses_.end();
  while (it != uses_.begin() &&
         (listings_.size() > kMaxKeptListings || entries > kMaxKeptEntries)) {
    --it;
    const auto found = listings_.find(*it);
    // Held by an operation (the cache's reference is not the only one): kept.
    if (found->second.listing.use_count() > 1) continue;
    entries -= found->second.listing->size();
    listings_.erase(found);
    // erase gives the element after the one removed, so the next decrement lands on the next more
    // recently used.
    it = uses_.erase(it);
  }
}

}  // namespace vyr::linuxhost
