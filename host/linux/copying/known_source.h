// What the host read of a file lately and may take as it stands: the entry that a search of its
// directory handed out last, and one attribute of it that a query read after. A copy made next
// takes it instead of reading the file again (KnownSource). It holds while the file's drive has
// not changed through the host since (Drive::changes); changes made by other processes
// meanwhile need not be seen.
#pragma once

#include <optional>
#include <string_view>

#include "host/linux/copying/file_copier.h"
#include "host/linux/file_state.h"
#include "host/linux/paths/path_resolver.h"

namespace vyr::linuxhost {

// The entry `loc` names as a search of its directory handed it out last, with that search in
// `*search`; null when no open search did, the drive changed since that search began, or the
// drive shares its tree with another (changes through that one are not counted on this one).
const FoundEntry* LastFound(const FileState& fs, const Location& loc, const Search** search);

// The entry `loc` names among all that a search of its directory, still open, found, with that
// search in `*search`, under the same conditions as LastFound; each search is looked through a
// few entries on from where its last look ended, so null also when it lies further away.
const FoundEntry* FoundInSearch(const FileState& fs, const Location& loc, const Search** search);

// Whether the file `loc` is known to have no user attributes but the host's own: a search of its
// directory, still open, listed their names (FoundInSearch).
bool KnownToHaveNone(const FileState& fs, const Location& loc);

// Whether the file `loc` is known to have no user attribute `key`: the search that handed it
// out listed its attribute names, without that one.
bool KnownToLack(const FileState& fs, const Location& loc, std::string_view key);

// What a copy of the file `src` may take of it without reading it; none when the host read
// nothing of it lately.
std::optional<KnownSource> KnownOf(const FileState& fs, const Location& src);

}  // namespace vyr::linuxhost
