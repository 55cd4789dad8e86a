// What a run of vyr-mkarchive would do, read through a host that cannot change anything: what
// `vyr-lsarchive --config` reports of the environment and the drives, the original archive it
// would replace (its time, key-file copies, CONFIG.X and desktop copy) and what it would copy
// in its place. `--dry-run` prints it; `--progress` takes its amounts as the totals of its line.
#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <optional>
#include <string>

#include "host/host.h"
#include "host/host_setup.h"
#include "inspector/config_report.h"

namespace vyr::mkarchive {

// Entries (files and directories, a directory counted with what it holds) and their bytes.
struct Amount {
  std::uint64_t entries = 0;
  std::uint64_t bytes = 0;
  Amount& operator+=(const Amount& other) {
    entries += other.entries;
    bytes += other.bytes;
    return *this;
  }
};

// The original archive that stands, which a run replaces.
struct EarlierArchive {
  std::string path;     // its directory
  std::string created;  // its record's time, as vyr-lsarchive shows it
  std::uint64_t keyCopies = 0;
  Amount keys;
  std::optional<std::uint64_t> configCopy;  // the bytes of CONFIG.X, when there is one
  std::string desktopCopy;                  // empty when it holds none
  Amount desktop;
};

struct RunPreview {
  inspector::ConfigModel config;
  std::optional<EarlierArchive> earlier;
  // What the run would copy: the key paths that exist, CONFIG.SYS and the desktop when the
  // lists name CONFIG.SYS.
  std::uint64_t keyPaths = 0;
  Amount keys;
  std::optional<Amount> configSys;
  std::optional<Amount> desktop;
  // Each directory a run copies whole, by its folded path: what the copy of it holds.
  std::map<std::string, Amount> trees;

  Amount Total() const;
};

// Reads the preview through `reading` (a read-only host) and `setup`; the archive that stands
// only with `earlier`.
RunPreview PreviewRun(Host& reading, const HostSetup& setup, bool earlier = true);

// The text --dry-run prints: the --config report, then what the run would replace and add.
std::string PreviewText(const RunPreview& preview, const CodePageText& page);

// --dry-run on `host` (configured from `envp`): takes the store's run lock shared, reads and
// prints the preview on `out`, changing nothing. Gives 0 when nothing known stops a run, 1
// when something does (or another program holds the store), 2 when `out` cannot take it.
int DryRun(Host& host, const char* const* envp, std::FILE* out, std::FILE* err);

}  // namespace vyr::mkarchive
