// Listings of Linux directories as VYR sees them, read once and kept: every lookup of a name
// is a hash-table probe, so resolving N names in a directory of N entries costs O(N). The host
// updates a listing itself on every change that it makes; a directory changed by someone
// else (its modification time moved without the host knowing) is read again, except while the
// host knows the listing current without a look (a walk of the directory or fills in it under
// way: see Standing).
//
// A listing belongs to a directory, not to a path: it holds every entry that the drive can
// show, however long its VYR path; whoever hands entries out (a search, a tree copy) leaves out
// those past 259 characters by the path the directory has at that moment.
//
// Memory stays bounded: a listing in use (held by an operation, such as the target
// directories on the path of a tree copy) is always kept; of the others only the most recently
// used few are, up to a number of listings and of entries in all. Each entry takes one packed
// block (ListedEntry) and a slot of its listing's table.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/linux/host_notes.h"
#include "host/linux/names/name_codec.h"
#include "host/types.h"

namespace vyr::linuxhost {

// The names that the host gives its own working entries in drive directories: removed trees,
// copies under way. No drive shows them (they hold a control byte).
inline constexpr std::string_view kHostWorkNamePrefix = "\x01vyr-";

// kOther is a symbolic link, FIFO, socket or device: invisible, yet holding its name.
enum class EntryKind : std::uint8_t { kFile, kDirectory, kOther };

// The directory-entry type (DT_...) of a Linux file mode.
unsigned char TypeOfMode(mode_t mode);
// Why an entry of a type other than file or directory is invisible: "a FIFO", "a symbolic
// link", ...
const char* WhyOfType(unsigned char type);

// A Linux directory's identity.
using DirId = std::pair<dev_t, ino_t>;

// One entry as a value, for an entry on its way into a listing or kept apart from one.
struct DirEntry {
  std::string linuxName;  // as on disk (UTF-8)
  std::string name;       // in the code page
  std::string folded;     // FoldName(name): the lookup and sort key
  EntryKind kind = EntryKind::kFile;
};

// One entry of a listing, in a single heap block: this header, then the name, the Linux name
// and the folded name, each followed by a zero byte; the Linux name and the folded name are
// not stored again where they equal the name (as they do for most names). A listing of many
// entries takes a few dozen bytes per entry this way.
class ListedEntry {
 public:
  struct Free {
    void operator()(ListedEntry* e) const;
  };
  using Ptr = std::unique_ptr<ListedEntry, Free>;

  // A block holding `entry`, whose names hold at most 255 bytes each; `hash` is the hash of
  // its folded name.
  static Ptr Make(const DirEntry& entry, std::uint32_t hash);
  Ptr Clone() const;

  std::string_view name() const { return {Bytes(), name_}; }
  std::string_view linuxName() const { return {LinuxNameCStr(), linux_}; }
  const char* LinuxNameCStr() const { return Bytes() + LinuxAt(); }
  std::string_view folded() const { return {Bytes() + FoldedAt(), name_}; }
  EntryKind kind() const { return kind_; }
  std::uint32_t hash() const { return hash_; }
  DirEntry ToEntry() const;

 private:
  static constexpr std::uint8_t kOwnLinuxName = 1;
  static constexpr std::uint8_t kOwnFolded = 2;

  ListedEntry() = default;
  const char* Bytes() const { return reinterpret_cast<const char*>(this + 1); }
  std::size_t LinuxAt() const { return (stored_ & kOwnLinuxName) != 0 ? name_ + 1u : 0u; }
  std::size_t FoldedAt() const {
    if ((stored_ & kOwnFolded) == 0) return 0;
    return name_ + 1u + ((stored_ & kOwnLinuxName) != 0 ? linux_ + 1u : 0u);
  }
  std::size_t BlockSize() const;

