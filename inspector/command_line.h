// The command line of vyr-lsarchive: [--json] [--verify] [DRIVE:], --help, --version.
#pragma once

#include <string>

namespace vyr::inspector {

struct Options {
  bool json = false;
  bool verify = false;
  bool help = false;
  bool version = false;
  char drive = 0;  // 'A'..'Z'; 0 when none is named (the boot drive)
};

// Parses argv[1..argc-1]. False with `error` set when the call is wrong: an unknown option, a
// second drive, or an argument that is not a drive letter with an optional ':'.
bool ParseCommandLine(int argc, const char* const* argv, Options* options, std::string* error);

// The text of --help.
std::string UsageText();

}  // namespace vyr::inspector
