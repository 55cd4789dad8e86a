// The command line of vyr-lsarchive, parsed with getopt_long: long options may be abbreviated
// while they stay unambiguous, `--` ends the options, options and the drive may come in any
// order.
#pragma once

#include <optional>
#include <string>

namespace vyr::inspector {

enum class Mode {
  kReport,     // every store file, one section each
  kCatalogue,  // the catalogue's records alone, one line each
  kDiff,       // the archive against the live drives
  kConfig,     // what a run would see, from the environment alone
  kDump,       // the bytes of the archive's copy of one file
};

enum class Colour { kAuto, kAlways, kNever };

struct Options {
  Mode mode = Mode::kReport;
  bool json = false;
  bool verify = false;
  bool quiet = false;
  bool ignoreNotHeld = false;  // --diff: entries the archive cannot hold do not count
  bool help = false;
  bool version = false;
  Colour colour = Colour::kAuto;
  std::optional<unsigned> depth;  // levels of the desktop tree below DESKTOP; none: all
  bool noTree = false;            // no desktop tree at all, only its counts
  char drive = 0;                 // 'A'..'Z'; 0 when none is named (the boot drive)
  std::string dumpPath;           // --dump: the file's live or archived VYR path (UTF-8)
};

// Parses argv[1..argc-1]. False with `error` set when the call is wrong: an unknown or
// ambiguous option, a missing or bad value, two modes, --quiet without --verify or --diff,
// --ignore-not-held without --diff, a second drive, or an argument that is not a drive letter with
// an optional ':'. Options that came before or after a wrong one are still set (so that --json is
// known).
bool ParseCommandLine(int argc, char* const* argv, Options* options, std::string* error);

// The text of --help.
std::string UsageText();

// The text of --version; `version` is the project's version, e.g. "0.1.0".
std::string VersionText(const char* version);

}  // namespace vyr::inspector
