// The command line of vyr-attrib:
//   vyr-attrib [+R|-R] [+H|-H] [+S|-S] [+A|-A] [/S] [--longname TEXT] [--ea NAME[=VALUE]]...
//              [--list-eas] PATH...
// Attribute changes are words of a sign and letters (`+R`, `-HS`); `/S` (or --recurse) takes
// directories with everything below them. Options are parsed with getopt_long: long options
// may be abbreviated, `--` ends the options (every word after it is a PATH).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vyr::attrib {

struct Options {
  std::uint32_t setBits = 0;  // of kAttrReadOnly, kAttrHidden, kAttrSystem, kAttrArchived
  std::uint32_t clearBits = 0;
  bool recurse = false;
  std::optional<std::string> longName;                      // UTF-8; empty: remove it
  std::vector<std::pair<std::string, std::string>> eaSets;  // NAME, VALUE (empty: remove)
  std::vector<std::string> eaReads;                         // NAMEs to show
  bool listEas = false;
  bool help = false;
  bool version = false;
  std::vector<std::string> paths;  // VYR paths, UTF-8 as given

  bool Changes() const {
    return setBits != 0 || clearBits != 0 || longName.has_value() || !eaSets.empty();
  }
  bool Reads() const { return !eaReads.empty() || listEas; }
};

// Parses argv. False when the call is wrong, with `error` set (getopt_long's own messages
// about unknown or ambiguous options are already on standard error, and `error` is empty).
bool ParseCommandLine(int argc, char** argv, Options* options, std::string* error);

// The text of --help and of --version.
std::string UsageText();
std::string VersionText();

}  // namespace vyr::attrib
