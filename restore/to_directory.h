// vyr-restore --to DIR: the archived entries written below the Linux directory DIR instead of
// over the live ones, and nothing else changed. DIR is mapped as a long-name drive of a letter
// no variable names, and the plan of an in-place restore is made against it: what is missing
// below DIR comes back (whole or absent, as in place), what stands there already is left and
// named unless --force. The live drives are mapped write-protected while the entries are
// written, so the host itself keeps them (and the store) as they are.
#pragma once

#include <cstdio>
#include <functional>

#include "host/host.h"
#include "restore/command_line.h"

namespace vyr::restore {

// The host the entries are written through, given the one made for it: itself, or one around it
// (a test's host that ends the process at a chosen change).
using WritingHost = std::function<Host&(Host& made)>;

// Carries out `options` (options.to set) with the drives `envp` configures; gives the exit code.
int RestoreToDirectory(const Options& options, const char* const* envp, std::FILE* out,
                       std::FILE* err, bool progressLine,
                       const WritingHost& writingHost = [](Host& made) -> Host& { return made; });

}  // namespace vyr::restore
