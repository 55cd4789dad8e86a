// The points of a run at which the power-cut test cuts: right before each system call that
// changes the disk, found in a traced run and held again by strace in later runs.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "tests/powercut/traced_run.h"

namespace vyr::powercut {

// What a changing call does, for the tally: "write" (write, copy_file_range, ...), "sync",
// "rename", "delete", "create" (a creating open, mkdir) or "attributes" (extended attributes,
// modes, times). Empty for a call that changes nothing on disk.
std::string ChangeKind(const TracedCall& call);

struct CutPoint {
  std::size_t index = 0;  // of the changing call in the traced run
  TracedCall change;      // the call the disk is cut right before
  std::string kind;       // ChangeKind(change)
  // The call strace holds: the changing call itself, or when strace cannot name it, the last
  // call it can name after the changing call before it (the disk is then the same: nothing in
  // between changes it). Its occurrence among the calls of its name, from 1.
  TracedCall hold;
  unsigned occurrence = 0;
};

// Every point of the run, in order; `unreachable` counts the changing calls before which no
// call strace can name stands.
std::vector<CutPoint> CutPoints(const std::vector<TracedCall>& calls, std::size_t* unreachable);

// What a cut at one point found.
struct PointResult {
  std::string instant;    // problems with the image read at the instant of the cut
  std::string committed;  // problems with the image read after the journal's commit
  std::string error;      // the harness could not cut there
};

// Cuts at each of `points` with `cut` (given the point and its position in `points`), a few at
// a time on threads of their own; the results in the order of `points`. An exception of a cut
// is its result's error.
std::vector<PointResult> CutAtEvery(
    const std::vector<const CutPoint*>& points,
    const std::function<PointResult(const CutPoint&, std::size_t)>& cut);

}  // namespace vyr::powercut
