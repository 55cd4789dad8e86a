// The names of the host's working entries: copies under way (a file or a whole tree) that it
// makes beside their targets under names that no drive shows, and renames onto the target
// once they are complete. Each holds the id of the process that made it, so that what a killed
// process left can be told apart from what a live one is making (work_records.h).
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

namespace vyr::linuxhost {

// A new working name, "\x01vyr-KIND.PID.N": `kind` a word of lower-case letters and dashes
// ("copy", "files", ...), PID this process's id, N counted across the process from 1.
std::string WorkName(std::string_view kind);

// Whether `name` is a working name of the process `pid`.
bool IsWorkNameOf(std::string_view name, pid_t pid);

// Removes the entry `name` of the directory `dirFd`, a file or a whole tree (its directories
// given the owner's rights first, should a copy have made them without), walking without
// recursion, each directory's listing read once. What cannot go stays. Gives the number of
// entries removed.
std::size_t RemoveWorkEntry(int dirFd, const char* name);

}  // namespace vyr::linuxhost
