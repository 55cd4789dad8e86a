// A desktop tree and the archive's copy of it as entries that compare: each entry's path below
// the top directory ('/'-separated) with what it is. A copy on a drive of 8.3 names is read
// back under the long names it records, so that it compares with the long-named tree it came
// from.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace vyr::testing {

struct TreeEntry {
  enum class Kind { kFile, kDirectory, kOther };
  Kind kind = Kind::kFile;
  std::string bytes;    // a file's content
  std::string ownPath;  // its path below the top under its own names, for messages

  bool operator==(const TreeEntry& other) const {
    return kind == other.kind && bytes == other.bytes;
  }
};

// Relative path -> entry, for every entry below a top directory (the top itself left out).
using TreeEntries = std::map<std::string, TreeEntry>;

// The entries below `top` under their Linux names. Symbolic links are not followed; they and
// other special files are kOther.
TreeEntries EntriesBelow(const std::string& top);

// The entries below `top`, each named by its `.LONGNAME` extended attribute when it has one
// (Linux `user..LONGNAME`: bytes FD FF, a 16-bit little-endian length, the text), else by its
// own name. Names compare as bytes (the long names of the fixtures are ASCII, the same bytes on
// both sides). `problems` receives every value that is not of that form or not a name of one
// path component, and every long path that two entries give (the later one, a directory with
// what it holds, is then left out).
TreeEntries EntriesByLongName(const std::string& top, std::vector<std::string>* problems);

// How `copy` differs from `source`, each problem worded to follow the copy's name ("lacks 2: a
// b"): entries that it lacks, that it holds in addition, and that are not the same (a file's
// bytes, a file against a directory). Empty when they are equal.
std::vector<std::string> CompareTrees(const TreeEntries& source, const TreeEntries& copy);

}  // namespace vyr::testing
