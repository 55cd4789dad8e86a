// Resource modules of the Linux host: the built-in ones and `.msg` files.
//
// A `.msg` file is text in the host code page, lines ended by LF or CR LF. A line
// `NUMBER TEXT` (a decimal number, one space or tab, then the text to the end of the line)
// defines string NUMBER; the first definition of a number counts. Empty lines, lines that begin
// with `#` and malformed lines are ignored.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "host/types.h"

namespace vyr::linuxhost {

using MessageTable = std::unordered_map<std::uint32_t, std::string>;

// The strings that a `.msg` file's bytes define.
MessageTable ParseMessageText(std::string_view text);

// The built-in module of that name (ASCII letter case ignored), or none.
std::optional<MessageTable> BuiltInModule(std::string_view name);

// Text of the built-in module "QUENTAL"'s string 1809: the recovery menu's entry for the
// original archive, which the archive's date and time follow.
inline constexpr std::string_view kOriginalArchiveText = "Originally installed Archive of ";

// The file `<name>.msg` that LoadMessageFile reads: the first directory of `dirs` that holds
// one, within it the exact name, else the first in byte order of the names that match with
// ASCII letter case ignored. Empty when no directory holds one.
std::string FindMessageFile(const std::vector<std::string>& dirs, std::string_view name);

// Looks for `<name>.msg` (ASCII letter case ignored) in `dirs`, in order, and reads the first
// one found. Within one directory an exact match comes first, else the first in byte order of
// the names that match. Gives 0 and *table; 2 when no directory holds one; 5 when the file
// found cannot be read for lack of permission; 1117 when reading it fails otherwise.
HostStatus LoadMessageFile(const std::vector<std::string>& dirs, std::string_view name,
                           MessageTable* table);

}  // namespace vyr::linuxhost
