// One restore: the store and the live drives read through a host that cannot change anything,
// the archive checked as `vyr-lsarchive --verify` checks it and compared as `--diff` compares
// it, the plan made, and, unless it is a dry run, carried out through `host`. The caller holds
// the boot drive's run lock.
#pragma once

#include <cstdio>
#include <string_view>

#include "host/host.h"
#include "host/host_setup.h"
#include "restore/command_line.h"

namespace vyr::restore {

inline constexpr int kAllRestored = 0;
inline constexpr int kNotAllRestored = 1;
inline constexpr int kCannotRestore = 2;

// Carries out `options` on the drives of `host` (configured as `setup` says): the report goes to
// `out`, problems to `err`, one line each, and the progress line to `err` when
// `progressLine`. Gives the exit code.
int RunRestore(Host& host, const HostSetup& setup, const Options& options, std::FILE* out,
               std::FILE* err, bool progressLine);

// Writes all of `text` to `out`; false (with a message on `err`) when it cannot.
bool WriteAll(std::FILE* out, std::FILE* err, std::string_view text);

}  // namespace vyr::restore