  std::uint32_t hash_ = 0;
  std::uint8_t name_ = 0;   // bytes of the name (the folded name has as many)
  std::uint8_t linux_ = 0;  // bytes of the Linux name
  EntryKind kind_ = EntryKind::kFile;
  std::uint8_t stored_ = 0;  // kOwnLinuxName, kOwnFolded
};

// Search order: folded names, names that fold alike by their own bytes.
bool InSearchOrder(const ListedEntry& a, const ListedEntry& b);

// The hash of a folded name, as listings index it; never 0.
std::uint32_t FoldedHash(std::string_view folded);

// The entries of one directory, indexed by folded name in an open-addressing table (linear
// probing, the hash of each slot kept in an array of its own, 0 for a free slot, so that a
// probe reads that array alone and rarely touches an entry).
// Entries stay where they are until removed or the listing is read again, whatever else is
// added or removed.
class DirListing {
 public:
  DirListing() = default;
  DirListing(const DirListing&) = delete;
  DirListing& operator=(const DirListing&) = delete;
  ~DirListing() { Clear(); }

  // The entry that `name` (folded: `folded`) names: the exact match, else the first in search
  // order of those that fold alike; null when none does.
  const ListedEntry* Find(std::string_view folded, std::string_view name) const;
  // Adds the entry, or replaces the one of the same Linux name. An entry with a name over 255
  // bytes is not kept (no drive shows one).
  void Add(const DirEntry& entry);
  // Removes the entry of that Linux name; nothing when there is none.
  void Remove(std::string_view folded, std::string_view linuxName);
  std::size_t size() const { return size_; }
  // Every entry, in search order.
  std::vector<const ListedEntry*> Sorted() const;

 private:
  friend class DirCache;
  void Clear();
  // Moves every entry out into `entries` (appended), leaving the listing empty. Throws
  // std::bad_alloc before anything moves.
  void MoveOut(std::vector<ListedEntry::Ptr>* entries);
  // Makes room for one more entry, keeping the table at most three quarters full.
  void Reserve();
  std::size_t Home(std::uint32_t hash) const { return hash & (slots_.size() - 1); }

  std::vector<ListedEntry*> slots_;    // owned; null where free; a power of two of them
  std::vector<std::uint32_t> hashes_;  // hash of each slot's entry; 0 where free
  std::size_t size_ = 0;
  struct timespec stamp_ = {};
  bool stampKnown_ = false;
  bool stale_ = false;  // to be read again whatever its time stamp
  // Files handed out to copy threads and not yet settled: they move the directory's time, and
  // some of them are not on disk yet, so the listing is the truth and is never read again.
  unsigned fillsUnderway_ = 0;
  // Searches of the directory's entries that are open (a walk of it under way), each holding
  // the listing through a ListingStand.
  unsigned searchesOpen_ = 0;
  friend class ListingStand;
};

// The listings of one drive (the name rules of a drive decide what is visible).
using ListingPtr = std::shared_ptr<DirListing>;

// A listing held by an open search of its directory: while one is held, the listing stands as
// the host keeps it (see DirCache::Standing). Moves, never copies.
class ListingStand {
 public:
  ListingStand() = default;
  explicit ListingStand(ListingPtr listing) : listing_(std::move(listing)) {
    if (listing_ != nullptr) ++listing_->searchesOpen_;
  }
  ListingStand(ListingStand&& other) noexcept : listing_(std::move(other.listing_)) {}
  ListingStand& operator=(ListingStand&& other) noexcept {
    if (this != &other) {
      Release();
      listing_ = std::move(other.listing_);
    }
    return *this;
  }
  ListingStand(const ListingStand&) = delete;
  ListingStand& operator=(const ListingStand&) = delete;
  ~ListingStand() { Release(); }

 private:
  void Release() {
    if (listing_ != nullptr) --listing_->searchesOpen_;
    listing_.reset();
  }
  ListingPtr listing_;
};

class DirCache {
 public:
  // Listings kept when no operation holds them: at most this many, with at most
  // kMaxKeptEntries entries in all (a listing in use counts, but is never dropped).
  static constexpr std::size_t kMaxKeptListings = 64;
  static constexpr std::size_t kMaxKeptEntries = 16384;

