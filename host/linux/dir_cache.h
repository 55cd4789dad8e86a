// Listings of Linux directories as VYR sees them, read once and kept: every lookup of a name
// is a hash-map probe, so resolving N names in a directory of N entries costs O(N). The host
// updates a listing itself on every change that it makes; a directory changed by someone
// else (its modification time moved without the host knowing) is read again.
//
// Memory stays bounded: a listing in use (held by an operation, such as the directories on
// the path of a tree copy) is always kept; of the others only the most recently used few are,
// up to a number of listings and of entries in all.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "host/linux/name_codec.h"
#include "host/types.h"

namespace vyr::linuxhost {

// kOther is a symbolic link, FIFO, socket or device: invisible, yet holding its name.
enum class EntryKind : std::uint8_t { kFile, kDirectory, kOther };

// A Linux directory's identity.
using DirId = std::pair<dev_t, ino_t>;

struct DirEntry {
  std::string linuxName;  // as on disk (UTF-8)
  std::string name;       // in the code page
  std::string folded;     // FoldName(name): the lookup and sort key
  EntryKind kind = EntryKind::kFile;
};

// Search order: folded names, names that fold alike by their own bytes.
bool InSearchOrder(const DirEntry& a, const DirEntry& b);

class DirListing {
 public:
  // The entry that `name` (folded: `folded`) names: the exact match, else the first in search
  // order of those that fold alike; null when none does.
  const DirEntry* Find(std::string_view folded, std::string_view name) const;
  void Add(DirEntry entry);
  // Removes the entry of that Linux name; nothing when there is none.
  void Remove(std::string_view folded, std::string_view linuxName);
  std::size_t size() const { return size_; }
  // Every entry, in search order.
  std::vector<const DirEntry*> Sorted() const;

 private:
  friend class DirCache;
  std::unordered_map<std::string, std::vector<DirEntry>> byFolded_;
  std::size_t size_ = 0;
  struct timespec stamp_ = {};
  bool stampKnown_ = false;
};

// The listings of one drive (the name rules of a drive decide what is visible).
using ListingPtr = std::shared_ptr<DirListing>;

class DirCache {
 public:
  // Listings kept when no operation holds them: at most this many, with at most
  // kMaxKeptEntries entries in all (a listing in use counts, but is never dropped).
  static constexpr std::size_t kMaxKeptListings = 64;
  static constexpr std::size_t kMaxKeptEntries = 16384;

  DirCache(NameCodec& codec, bool shortNames) : codec_(codec), shortNames_(shortNames) {}

  const CodePage& page() const { return codec_.page(); }

  // The listing of the open directory `dirFd`, and its identity when `id` is given. Gives a
  // Linux failure's status. The listing stays valid while `listing` holds it.
  HostStatus Get(int dirFd, ListingPtr* listing, DirId* id = nullptr);
  // The same for a directory whose fstat the caller has made just now.
  HostStatus Get(int dirFd, const struct stat& st, ListingPtr* listing);
  // A new, empty directory that the host just made: no need to read it.
  HostStatus AddEmpty(int dirFd, ListingPtr* listing);
  // Listings kept now (for tests of the bound).
  std::size_t KeptListings() const { return listings_.size(); }
  // Tells that the host changed the directory of `listing` (its time stamp moved).
  static void Changed(DirListing* listing) { listing->stampKnown_ = false; }
  static void Changed(const ListingPtr& listing) { Changed(listing.get()); }
  // Converts and checks a Linux name; false when it is invisible on this drive.
  bool MakeEntry(std::string_view linuxName, EntryKind kind, DirEntry* entry);

 private:
  struct Slot {
    ListingPtr listing;
    std::list<DirId>::iterator use;  // its place in uses_
  };

  HostStatus Read(int dirFd, DirListing* listing);
  // Makes `slot` the most recently used.
  void Touch(Slot& slot);
  // Drops listings no operation holds, least recently used first, down to the bounds.
  void Trim();

  NameCodec& codec_;
  bool shortNames_;
  std::map<DirId, Slot> listings_;
  std::list<DirId> uses_;  // most recently used first
};

}  // namespace vyr::linuxhost
