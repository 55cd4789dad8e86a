// The records that let the next host remove the working entries (work_names.h) that a killed
// process left, without a walk of the drive and at no cost per file.
//
// A host keeps one record per drive root that it changes: a file `PID.N` in the root's
// directory `\x01vyr-work` (a name no drive shows), locked with flock for as long as the host
// lives. It lists the directories in which the host makes working entries, each as its Linux
// names from the root joined by '/' and ended by a zero byte, written and synced before the
// first working entry there (a call that makes working entries in many directories syncs once
// for all of them). A clean end removes the record, and the record directory when no other
// record is left in it.
//
// The first change a host makes on any drive takes every record there and on every other
// drive it may change whose lock is free: its host has ended without removing it (a kill, a
// power cut). In each directory the record names, and in the root, it removes the working
// entries of that record's process id, then the record. The records of live hosts are locked
// and stay, and so do their working entries. The record directory's own flock orders the hosts
// that make, take or remove records there.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "host/linux/host_notes.h"
#include "host/linux/paths/open_dirs.h"
#include "host/linux/unique_fd.h"

namespace vyr::linuxhost {

// The name of the record directory in a drive root.
inline constexpr char kWorkRecordDirectory[] = "\x01vyr-work";

class WorkRecord {
 public:
  // The record of the drive root open as `rootFd`, which the caller keeps open for the life of
  // this object. Nothing is made until a directory is entered.
  WorkRecord(int rootFd, const HostNotes& notes) : rootFd_(rootFd), notes_(notes) {}
  // A clean end: the record goes (if End has not removed it).
  ~WorkRecord() { End(); }
  WorkRecord(const WorkRecord&) = delete;
  WorkRecord& operator=(const WorkRecord&) = delete;

  // Removes what ended hosts left on this root. A shortage of memory leaves the rest for the
  // next host.
  void Sweep() noexcept;
  // Names the directory `dir` in the record, unless it does already: before a working entry
  // is made in it. With `sync`, it is on stable storage when this returns; else Sync does it.
  // A record that cannot be kept (a root this user cannot write, no memory) is told to the
  // trace once; the copies go on without it.
  void Enter(const OpenDir& dir, bool sync = true) noexcept;
  // Puts every name entered since the last sync on stable storage.
  void Sync();
  // The host ends cleanly, none of its working entries left: the record goes, and the record
  // directory when no other record is left in it. True when there was a record to remove.
  bool End();

 private:
  void SweepLocked(int dirFd);
  void EnterNew(const OpenDir& dir, bool sync);
  // Makes this process's record, locked, in the record directory; false when it cannot.
  bool MakeRecord();

  const int rootFd_;
  const HostNotes& notes_;
  bool failed_ = false;  // no record can be kept here
  pid_t owner_ = 0;      // the process whose record `record_` is
  unsigned forksAtRecord_ = 0;  // the process's forks (work_records.cpp) when it was made
  UniqueFd directory_;   // the record directory, while the record exists
  UniqueFd record_;      // open and locked
  std::string recordName_;
  bool unsynced_ = false;  // names written since the last sync
  std::unordered_set<std::string> entered_;
};

// The records of one host: one per Linux root of the drives it may change.
class WorkRecords {
 public:
  // The record of the root `root`, open as `rootFd` (kept open by the caller for the life of
  // this object): made on its first request, shared by drives of one root.
  WorkRecord* Of(const DirId& root, int rootFd, const HostNotes& notes);
  // The first change the host makes: every root's record takes what ended hosts left there.
  void SweepOnce() {
    if (swept_) return;
    swept_ = true;
    for (auto& [root, record] : records_) record->Sweep();
  }
  // The host ends cleanly: every record goes. True when there was one to remove.
  bool End();

 private:
  bool swept_ = false;
  std::vector<std::pair<DirId, std::unique_ptr<WorkRecord>>> records_;
};

}  // namespace vyr::linuxhost
