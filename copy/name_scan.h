// Character-wise scans of code-page text: the second byte of a double-byte character is never
// taken for a separator or for any other single-byte character.
#pragma once

#include <cstddef>

#include "host/host.h"

namespace vyr::copying {

// The last character of `text` equal to the single-byte `c`, stepping by ShellNextChar; null
// when there is none.
const char* FindLastCharacter(Host& host, const char* text, char c);
char* FindLastCharacter(Host& host, char* text, char c);

// 1 when the last character of `text` is `c` (0 for an empty text).
bool EndsWithCharacter(Host& host, const char* text, char c);

// True when `name`, taken from outside (a recorded long name), names one entry inside the
// directory it is joined to: not empty, no `\`, `/` or `:`, not made only of dots (the host
// drops trailing dots, so `...` would become `..`), and not ending in a lone lead byte (which
// would swallow the separator joined after it).
bool IsPlainName(Host& host, const char* name);

// Room for a folded name: the longest name a path can hold and the terminator.
inline constexpr std::size_t kFoldedNameSize = 261;

// Writes into `output` (kFoldedNameSize bytes) the form under which the host matches `name`:
// ASCII letters of single-byte characters in upper case, double-byte characters as they are,
// trailing dots dropped (the host drops them too). Two names stand for one entry exactly when
// their folded forms are equal. A name too long for the buffer is cut there. Gives the length.
std::size_t FoldName(Host& host, const char* name, char* output);

}  // namespace vyr::copying
