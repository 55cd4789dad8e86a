/*
 * Reads Linux directories into hash tables of named entries and shares those tables between
 * callers. DirCache::Get compares a directory's modification time with the stamp on the kept
 * listing and either returns that listing or has Read fill it from the kernel, names passing
 * through MakeEntry into DirListing::Add. The map listings_ finds a listing by device and inode,
 * while uses_ orders the same identities by last use; a slot holds its iterator into uses_, so the
 * two must gain and lose an identity together. The stale mark, the stamp and the counts of fills
 * and searches on a listing decide whether it may be used without reading.
 */
#include "host/linux/paths/dir_cache.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <utility>

#include "host/linux/errno_status.h"
#include "host/linux/names/name_rules.h"

namespace vyr::linuxhost {
namespace {

// Steps from the front character by character, because the last byte of a name may be the tail of
// a multi-byte character. For "a." the last character starts at 1, which is size - 1, and is a
// dot; an empty name gives false.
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

unsigned char TypeOfMode(mode_t mode) {
  if (S_ISREG(mode)) return DT_REG;
  if (S_ISDIR(mode)) return DT_DIR;
  if (S_ISFIFO(mode)) return DT_FIFO;
  if (S_ISSOCK(mode)) return DT_SOCK;
  if (S_ISCHR(mode)) return DT_CHR;
  if (S_ISBLK(mode)) return DT_BLK;
  // A symbolic link lands here, as does a mode that none of the tests above recognises.
  return DT_LNK;
}

const char* WhyOfType(unsigned char type) {
  switch (type) {
    case DT_FIFO:
      return "a FIFO";
    case DT_SOCK:
      return "a socket";
    case DT_CHR:
      return "a character device";
    case DT_BLK:
      return "a block device";
    case DT_LNK:
      return "a symbolic link";
    default:
      return "neither a file nor a directory";
  }
}

// Make and Clone take a raw block larger than the class, so the entry is destroyed and its block
// freed as two steps instead of by a plain delete.
void ListedEntry::Free::operator()(ListedEntry* e) const {
  e->~ListedEntry();
  ::operator delete(e);
}

// Computes the size of the header plus the texts before allocating once. With name and Linux name
// "Readme" and folded name "README", the texts take 7 + 7 = 14 bytes: the Linux name is shared,
// the folded one has its own copy.
ListedEntry::Ptr ListedEntry::Make(const DirEntry& entry, std::uint32_t hash) {
  const bool ownLinuxName = entry.linuxName != entry.name;
  const bool ownFolded = entry.folded != entry.name;
  const std::size_t bytes = entry.name.size() + 1 +
                            (ownLinuxName ? entry.linuxName.size() + 1 : 0) +
                            (ownFolded ? entry.folded.size() + 1 : 0);
  void* block = ::operator new(sizeof(ListedEntry) + bytes);
  Ptr e(new (block) ListedEntry);
  e->hash_ = hash;
  // Each length is kept in one byte, so the caller must have ruled out names over 255 bytes, as
  // Add does. The folded name's length is not stored: folded() uses name_ for it.
  e->name_ = static_cast<std::uint8_t>(entry.name.size());
  e->linux_ = static_cast<std::uint8_t>(entry.linuxName.size());
  e->kind_ = entry.kind;
  e->stored_ =
      static_cast<std::uint8_t>((ownLinuxName ? kOwnLinuxName : 0) | (ownFolded ? kOwnFolded : 0));
  // The text starts right behind the header, and the order of the put calls below is the layout
  // that LinuxAt and FoldedAt compute; they must change together.
  char* out = reinterpret_cast<char*>(e.get() + 1);
  const auto put = [&out](const std::string& text) {
    std::memcpy(out, text.data(), text.size());
    out[text.size()] = '\0';
    out += text.size() + 1;
  };
  put(entry.name);
  if (ownLinuxName) put(entry.linuxName);
  if (ownFolded) put(entry.folded);
  return e;
}

// Must give the same size that Make allocated, since Clone copies this many bytes.
std::size_t ListedEntry::BlockSize() const {
  return sizeof(ListedEntry) + name_ + 1u + ((stored_ & kOwnLinuxName) != 0 ? linux_ + 1u : 0u) +
         ((stored_ & kOwnFolded) != 0 ? name_ + 1u : 0u);
}

ListedEntry::Ptr ListedEntry::Clone() const {
  const std::size_t size = BlockSize();
  void* block = ::operator new(size);
  // A byte copy is enough because the block holds no pointers: the accessors find the texts by
  // offsets from the entry's own address.
  std::memcpy(block, static_cast<const void*>(this), size);
  return Ptr(static_cast<ListedEntry*>(block));
}

DirEntry ListedEntry::ToEntry() const {
  return DirEntry{std::string(linuxName()), std::string(name()), std::string(folded()), kind_};
}

bool InSearchOrder(const ListedEntry& a, const ListedEntry& b) {
  if (const int c = a.folded().compare(b.folded()); c != 0) return c < 0;
  return a.name() < b.name();
}

std::uint32_t FoldedHash(std::string_view folded) {
  const auto hash = static_cast<std::uint32_t>(std::hash<std::string_view>{}(folded));
  return hash != 0 ? hash : 1;  // 0 marks a free slot
}

const ListedEntry* DirListing::Find(std::string_view folded, std::string_view name) const {
  // A listing without entries may have no table at all, and the mask below needs a size that is a
  // power of two.
  if (size_ == 0) return nullptr;
  const std::uint32_t hash = FoldedHash(folded);
  const std::size_t mask = slots_.size() - 1;
  const ListedEntry* first = nullptr;
  // The probe ends at a free slot, which exists because Reserve keeps a quarter of the table free.
  for (std::size_t i = Home(hash); hashes_[i] != 0; i = (i + 1) & mask) {
    if (hashes_[i] != hash) continue;
    const ListedEntry* e = slots_[i];
    // Different folded names can share a 32-bit hash, so the text decides.
    if (e->folded() != folded) continue;
    if (e->name() == name) return e;
    if (first == nullptr || e->name() < first->name()) first = e;
  }
  return first;
}

void DirListing::Reserve() {
  // With 16 slots the 12th entry still fits (12 * 4 = 48 = 16 * 3), while the 13th (52) doubles
  // the table to 32. A listing without a table gets 16 slots.
  if ((size_ + 1) * 4 <= slots_.size() * 3) return;
  // The new table is made whole before the old one is given up: a shortage leaves the
  // listing as it was.
  const std::size_t capacity = slots_.empty() ? 16 : slots_.size() * 2;
  std::vector<ListedEntry*> fresh(capacity, nullptr);
  std::vector<std::uint32_t> freshHashes(capacity, 0);
  std::vector<ListedEntry*> old = std::exchange(slots_, std::move(fresh));
  std::vector<std::uint32_t> oldHashes = std::exchange(hashes_, std::move(freshHashes));
  const std::size_t mask = capacity - 1;
  for (std::size_t j = 0; j < old.size(); ++j) {
    if (oldHashes[j] == 0) continue;
    // Home masks with the size of slots_, so the new table must already be in place here. The kept
    // hashes suffice to place the entries, whose blocks neither move nor get read.
    std::size_t i = Home(oldHashes[j]);
    while (hashes_[i] != 0) i = (i + 1) & mask;
    slots_[i] = old[j];
    hashes_[i] = oldHashes[j];
  }
}

void DirListing::Add(const DirEntry& entry) {
  if (entry.name.size() > 255 || entry.linuxName.size() > 255) return;
  const std::uint32_t hash = FoldedHash(entry.folded);
  // Built before the table is touched: if memory runs out here or in Reserve, the listing keeps
  // its old entries and the new block is freed.
  ListedEntry::Ptr made = ListedEntry::Make(entry, hash);
  if (size_ > 0) {
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = Home(hash); hashes_[i] != 0; i = (i + 1) & mask) {
      if (hashes_[i] == hash && slots_[i]->linuxName() == entry.linuxName) {
        // Frees the old entry on return, so pointers to it obtained earlier end here. The slot's
        // hash stays, being equal.
        ListedEntry::Ptr replaced(slots_[i]);
        slots_[i] = made.release();
        return;
      }
    }
  }
  // Comes after the search, so that a replacement does not grow the table. The mask and home slot
  // are worked out afresh below because the size may have changed.
  Reserve();
  const std::size_t mask = slots_.size() - 1;
  std::size_t i = Home(hash);
  while (hashes_[i] != 0) i = (i + 1) & mask;
  slots_[i] = made.release();
  hashes_[i] = hash;
  ++size_;
}

void DirListing::Remove(std::string_view folded, std::string_view linuxName) {
  if (size_ == 0) return;
  const std::uint32_t hash = FoldedHash(folded);
  const std::size_t mask = slots_.size() - 1;
  std::size_t hole = Home(hash);
  for (;; hole = (hole + 1) & mask) {
    // A free slot ends the run: the entry is not in the listing.
    if (hashes_[hole] == 0) return;
    if (hashes_[hole] == hash && slots_[hole]->folded() == folded &&
        slots_[hole]->linuxName() == linuxName) {
      break;
    }
  }
  // The arguments may be views into this very entry; they are not read after this point.
  ListedEntry::Free{}(slots_[hole]);
  slots_[hole] = nullptr;
  hashes_[hole] = 0;
  --size_;
  // Backward shift: every later entry of the run that may move into the hole does, so that no
  // probe stops short of an entry.
  for (std::size_t j = (hole + 1) & mask; hashes_[j] != 0; j = (j + 1) & mask) {
    // Worked case in 16 slots with the hole at 14 and j at 1, past the wrap: an entry with home 15
    // stays, as a probe from 15 does not cross the hole, while one with home 14 moves, as its
    // probe would stop at the hole.
    const std::size_t home = Home(hashes_[j]);
    // The entry at j stays when its home lies cyclically in (hole, j].
    const bool stays = hole <= j ? (hole < home && home <= j) : (hole < home || home <= j);
    if (stays) continue;
    slots_[hole] = slots_[j];
    hashes_[hole] = hashes_[j];
    slots_[j] = nullptr;
    hashes_[j] = 0;
    hole = j;
  }
}

// Leaves the stamp, the stale mark and the counts of fills and searches alone: those under way
// still count down on this object after it has been read again.
void DirListing::Clear() {
  for (ListedEntry*& e : slots_) {
    if (e != nullptr) ListedEntry::Free{}(e);
    e = nullptr;
  }
  slots_.clear();
  slots_.shrink_to_fit();
  hashes_.clear();
  hashes_.shrink_to_fit();
  size_ = 0;
}

void DirListing::MoveOut(std::vector<ListedEntry::Ptr>* entries) {
  // The one step that can run out of memory. With the room reserved, emplace_back cannot fail half
  // way and leave an entry with two owners.
  entries->reserve(entries->size() + size_);
  for (ListedEntry*& e : slots_) {
    if (e != nullptr) entries->emplace_back(e);
    // Nulled so that Clear does not free what the caller now owns.
    e = nullptr;
  }
  Clear();
}

// The pointers are borrowed: each holds until its entry is removed or replaced, or the listing is
// cleared.
std::vector<const ListedEntry*> DirListing::Sorted() const {
  std::vector<const ListedEntry*> out;
  out.reserve(size_);
  for (const ListedEntry* e : slots_) {
    if (e != nullptr) out.push_back(e);
  }
  std::sort(out.begin(), out.end(),
            [](const ListedEntry* a, const ListedEntry* b) { return InSearchOrder(*a, *b); });
  return out;
}

// Converts straight into entry->name, so after false the entry is not usable: its other fields may
// still belong to an earlier name, as Read reuses one DirEntry.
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

// Repeats MakeEntry's checks in their order, with finer steps for the wording; a rule changed
// there needs its counterpart here.
std::string DirCache::WhyInvisible(std::string_view linuxName) {
  const CodePage& page = codec_.page();
  if (linuxName.size() > kMaxNameBytes) return "a name over 255 bytes";
  std::string name;
  if (!IsValidUtf8(linuxName)) return "a name that is not valid UTF-8";
  if (!codec_.ToCodePage(linuxName, &name)) {
    return "not representable in code page " + std::to_string(page.number);
  }
  if (name.size() > kMaxNameBytes) {
    return "a name over 255 bytes in code page " + std::to_string(page.number);
  }
  if (CheckName(page, name, shortNames_) != status::kOk) {
    return shortNames_ ? "not 8.3 on a shortnames drive"
                       : "not a valid name (a control byte or one of \" * / : < > ? \\ |)";
  }
  if (EndsWithDot(page, name)) return "a name ending in a dot";
  return {};
}

HostStatus DirCache::Read(int dirFd, DirListing* listing) {
  const HostNotes* notes = this->notes();
  listing->Clear();
  listing->stale_ = true;  // until it has been read whole
  // The entries straight from the kernel, on the directory's own descriptor (its offset
  // serves nothing else): no duplicate descriptor, no stream to set up and close.
  if (lseek(dirFd, 0, SEEK_SET) != 0) return StatusFromErrno(errno);
  // Aligned because the kernel's records are read in place as dirent64.
  alignas(struct dirent64) char buffer[32768];
  DirEntry entry;
  ssize_t got;
  while ((got = getdents64(dirFd, buffer, sizeof buffer)) > 0) {
    for (ssize_t at = 0; at < got;) {
      const auto* d = reinterpret_cast<const struct dirent64*>(buffer + at);
      // Records vary in length. Advancing before the checks lets each continue below go on to the
      // next record.
      at += d->d_reclen;
      const std::string_view linuxName(d->d_name);
      if (linuxName == "." || linuxName == "..") continue;
      unsigned char type = d->d_type;
      // Some file systems do not report a type here, so the entry itself is asked, without
      // following a link. If that fails, the entry is skipped and the reading goes on.
      if (type == DT_UNKNOWN) {
        struct stat st;
        if (fstatat(dirFd, d->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        type = TypeOfMode(st.st_mode);
      }
      const EntryKind kind = type == DT_REG   ? EntryKind::kFile
                             : type == DT_DIR ? EntryKind::kDirectory
                                              : EntryKind::kOther;
      if (MakeEntry(linuxName, kind, &entry)) {
        listing->Add(entry);
        // The entry was added all the same, so its name is found by lookups, with kOther as its
        // kind.
        if (notes != nullptr && kind == EntryKind::kOther) {
          notes->Note("listing leaves out " + NotePath(dirFd, linuxName) + ": " + WhyOfType(type));
        }
      } else if (notes != nullptr && !linuxName.starts_with(kHostWorkNamePrefix)) {
        // The host's own working entries (removed trees, copies being made) are no one's loss.
        notes->Note("listing leaves out " + NotePath(dirFd, linuxName) + ": " +
                    WhyInvisible(linuxName));
      }
    }
  }
  // The entries read so far remain, but stale_ is still set, so they do not pass for a whole
  // listing.
  if (got < 0) return StatusFromErrno(errno);
  listing->stale_ = false;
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
    // Changed cleared this flag after a change by the host, whose listing already shows it. The
    // directory's present time is therefore adopted: if it went from 100 to 105, 105 becomes the
    // stamp and nothing is read.
    if (!kept.stampKnown_) {
      kept.stamp_ = st.st_mtim;
      kept.stampKnown_ = true;
    }
    Touch(slot);
    // Tested before stale_, because a reading now would lose entries not yet on disk. A stale mark
    // set meanwhile stays and takes effect once the fills end.
    if (kept.fillsUnderway_ > 0) {
      kept.stamp_ = st.st_mtim;
      *listing = slot.listing;
      return status::kOk;
    }
    if (!kept.stale_ && SameTime(kept.stamp_, st.st_mtim)) {
      *listing = slot.listing;
      return status::kOk;
    }
    // Read again in place: an operation holding this listing sees the new contents too.
    if (HostStatus s = Read(dirFd, &kept); s != status::kOk) {
      // The use goes first, since erasing the map entry destroys slot. An operation that still
      // holds the listing keeps it, marked stale.
      uses_.erase(slot.use);
      listings_.erase(it);
      return s;
    }
    // This time was taken before the reading, so a change that moves it during the reading shows
    // up as a difference at the next Get.
    kept.stamp_ = st.st_mtim;
    *listing = slot.listing;
    // *listing is already set, and this second reference keeps Trim from dropping the listing just
    // asked for.
    Trim();
    return status::kOk;
  }
  auto fresh = std::make_shared<DirListing>();
  // Nothing has been inserted yet, so a failed reading leaves the cache as it was.
  if (HostStatus s = Read(dirFd, fresh.get()); s != status::kOk) return s;
  fresh->stamp_ = st.st_mtim;
  fresh->stampKnown_ = true;
  Insert(id, fresh);
  *listing = std::move(fresh);
  Trim();
  return status::kOk;
}

ListingPtr DirCache::Standing(const DirId& id) {
  const auto it = listings_.find(id);
  if (it == listings_.end()) return nullptr;
  const DirListing& kept = *it->second.listing;
  // Without a fill or an open search only the directory's time could vouch for the listing, and
  // that takes the fstat made in Get.
  if (kept.stale_ || (kept.fillsUnderway_ == 0 && kept.searchesOpen_ == 0)) return nullptr;
  Touch(it->second);
  return it->second.listing;
}

HostStatus DirCache::AddEmpty(int dirFd, ListingPtr* listing) {
  struct stat st;
  if (fstat(dirFd, &st) != 0) return StatusFromErrno(errno);
  return AddEmpty(st, listing);
}

HostStatus DirCache::AddEmpty(const struct stat& st, ListingPtr* listing) {
  const DirId id{st.st_dev, st.st_ino};
  auto fresh = std::make_shared<DirListing>();
  // Empty as of that fstat: a later change by someone else moves the time past it.
  fresh->stamp_ = st.st_mtim;
  fresh->stampKnown_ = true;
  auto it = listings_.find(id);
  if (it != listings_.end()) {
    // Another directory of the same identity was here before (removed behind the host's back).
    // Whoever holds the old listing keeps it; the cache takes the new one.
    it->second.listing = fresh;
    Touch(it->second);
  } else {
    Insert(id, fresh);
  }
  *listing = std::move(fresh);
  Trim();
  return status::kOk;
}

// The identity must not be in listings_ yet: emplace would then insert nothing and leave a second
// use behind. The use is added first because the slot needs its iterator.
void DirCache::Insert(const DirId& id, const ListingPtr& listing) {
  uses_.push_front(id);
  try {
    listings_.emplace(id, Slot{listing, uses_.begin()});
  } catch (...) {
    uses_.pop_front();  // no use without its listing
    throw;
  }
}

void DirCache::ReadAllAgain() {
  for (auto& [id, slot] : listings_) slot.listing->stale_ = true;
}

// Only marks the listing, which stays in the map and in uses_; the next Get for this identity
// reads it again in place.
void DirCache::Forget(const DirId& id) {
  if (const auto it = listings_.find(id); it != listings_.end()) it->second.listing->stale_ = true;
}

void DirCache::Touch(Slot& slot) {
  // Splicing moves the list node itself, so slot.use stays valid and nothing is allocated.
  uses_.splice(uses_.begin(), uses_, slot.use);
}

bool DirCache::HandOver(const DirId& id, ListingPtr* listing,
                        std::vector<ListedEntry::Ptr>* entries) {
  const auto it = listings_.find(id);
  // Two references are the cache's own and the caller's; a third means another operation still
  // needs the entries. A listing of 16384 entries is refused, one of 16385 qualifies.
  if (it == listings_.end() || it->second.listing != *listing ||
      (*listing)->size() <= kMaxKeptEntries || listing->use_count() != 2) {
    return false;
  }
  // Marks where the appended entries begin, so that those already in the vector are not sorted in
  // with them.
  const std::size_t from = entries->size();
  (*listing)->MoveOut(entries);
  uses_.erase(it->second.use);
  listings_.erase(it);
  listing->reset();
  std::sort(entries->begin() + static_cast<std::ptrdiff_t>(from), entries->end(),
            [](const ListedEntry::Ptr& a, const ListedEntry::Ptr& b) {
              return InSearchOrder(*a, *b);
            });
  return true;
}

// Walks from the least recently used end and stops as soon as both bounds hold. With unheld
// listings of 10000, 5000 and 4000 entries, newest first, the total of 19000 exceeds 16384;
// dropping the last leaves 15000 and ends the walk.
void DirCache::Trim() {
  std::size_t entries = 0;
  for (const auto& [id, slot] : listings_) entries += slot.listing->size();
  auto it = uses_.end();
  while (it != uses_.begin() &&
         (listings_.size() > kMaxKeptListings || entries > kMaxKeptEntries)) {
    --it;
    const auto found = listings_.find(*it);
    // Held by an operation (the cache's reference is not the only one): kept.
    if (found->second.listing.use_count() > 1) continue;
    // Subtracted first, as the erase below may destroy the listing.
    entries -= found->second.listing->size();
    listings_.erase(found);
    // Gives the position after the erased use, from which the next step back reaches the next more
    // recent one.
    it = uses_.erase(it);
  }
}

}  // namespace vyr::linuxhost