  // With `notes` on, each reading of a directory notes every entry that it leaves out.
  DirCache(NameCodec& codec, bool shortNames, const HostNotes* notes = nullptr)
      : codec_(codec), shortNames_(shortNames), notes_(notes) {}

  const CodePage& page() const { return codec_.page(); }
  // The notes of the host, null when it makes none.
  const HostNotes* notes() const { return notes_ != nullptr && notes_->on() ? notes_ : nullptr; }

  // The listing of the open directory `dirFd`, and its identity when `id` is given. Gives a
  // Linux failure's status. The listing stays valid while `listing` holds it.
  HostStatus Get(int dirFd, ListingPtr* listing, DirId* id = nullptr);
  // The same for a directory whose fstat the caller has made just now.
  HostStatus Get(int dirFd, const struct stat& st, ListingPtr* listing);
  // The kept listing of directory `id` when the host knows it current without looking at the
  // directory: files are being filled in it (it holds entries not on disk yet), or a search
  // of its entries is open (a walk of it under way takes it as the search found it, with the
  // host's own changes since). Null otherwise, and for one to be read again. No system call:
  // changes by other processes meanwhile are not seen, nor a removal behind the host's back
  // (what is then made in it fails).
  ListingPtr Standing(const DirId& id);
  // A new, empty directory that the host just made: no need to read it. A change by someone
  // else that moves its time past that of the fstat has it read after all.
  HostStatus AddEmpty(int dirFd, ListingPtr* listing);
  // The same for a directory whose fstat the caller has made just now.
  HostStatus AddEmpty(const struct stat& st, ListingPtr* listing);
  // Tells that the host changed the directory of `listing` (its time stamp moved).
  static void Changed(DirListing* listing) { listing->stampKnown_ = false; }
  static void Changed(const ListingPtr& listing) { Changed(listing.get()); }
  // Files of the listing's directory are being filled by copy threads (Begin, once each), or
  // are settled (End): meanwhile the listing stands as the host keeps it.
  static void FillBegins(DirListing* listing) { ++listing->fillsUnderway_; }
  static void FillEnds(DirListing* listing) {
    --listing->fillsUnderway_;
    Changed(listing);
  }
  // Tells that the listing may not hold what the directory holds (a change that failed half
  // way): the next Get reads it again.
  static void ReadAgain(DirListing* listing) { listing->stale_ = true; }
  // The same for every listing kept.
  void ReadAllAgain();
  // Tells that the directory `id` is gone: a directory that takes its identity later is read
  // anew.
  void Forget(const DirId& id);
  // Hands the entries of the listing of directory `id`, which `*listing` holds, over to the
  // caller in search order, where the cache would not keep that listing anyway (it has more
  // than kMaxKeptEntries entries) and no one else holds it: the cache forgets it, and
  // `*listing` is let go. False otherwise: the caller copies what it needs. Throws
  // std::bad_alloc, with nothing handed over.
  bool HandOver(const DirId& id, ListingPtr* listing, std::vector<ListedEntry::Ptr>* entries);
  // Converts and checks a Linux name; false when it is invisible on this drive.
  bool MakeEntry(std::string_view linuxName, EntryKind kind, DirEntry* entry);
  // Why MakeEntry refuses a Linux name, in words for the trace ("a name over 255 bytes", "not
  // representable in code page 850", ...); empty when it does not.
  std::string WhyInvisible(std::string_view linuxName);

 private:
  struct Slot {
    ListingPtr listing;
    std::list<DirId>::iterator use;  // its place in uses_
  };

  HostStatus Read(int dirFd, DirListing* listing);
  // Keeps a new listing as the most recently used.
  void Insert(const DirId& id, const ListingPtr& listing);
  // Makes `slot` the most recently used.
  void Touch(Slot& slot);
  // Drops listings no operation holds, least recently used first, down to the bounds.
  void Trim();

  NameCodec& codec_;
  bool shortNames_;
  const HostNotes* notes_;
  std::map<DirId, Slot> listings_;
  std::list<DirId> uses_;  // most recently used first
};

}  // namespace vyr::linuxhost
