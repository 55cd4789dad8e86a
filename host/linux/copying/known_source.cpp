/*
 * Answers questions about a file from what open searches and the last attribute query already
 * hold, without any file system call. A search counts only while its directory, drive and change
 * count all match. LastFound takes the entry handed out last, FoundInSearch a short window that
 * moves on with each hit; KnownToLack and KnownOf build on the first, KnownToHaveNone on the
 * second. A false or empty answer may just mean that nothing is remembered.
 */
#include "host/linux/copying/known_source.h"

#include <sys/stat.h>

#include <algorithm>
#include <string>

#include "host/linux/attributes/dos_attrib.h"
#include "host/linux/attributes/xattr_list.h"

namespace vyr::linuxhost {

const FoundEntry* LastFound(const FileState& fs, const Location& loc, const Search** search) {
  const Drive& drive = *loc.drive;
  if (drive.sharesTree || !loc.IsFile()) return nullptr;
  for (const auto& [handle, s] : fs.searches) {
    // `next` is one past the entry handed out last, so 0 has to be ruled out before `next - 1` is
    // used as an index.
    if (s.next == 0 || s.dirId != loc.dirId || s.drive != &drive ||
        s.driveChanges != drive.changes) {
      continue;
    }
    const FoundEntry& e = s.entries[s.next - 1];
    if (std::string_view(s.names).substr(e.nameAt, e.nameBytes) == loc.entry->name) {
      *search = &s;
      return &e;
    }
  }
  return nullptr;
}

namespace {

// How many entries on from its last look a search is looked through.
constexpr std::size_t kLookAhead = 8;

std::string_view NamesOf(const Search& search, const FoundEntry& e) {
  return std::string_view(search.xattrNames).substr(e.namesAt, e.namesBytes);
}

}  // namespace

const FoundEntry* FoundInSearch(const FileState& fs, const Location& loc, const Search** search) {
  const Drive& drive = *loc.drive;
  if (drive.sharesTree || !loc.IsFile()) return nullptr;
  for (const auto& [handle, s] : fs.searches) {
    if (s.entries.empty() || s.dirId != loc.dirId || s.drive != &drive ||
        s.driveChanges != drive.changes) {
      continue;
    }
    const std::string_view names(s.names);
    for (std::size_t step = 0; step < kLookAhead && step < s.entries.size(); ++step) {
      // The window wraps round the end: with 10 entries and `lookedUp` at 9, it covers 9, then 0
      // to 6.
      const std::size_t at = (s.lookedUp + step) % s.entries.size();
      const FoundEntry& e = s.entries[at];
      if (names.substr(e.nameAt, e.nameBytes) != loc.entry->name) continue;
      // Files asked about in search order are then hit on the first step. This may equal the entry
      // count, which the modulo above turns into 0; a miss leaves the position alone.
      s.lookedUp = at + 1;
      *search = &s;
      return &e;
    }
  }
  return nullptr;
}

bool KnownToHaveNone(const FileState& fs, const Location& loc) {
  const Search* search = nullptr;
  const FoundEntry* found = FoundInSearch(fs, loc, &search);
  if (found == nullptr || !found->namesKnown) return false;
  const std::string_view names = NamesOf(*search, *found);
  // The names lie one after another, each ended by a NUL that the extra 1 skips. An empty list
  // gives true.
  for (std::size_t at = 0; at < names.size();) {
    const std::string_view key(names.data() + at);
    if (!IsDosAttribKey(key)) return false;
    at += key.size() + 1;
  }
  return true;
}

bool KnownToLack(const FileState& fs, const Location& loc, std::string_view key) {
  const Search* search = nullptr;
  const FoundEntry* found = LastFound(fs, loc, &search);
  return found != nullptr && found->namesKnown && !ListHolds(NamesOf(*search, *found), key);
}

std::optional<KnownSource> KnownOf(const FileState& fs, const Location& src) {
  const Search* search = nullptr;
  const FoundEntry* found = LastFound(fs, src, &search);
  if (found == nullptr || !S_ISREG(found->mode) || found->word == FoundEntry::Word::kUnknown) {
    return std::nullopt;
  }
  KnownSource known;
  known.mode = found->mode;
  known.size = found->size;
  known.lastWrite = found->lastWrite;
  if (found->word == FoundEntry::Word::kStored) {
    known.values.push_back(
        {kDosAttribKey,
         std::string(std::string_view(search->words).substr(found->wordAt, found->wordBytes))});
  }
  const QueriedAttribute& q = fs.lastQueried;
  // The queried attribute belongs to this file only if drive, change count, directory and name all
  // agree.
  if (q.drive == src.drive && q.driveChanges == src.drive->changes && q.present &&
      q.dirId == src.dirId && q.linuxName == src.entry->linuxName) {
    known.values.push_back(q.value);
  }
  // Every attribute it has is among the values: the copy need not list them.
  if (found->namesKnown) {
    std::string_view names = NamesOf(*search, *found);
    // With the word and one queried attribute in `values`, a list of just those two stays
    // complete; a third name ends the loop with false. An empty list is complete at once.
    known.complete = true;
    while (!names.empty() && known.complete) {
      const std::string_view key = names.substr(0, names.find('\0'));
      known.complete = FindXattr(known.values, key) != nullptr;
      names.remove_prefix(std::min(names.size(), key.size() + 1));
    }
  }
  return known;
}

}  // namespace vyr::linuxhost
