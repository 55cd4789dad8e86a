// Character-wise scans of code-page text: the second byte of a double-byte character is never
// taken for a separator or for any other single-byte character.
#pragma once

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

}  // namespace vyr::copying
