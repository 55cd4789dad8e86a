// The command line of vyr-restore, parsed with getopt_long: long options may be abbreviated
// while they stay unambiguous, `--` ends the options, options and paths may come in any order.
#pragma once

#include <string>
#include <vector>

namespace vyr::restore {

struct Options {
  bool dryRun = false;
  bool json = false;
  bool quiet = false;
  bool removeAdded = false;
  bool help = false;
  bool version = false;
  std::vector<std::string> paths;  // VYR paths as given (UTF-8)
  // --to DIR: the Linux directory the entries are written below instead of the live drives;
  // empty: they go back where they came from.
  std::string to;
  bool force = false;  // with --to: entries that stand below DIR already are replaced
};

// Parses argv[1..argc-1]. False with `error` set when the call is wrong: an unknown or
// ambiguous option, a value given to an option that takes none, or an empty path; --to with
// an empty DIR or with --remove-added, --force without --to. Options
// that came before or after a wrong one are still set (so that --json is known).
bool ParseCommandLine(int argc, char* const* argv, Options* options, std::string* error);

// The text of --help.
std::string UsageText();

// The text of --version; `version` is the project's version, e.g. "0.1.0".
std::string VersionText(const char* version);

}  // namespace vyr::restore
