// The names the copy engine gave, in one directory of the archive's desktop copy, to the live
// entries it copied there, found again by replaying its naming: the entries come in the host's
// search order, and each is named by the rules of the copy's kind against the names given
// before it in that directory, files and directories alike. Nothing is trusted that the copy
// may have overwritten since (a directory's own `.LONGNAME` replaces the one the mapping
// recorded), so the match never depends on what the archive says about itself.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_set>

#include "compare/diff.h"
#include "host/host.h"

namespace vyr::compare {

// How the desktop went into the archive: one host copy of the whole tree, or entry by entry
// between a volume of long names and one of 8.3 names.
enum class CopyKind { kPlain, kLongToShort, kShortToLong };

// What the copy made of one live entry: the name it stands under in the archive directory, or
// why the archive holds none.
struct Placement {
  bool held = false;
  std::string name;                   // held: its name in the archive directory
  std::optional<std::string> record;  // held: the long name the copy recorded on it
  NotHeld::Reason reason = NotHeld::Reason::kPassedOver;  // not held: why, in short
  std::string why;                                        // not held: why, in words
};

class CopyNaming {
 public:
  // Names the entries copied into `archiveDirectory`, an existing directory of the archive.
  // `keepsEas`: whether the archive's drive keeps extended attributes (a mapped copy passes
  // over a file that has some when it keeps none).
  CopyNaming(Host& host, CopyKind kind, std::string archiveDirectory, bool keepsEas);

  // Places the next live entry in search order: `name`, at `livePath`. The entries of several
  // live directories copied into this one (a plain copy merges two directories whose names
  // differ only in letter case) come one directory after the other, as the copy took them.
  // Names that fold alike in a plain copy are not told apart here: the later entry replaces
  // the earlier file, or merges into the earlier directory, under the earlier one's name.
  Placement Place(const std::string& livePath, const std::string& name, bool directory);

 private:
  Placement LongToShort(const std::string& livePath, const std::string& name, bool directory);
  Placement ShortToLong(const std::string& livePath, const std::string& name, bool directory);
  // `name` given to the entry, when the copy could stand it there: within the path limit, a
  // name the archive's drive takes (`named` says what the name is, for the reason when not),
  // and for a file of a mapped copy no extended attributes where the drive keeps none and a
  // file it could read.
  Placement Give(const std::string& livePath, bool directory, const std::string& name,
                 std::optional<std::string> record, const char* named);
  bool Given(const std::string& name) const;
  // The host's status of `name` in the archive directory.
  HostStatus ArchiveStatus(const std::string& name);
  // Whether the archive's drive takes `name` in the directory as it is.
  bool Takes(const std::string& name);
  // The status of opening the live file for reading.
  HostStatus OpenStatus(const std::string& livePath);
  // The first name of the numbered sequence of the 8.3 name `shortName` (the name itself
  // first) that no entry was given; none when the sequence ends first.
  std::optional<std::string> FirstFree(const std::string& shortName);
  // Whether the live entry has any extended attribute.
  bool HasEas(const std::string& livePath);
  std::string Folded(const std::string& name) const;

  Host& host_;
  CopyKind kind_;
  std::string directory_;
  bool keepsEas_;
  std::unordered_set<std::string> given_;  // folded as the host matches names
  // The form FirstFree walked last, and the number its walk can start from.
  std::string lastForm_;
  std::uint32_t lastFree_ = 0;
};

}  // namespace vyr::compare
