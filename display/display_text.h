// Code-page text (names, paths, labels read from the store) made readable as UTF-8.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "host/host_setup.h"

namespace vyr::display {

// Converts code-page bytes to UTF-8 with the host's code-page tables. A byte that the code
// page cannot convert (a lone lead byte, an invalid pair's lead) is written as the four
// characters `\xNN`, so nothing is lost or silently replaced.
std::string Utf8FromCodePage(const CodePageText& page, std::string_view bytes);

// UTF-8 text made safe for a terminal: control characters (C0, DEL and C1) become `\xNN`
// (`\u00NN` for C1), so a name read from a disk cannot move the cursor or change colours.
std::string TerminalSafe(std::string_view utf8);

// Length of the valid UTF-8 sequence at `text[at]`, or 0 when it is not one (overlong forms,
// surrogates and code points above U+10FFFF are not valid).
std::size_t Utf8SequenceLength(std::string_view text, std::size_t at);

// A Linux name (UTF-8 as a rule, but any bytes) made readable: valid UTF-8 as it is, each
// byte outside it as `\xNN`, the escape of Utf8FromCodePage.
std::string ShownLinuxName(std::string_view name);

// An entry's path as every program shows it, in text and JSON alike: the VYR path `path`
// (code-page bytes) as UTF-8 and, for an entry the host does not show, its Linux name
// `linuxName` (empty: none) joined below it.
std::string ShownPath(const CodePageText& page, std::string_view path, std::string_view linuxName);

// An attribute word as letters R H S D A (read-only, hidden, system, directory, archived), '-'
// for a clear bit, e.g. 0x25 is "R-S-A". Bits outside 0x37 follow as "+0x..".
std::string AttributeLetters(std::uint32_t word);

// Columns a UTF-8 text takes on a terminal, counting each code point as one column (good
// enough for aligning names; wide characters make a row wider, never misaligned before it).
std::size_t DisplayWidth(std::string_view utf8);

}  // namespace vyr::display
