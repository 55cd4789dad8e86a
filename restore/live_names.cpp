/*
 * Picks the name under which an archived entry returns to a live directory, and the change to its
 * long-name record that goes with it. Name proposes candidates according to the mapping, tests
 * them with Takes and Free, and hands the chosen one to Give, which reserves it. Because
 * reservations add up, the order of calls can decide which entry gets a contested name.
 * ChangesForMatch serves entries that already have a live counterpart and reserves nothing.
 */
#include "restore/live_names.h"

#include <optional>

#include "copy/naming.h"

namespace vyr::restore {

namespace {
// Other failures do not count as absence, so a name that cannot be checked is treated as occupied.
bool NamesNothing(HostStatus s) {
  return s == status::kFileNotFound || s == status::kPathNotFound;
}
}  // namespace

// `going` is kept as a pointer, so the set must outlive the namer; entries added to it later are
// seen too.
LiveNamer::LiveNamer(Host& host, Mapping mapping, std::string liveDirectory,
                     const std::unordered_set<std::string>* going)
    : host_(host), mapping_(mapping), directory_(std::move(liveDirectory)), going_(going) {}

// Uses a status query as a probe: only the two statuses about the name itself mean refusal, and
// "not found" counts as accepted.
bool LiveNamer::Takes(const std::string& name) {
  FileStatus info;
  const HostStatus s =
      host_.HostQueryPathInfo(naming::JoinName(host_, directory_, name).c_str(), &info);
  return s != status::kInvalidName && s != status::kNameTooLong;
}

bool LiveNamer::Free(const std::string& name) {
  // This is tested before `going_`, so that the name of an entry due for removal is given out once
  // and not again.
  if (given_.count(naming::FoldName(host_, name)) != 0) return false;
  const std::string path = naming::JoinName(host_, directory_, name);
  if (going_ != nullptr && going_->count(naming::FoldPath(host_, path)) != 0) return true;
  FileStatus info;
  return NamesNothing(host_.HostQueryPathInfo(path.c_str(), &info));
}

LiveName LiveNamer::Give(std::string name, EaChanges changes) {
  given_.insert(naming::FoldName(host_, name));
  LiveName n;
  n.named = true;
  n.name = std::move(name);
  n.eaChanges = std::move(changes);
  return n;
}

LiveName LiveNamer::Name(const std::string& archivedPath, const std::string& archivedName) {
  if (mapping_ == Mapping::kFromShortNames) {
    // Named by the mapping when its 8.3 name is one of the numbered forms of its record.
    const std::optional<std::string> record = naming::ReadLongName(host_, archivedPath);
    // The record must differ from the archived name and lead to it through the numbered short
    // forms; otherwise it is no proof that the mapping chose that name. If a test fails, the entry
    // falls through to its archived name at the end.
    if (record && naming::IsPlainName(host_, *record) &&
        naming::FoldName(host_, *record) != naming::FoldName(host_, archivedName) &&
        naming::InNumberedSequence(host_, naming::ShortForm(*record), archivedName) &&
        Takes(*record) && Free(*record))
      return Give(*record, {{naming::kLongNameEa, ""}});
  } else if (mapping_ == Mapping::kFromLongNames) {
    // A long name that the drive accepts and that is free is used unchanged, with no record added.
    if (Takes(archivedName)) {
      if (Free(archivedName)) return Give(archivedName, {});
    }
    const std::string form = naming::ShortForm(archivedName);
    EaChanges changes;
    // A record the copy already carries is left as it is, not overwritten with the archived name.
    if (!naming::ReadLongName(host_, archivedPath))
      changes.push_back({naming::kLongNameEa, naming::EncodeLongName(archivedName)});
    for (std::uint32_t n = 0;; ++n) {
      const std::optional<std::string> candidate = naming::NumberedShortName(form, n);
      if (!candidate) break;
      // `changes` is moved only on the way out, so it is still intact for later candidates. The
      // loop ends when the numbered forms run out.
      if (Takes(*candidate) && Free(*candidate)) return Give(*candidate, std::move(changes));
    }
    LiveName none;
    none.why = "no 8.3 name of " + form + " is free in " + directory_;
    return none;
  }
  if (Free(archivedName)) return Give(archivedName, {});
  LiveName none;
  none.why = "a live entry has its name " + archivedName + " in " + directory_;
  return none;
}

EaChanges ChangesForMatch(Host& host, Mapping mapping, const std::string& archivedPath,
                          const std::string& liveName) {
  if (mapping != Mapping::kFromShortNames) return {};
  // The live entry has the copy's own name, so no mapping renamed it and its record stays.
  if (naming::FoldName(host, liveName) ==
      naming::FoldName(host, naming::LastName(host, archivedPath)))
    return {};
  const std::optional<std::string> record = naming::ReadLongName(host, archivedPath);
  // For a copy MYDOCU.TXT whose record is `My document.txt`, a live entry of exactly that long
  // name gets the record removed. The comparison is exact, not folded.
  if (record && *record == liveName) return {{naming::kLongNameEa, ""}};
  return {};
}

}  // namespace vyr::restore
