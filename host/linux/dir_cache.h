// Listings of Linux directories as VYR sees them, read once and kept: every lookup of a name
// is a hash-map probe, so resolving N names in a directory of N entries costs O(N). The host
// updates a listing itself on every change that it makes; a directory changed by someone
// else (its modification time moved without the host knowing) is read again.
#pragma once

#include <sys/types.h>

#include <cstdint>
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
  // Every entry, in search order.
  std::vector<const DirEntry*> Sorted() const;

 private:
  friend class DirCache;
  std::unordered_map<std::string, std::vector<DirEntry>> byFolded_;
  struct timespec stamp_ = {};
  bool stampKnown_ = false;
};

// The listings of one drive (the name rules of a drive decide what is visible).
class DirCache {
 public:
  DirCache(NameCodec& codec, bool shortNames) : codec_(codec), shortNames_(shortNames) {}

  const CodePage& page() const { return codec_.page(); }

  // The listing of the open directory `dirFd`, and its identity when `id` is given. Gives a
  // Linux failure's status.
  HostStatus Get(int dirFd, DirListing** listing, DirId* id = nullptr);
  // A new, empty directory that the host just made: no need to read it.
  HostStatus AddEmpty(int dirFd, DirListing** listing);
  // Tells that the host changed the directory of `listing` (its time stamp moved).
  static void Changed(DirListing* listing) { listing->stampKnown_ = false; }
  // Converts and checks a Linux name; false when it is invisible on this drive.
  bool MakeEntry(std::string_view linuxName, EntryKind kind, DirEntry* entry);

 private:
  HostStatus Read(int dirFd, DirListing* listing);

  NameCodec& codec_;
  bool shortNames_;
  std::map<DirId, std::unique_ptr<DirListing>> listings_;
};

}  // namespace vyr::linuxhost
