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
// The first change a host makes on a drive takes every record there whose lock is free: its
// host has ended without removing it (a kill, a power cut). In each directory the record names
// it removes the working entries of that record's process id, then the record. The records of
// live hosts are locked and stay, and so do their working entries. The record directory's
// own flock orders the hosts that make, take or remove records there.
#pragma once

#include <sys/types.h>

#include <string>
#include <unordered_set>

#include "host/linux/host_notes.h"
#include "host/linux/open_dirs.h"
#include "host/linux/unique_fd.h"

namespace vyr::linuxhost {

// The name of the record directory in a drive root.
inline constexpr char kWorkRecordDirectory[] = "\x01vyr-work";

class WorkRecord {
 public:
  // The record of the drive root open as `rootFd`, which the caller keeps open for the life of
  // this object. Nothing is made until a directory is entered.
  WorkRecord(int rootFd, const HostNotes& notes) : rootFd_(rootFd), notes_(notes) {}
  // A clean end: the record goes.
  ~WorkRecord();
  WorkRecord(const WorkRecord&) = delete;
  WorkRecord& operator=(const WorkRecord&) = delete;

  // Removes what ended hosts left on this root; only the first call does anything.
  void SweepOnce() {
    if (!swept_) Sweep();
  }
  // Names the directory `dir` in the record, unless it does already: before a working entry
  // is made in it. With `sync`, it is on stable storage when this returns; else Sync does it.
  // A record that cannot be kept (a root this user cannot write) is told to the trace once;
  // the copies go on without it.
  void Enter(const OpenDir& dir, bool sync = true);
  // Puts every name entered since the last sync on stable storage.
  void Sync();

 private:
  void Sweep();
  // Makes this process's record, locked, in the record directory; false when it cannot.
  bool MakeRecord();
  // Removes the record and, when it is left empty, the record directory.
  void RemoveRecord();

  const int rootFd_;
  const HostNotes& notes_;
  bool swept_ = false;
  bool failed_ = false;   // no record can be kept here
  pid_t owner_ = 0;       // the process whose record `record_` is
  UniqueFd directory_;    // the record directory, while the record exists
  UniqueFd record_;       // open and locked
  std::string recordName_;
  bool unsynced_ = false;  // names written since the last sync
  std::unordered_set<std::string> entered_;
};

}  // namespace vyr::linuxhost
