// --diff: the original archive against the live drives. Each key file against its archived
// copy (a key directory as the tree it was copied as), <boot>\CONFIG.SYS against CONFIG.X when
// the archive made it, and the whole desktop copy against the desktop it came from (the
// record's desktop path), each live entry matched with the archive's entry of the name the
// copy gave it, found by replaying the copy's naming over the live listing (copy_naming.h).
// Contents are compared byte for byte; attribute words and extended attributes beside them,
// against what the copy made of them. What the archive should hold but cannot be compared (a
// damaged catalogue, a missing part, an index that cannot be trusted) is said, never passed
// over.
#pragma once

#include <string>
#include <vector>

#include "compare/store_model.h"
#include "host/host.h"
#include "host/host_setup.h"

namespace vyr::compare {

enum class DiffKind {
  kAdded,       // live, not in the archive
  kRemoved,     // in the archive, gone from the live drive
  kContent,     // the bytes differ (or a file became a directory, or the reverse)
  kAttributes,  // the attribute word differs
  kEas,         // the extended attributes differ
};

struct Difference {
  DiffKind kind = DiffKind::kAdded;
  std::string path;          // the live VYR path (code-page bytes)
  std::string archivedPath;  // the archive's copy; empty for kAdded
  std::string detail;        // what differs, e.g. "size 10 -> 12", "----A -> R---A"
};

// An entry of the live desktop that the archive could not hold.
struct NotHeld {
  enum class Reason {
    kInvisible,    // the host does not show it (a link, a FIFO, a name the drive cannot show)
    kReplaced,     // a later file whose name differs only in letter case replaced it
    kPassedOver,   // the copy passes over it (a file it cannot read or name)
    kPathTooLong,  // its path in the archive would pass 259 characters
    kNoEas,        // it has extended attributes (or a long name to record) and the archive's
                   // drive keeps none
    kNoFreeName,   // every name of its numbered 8.3 sequence was given to another entry
  };
  Reason reason = Reason::kInvisible;
  std::string path;       // the live VYR path; for an invisible entry, its directory's
  std::string linuxName;  // an invisible entry's Linux name (UTF-8) in that directory
  std::string why;
};

// An entry of a live directory under one of the host's working names (work_names.h): a copy
// that an ended run left under way, which the next run that changes the drive removes. Not a
// difference of the archive, nor an entry it could not hold.
struct WorkingEntry {
  std::string path;       // the VYR path of its directory
  std::string linuxName;  // its Linux name (UTF-8) there
};

// What --diff and --verify say of a working entry.
inline constexpr const char* kWorkingEntryWhy =
    "a working entry left by an ended run; the next run that changes the drive removes it";

// A part of the store that --diff did not compare, and why: one the original archive should
// hold that is missing or cannot be relied on, or a file beside it that is not part of it.
struct Uncompared {
  std::string path;  // the store file or directory concerned (code-page bytes)
  std::string why;
};

// A live desktop entry and the archive's entry it matches, whether or not they differ.
struct Match {
  std::string path;          // the live VYR path
  std::string archivedPath;  // the archive's entry
  bool directory = false;    // the live entry is a directory
  bool archivedDirectory = false;
};

// An entry of the desktop copy that differs from the live one, kept for a caller that puts it
// back (DiffOptions::keepNodes): a directory that is removed or stands where a file does now
// with everything below it, any other entry alone.
struct ArchivedNode {
  std::string path;  // the archive's entry
  TreeNode node;
};

struct DiffResult {
  // The original archive's directory, e.g. C:\VYR\ARCHIVES\0X; empty when there is none to
  // compare (then `uncompared` says why, and nothing was compared).
  std::string archivePath;
  std::string desktopPath;  // the live desktop the copy came from; empty when none is recorded
  // "plain", "long names to 8.3" or "8.3 names to long"; empty when no desktop copy was
  // compared.
  std::string copyKind;
  bool hasDesktopCopy = false;  // the archive holds a DESKTOP copy
  std::vector<Difference> differences;
  std::vector<NotHeld> notHeld;
  std::vector<WorkingEntry> workingEntries;
  // What the archive should hold that could not be compared: each counts as a difference.
  std::vector<Uncompared> uncompared;
  // Store files that are not part of this archive (a CONFIG.X an earlier run left): not
  // compared, and no difference.
  std::vector<Uncompared> notPartOfArchive;
  std::vector<std::string> readErrors;  // what could not be read, "PATH: ..."
  // What could not be read of the desktop copy where the walk read it (a store read
  // directory by directory, store_reader.h), "PATH: ...", as the store reader words it.
  std::vector<std::string> storeReadErrors;
  // Differences before this one are of key files and CONFIG.X; from it on, of the desktop.
  std::size_t firstDesktopDifference = 0;
  // Every entry of the desktop copy that a live entry matched, in the order compared (each
  // directory before what is below it).
  std::vector<Match> matched;
  // With keepNodes, the desktop copy's entries that differ, in the order compared.
  std::vector<ArchivedNode> archivedNodes;
};

// Compares the original archive of `model` (the record of id 0, else 0X) with the live drives,
// through `host` (a reading host). `setup` gives the drives' naming kinds and Linux roots, to
// find the entries the host does not show. Without `keepMatches`, `matched` stays empty; with
// `keepNodes`, `archivedNodes` holds the desktop copy's entries that differ.
DiffResult Diff(Host& host, const HostSetup& setup, const StoreModel& model,
                bool keepMatches = true, bool keepNodes = false);

}  // namespace vyr::compare
