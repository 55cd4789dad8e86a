// State of the Linux host's file services: drives, open files, searches, current directories,
// directory listings.
#pragma once

#include <array>
#include <ctime>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "host/linux/config.h"
#include "host/linux/paths/dir_cache.h"
#include "host/linux/durability/durability.h"
#include "host/linux/threads/executor.h"
#include "host/linux/host_notes.h"
#include "host/linux/copying/later_copies.h"
#include "host/linux/copying/link_base.h"
#include "host/linux/names/name_codec.h"
#include "host/linux/names/name_rules.h"
#include "host/linux/paths/open_dirs.h"
#include "host/linux/open_files.h"
#include "host/linux/durability/tree_removals.h"
#include "host/linux/unique_fd.h"
#include "host/linux/durability/work_records.h"
#include "host/linux/attributes/xattr_list.h"
#include "host/types.h"

namespace vyr::linuxhost {

struct Drive {
  bool mapped = false;
  OpenDirPtr root;  // the drive's root directory, open for the life of the host
  bool shortNames = false;
  bool noEas = false;
  bool readOnly = false;
  std::unique_ptr<DirCache> cache;
  // The trees removed on this drive, going on threads (tree_removals.h); none on a
  // write-protected drive.
  std::unique_ptr<TreeRemovals> removals;
  OpenDirs dirs;                        // directories resolved below the root
  SplitMemo splitMemo;                  // the names of paths split lately, by their text
  std::vector<std::string> currentDir;  // names from the root, in the code page
  // Directories of other drives that hold this drive's root (their roots included), for a
  // root mapped inside another drive's tree: a tree of that drive copied onto this one must
  // not hold its own target.
  std::vector<DirId> enclosing;
  // Another drive's root lies in this drive's tree, or this one's in another's, or both share
  // one root: the host's changes through that drive reach this one's directories unseen by
  // its listings, so no listing of this drive stands without a look (DirCache::Standing).
  bool sharesTree = false;
  // Counts the operations that changed something on this drive (or may have): what the host
  // read of an entry before the count moved is read again before it is relied on.
  std::uint64_t changes = 0;
  // The record of the directories in which this host makes working entries on this drive,
  // shared by drives of one root, among the host's records; none on a write-protected drive.
  WorkRecord* work = nullptr;
  WorkRecords* works = nullptr;
  // Refuses a change of a write-protected drive (19); else counts it. The host's first change
  // removes the working entries that ended hosts left on the drives it may change.
  HostStatus BeginChange() {
    if (readOnly) return status::kWriteProtect;
    ++changes;
    if (works != nullptr) works->SweepOnce();
    return status::kOk;
  }
};

// One entry a search found: its status and where its name in the code page lies in the
// search's names. Kept this small (not as a whole FindEntry, nor with a string of its own)
// because a search of a large directory holds one per entry.
struct FoundEntry {
  FileStatus status;
  std::uint32_t nameAt = 0;
  std::uint8_t nameBytes = 0;
  // What a copy of a regular file takes from the search (KnownSource): its stored attribute
  // word as it was read, in the search's `words`, and its Linux status.
  enum class Word : std::uint8_t { kUnknown, kAbsent, kStored };
  Word word = Word::kUnknown;
  std::uint8_t wordBytes = 0;
  // The names of its user attributes were listed: in the search's `xattrNames`, each followed
  // by a zero byte.
  bool namesKnown = false;
  std::uint16_t namesBytes = 0;
  std::uint32_t namesAt = 0;
  std::uint32_t wordAt = 0;
  std::uint32_t mode = 0;
  long long size = 0;
  struct timespec lastWrite = {};
};

// One directory search: the entries it found at its start, in order, their names one after
// another in `names`.
struct Search {
  std::vector<FoundEntry> entries;
  std::string names;
  std::string words;       // the stored attribute words of the entries, one after another
  std::string xattrNames;  // the user attribute names of the files, one list after another
  std::size_t next = 0;
  // The directory searched, its drive and the drive's count of changes at the search's start:
  // while that count stands, what the search read is what the host would read again.
  DirId dirId{};
  const Drive* drive = nullptr;
  std::uint64_t driveChanges = 0;
  // The listing of the directory searched, for a search of its entries (a pattern), standing
  // until the search is closed.
  ListingStand stand;
  // Where the last look for an entry among `entries` ended (FoundInSearch): a walk that looks
  // its entries up in search order finds each in a step.
  mutable std::size_t lookedUp = 0;
};

// The value of one attribute that a query read (HostQueryEas of one name), for a copy of that
// entry made next (KnownSource).
struct QueriedAttribute {
  DirId dirId{};
  std::string linuxName;
  const Drive* drive = nullptr;
  std::uint64_t driveChanges = 0;
  bool present = false;
  Xattr value;  // its Linux key and value
};

struct FileState {
  explicit FileState(const HostConfig& config);
  ~FileState();

  // The drive of that number (1 = A), null when it is not mapped.
  Drive* DriveNumbered(unsigned number);
  // Waits for the removals of trees on every drive, their space then free (a write found a
  // file system full). True when a tree was removed: the write is worth trying again.
  bool FinishTreeRemovals();

  const CodePage& page;
  NameCodec codec;
  HostNotes notes;   // what operations pass over, for the trace
  UniqueFd runLock;  // the drive root holding this host's run lock, when it took one
  // The host's threads, which every kind of work below shares; it outlives them all.
  Executor executor;
  std::array<Drive, 26> drives;
  // The records of where this host makes working entries, one per Linux root of a writable
  // drive.
  WorkRecords works;
  unsigned currentDrive;
  unsigned copyThreads;  // threads of a tree copy; 0: chosen by the target's file system
  OpenFiles openFiles;
  std::map<SearchHandle, Search> searches;
  SearchHandle nextSearch = 1;
  QueriedAttribute lastQueried;
  // The trees of HostSetLinkBase, and the directories matched with their counterparts.
  LinkBase linkBase;
  // Files handed out to copy threads and not yet settled. It outlives `durability`, whose
  // flushes settle it first.
  LaterCopies later;
  // What of the run's changes is left to flush, and when it must be.
  Durability durability;
};

}  // namespace vyr::linuxhost
