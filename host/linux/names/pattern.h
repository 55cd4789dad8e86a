// Matching names against search patterns: `*` any run of characters (dots included), `?`
// exactly one character, letter case of ASCII letters ignored. A pattern ending in `.*` also
// matches names that its part before the `.*` matches, so `*.*` matches every name and `A*.*`
// matches `ABC`.
#pragma once

#include <string_view>

#include "host/linux/names/codepage.h"

namespace vyr::linuxhost {

// Both arguments already folded with FoldName.
bool MatchPattern(const CodePage& page, std::string_view foldedPattern,
                  std::string_view foldedName);

// Whether the pattern matches every name (`*`, `*.*`, `**`): a search with it need not match
// each name.
bool MatchesEveryName(std::string_view foldedPattern);

}  // namespace vyr::linuxhost
