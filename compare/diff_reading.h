// What --diff reads of the live drives and the archive, through a reading host: statuses,
// contents compared byte for byte, extended attributes. Whatever cannot be read is noted in
// the result's read errors ("PATH: ..."); a path that names nothing is no error.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "compare/diff.h"
#include "host/host.h"

namespace vyr::compare {

// Extended attributes by name, each with its value bytes.
using EaMap = std::map<std::string, std::string>;

class DiffReading {
 public:
  // Without `keepMatches`, AddMatch keeps nothing.
  DiffReading(Host& host, DiffResult* result, bool keepMatches = true)
      : host_(host), result_(*result), keepMatches_(keepMatches) {}

  Host& host() { return host_; }
  void Add(DiffKind kind, const std::string& path, const std::string& archived,
           const std::string& detail) {
    result_.differences.push_back({kind, path, archived, detail});
  }
  std::size_t Differences() const { return result_.differences.size(); }
  void AddNotHeld(NotHeld notHeld) { result_.notHeld.push_back(std::move(notHeld)); }
  void AddWorkingEntry(WorkingEntry entry) { result_.workingEntries.push_back(std::move(entry)); }
  void AddMatch(Match match) {
    if (keepMatches_) result_.matched.push_back(std::move(match));
  }
  void ReadError(const std::string& path, const std::string& what, HostStatus s);
  // Where what cannot be read of an archived tree read as the walk goes is said.
  std::vector<std::string>* storeReadErrors() { return &result_.storeReadErrors; }

  // From now on, KeepNode keeps what it is given (off at first).
  void KeepNodes(bool keep) { keepNodes_ = keep; }
  // Keeps the archive's entry `node` at `path`, which differs from the live one: with
  // `whole`, a directory with everything below it (read now where it is unread); else the
  // entry alone. An entry kept last is not kept again.
  void KeepNode(const std::string& path, const TreeNode& node, bool whole);

  // The status of `path`; none when it names nothing (or cannot be queried: a read error).
  std::optional<FileStatus> Query(const std::string& path);
  // "" when the two files hold the same bytes (or one cannot be read: a read error); else
  // what differs, e.g. "size 10 -> 12".
  std::string CompareBytes(const std::string& live, const FileStatus& liveInfo,
                           const std::string& archived, const FileStatus& archivedInfo);
  // Compares the contents of each pair of `requests` (the live file first) on the host's copy
  // threads; ContentDifference then says what each found.
  void CompareContents(std::vector<FileCompareRequest>* requests);
  // What CompareBytes says of the two files, from the pair of them that CompareContents
  // compared as `compared`.
  std::string ContentDifference(const FileCompareRequest& compared, const std::string& live,
                                const std::string& archived);
  // Every extended attribute of `path`: none on a drive that keeps none; nothing when they
  // cannot be read (a read error).
  std::optional<EaMap> Eas(const std::string& path);

 private:
  Host& host_;
  DiffResult& result_;
  bool keepMatches_;
  bool keepNodes_ = false;
};

// What differs from `then` (the archive's) to `now` (what the live entry gives): each name
// added, removed or changed, e.g. "COMMENT added, .LONGNAME changed"; "" when nothing does.
std::string EaDifferences(const EaMap& now, const EaMap& then);

// The value of a `.LONGNAME` attribute holding `text`: type 0xFFFD, length, text.
std::string LongNameEaValue(const std::string& text);

}  // namespace vyr::compare
