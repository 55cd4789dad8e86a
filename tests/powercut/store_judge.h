// Judging a boot drive's archive store after a power cut, and after the clean run that follows
// it: what may stand on the disk at any instant of a run, and what a finished run must leave.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "tests/support/tree_entries.h"

namespace vyr::powercut {

// A key file named by the default list: its VYR path as the list yields it, its Linux path
// relative to drive C, and its bytes (none when the drive lacks it).
struct KeyFile {
  std::string vyrPath;
  std::string linuxRelative;
  std::optional<std::string> content;
};

// What the drive held before the run, and so what a run must make of it.
struct StoreFacts {
  std::vector<KeyFile> keys;   // in the order of the default list
  std::string configSys;       // the bytes of C:\CONFIG.SYS
  std::string desktopVyrPath;  // e.g. C:\Desktop
  // The desktop's Linux directory relative to the directory holding the drives (C/Desktop).
  std::string desktopLinuxRelative;
  // The desktop copy maps names: it stands under 8.3 names and records the long names.
  bool mapsNames = false;
  // Desktop files by path relative to the desktop ('/'-separated), with their bytes.
  std::vector<std::pair<std::string, std::string>> desktopFiles;
  std::vector<std::string> desktopDirs;  // relative, without a trailing '/'
  // The catalogue records of other ids, in order, and the record of id 0 before the run.
  std::vector<std::string> otherRecords;
  std::optional<std::string> oldRecord;
  // The recovery menu file before the run.
  std::optional<std::string> oldMenuLine;
  // The earlier archive directory 0X, entry for entry, and CONFIG.X before the run (none on a
  // first run).
  std::optional<testing::TreeEntries> earlierArchive;
  std::optional<std::string> earlierConfigCopy;
};

enum class Moment {
  // Right after a power cut at any instant of a run:
  // - ARCHIVES.$$$ holds the other records, whole and in order, and at most one record of id 0:
  //   the earlier one or a whole new one; when it is missing (cut between its deletion and the
  //   rename), ARCHIVES.BAK holds the other records and a whole new one, which the next run
  //   puts in place;
  // - when the new record stands, everything it names is whole: KEYS.$$$ with an entry per key
  //   path, every copy holding its key file's bytes, CONFIG.X, every desktop file and folder in
  //   the desktop copy (read back under the long names it records when it maps names), no two
  //   of its entries giving one long name;
  // - KEYS.$$$, whenever it is there, names no copy that holds other bytes than its key file;
  // - VYR.KEY and ARCHBASE.$$$ are absent or whole;
  // - ALTF1MID.SCR holds the earlier line (or is absent when there was none) or a whole line.
  // - while the earlier record stands, exactly one whole archive stands: the earlier one, entry
  //   for entry with its CONFIG.X, or the new one as above (its CONFIG.X may still lie in 0X).
  kCut,
  // After a run that succeeded: all of the above, and the new record stands in ARCHIVES.$$$,
  // no ARCHIVES.BAK is left, VYR.KEY, ARCHBASE.$$$ and a whole recovery line are there, and the
  // desktop copy holds exactly the desktop as it stands: nothing of an earlier copy is left.
  kComplete,
};

// The problems with the store of drive C, the drives lying below `top` (C at top/C); empty when
// it is sound.
std::vector<std::string> JudgeStore(const std::string& top, const StoreFacts& facts, Moment moment);

// The default key-file list that a run on boot drive C writes (133 bytes).
std::string DefaultKeyList();
// The control block that a run on boot drive C writes (512 bytes).
std::string ControlBlock();
// A catalogue record of another archive: its id, the tag X, a label and a fixed date.
std::string OtherRecord(unsigned id, const std::string& label);

}  // namespace vyr::powercut
