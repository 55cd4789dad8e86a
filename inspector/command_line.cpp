#include "inspector/command_line.h"

#include <string_view>

namespace vyr::inspector {

bool ParseCommandLine(int argc, const char* const* argv, Options* options, std::string* error) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg(argv[i]);
    if (arg == "--json") {
      options->json = true;
    } else if (arg == "--verify") {
      options->verify = true;
    } else if (arg == "--help" || arg == "-h") {
      options->help = true;
    } else if (arg == "--version") {
      options->version = true;
    } else if (arg.starts_with("-")) {
      *error = "unknown option " + std::string(arg);
      return false;
    } else {
      const bool letter =
          !arg.empty() && ((arg[0] >= 'A' && arg[0] <= 'Z') || (arg[0] >= 'a' && arg[0] <= 'z'));
      if (!letter || arg.size() > 2 || (arg.size() == 2 && arg[1] != ':')) {
        *error = "not a drive: " + std::string(arg) + " (a letter and ':', e.g. C:)";
        return false;
      }
      if (options->drive != 0) {
        *error = "more than one drive named";
        return false;
      }
      options->drive = static_cast<char>(arg[0] & ~0x20);
    }
  }
  return true;
}

std::string UsageText() {
  return "Usage: vyr-lsarchive [--json] [--verify] [DRIVE:]\n"
         "Shows the desktop-archive store of DRIVE (the boot drive when none is named), as\n"
         "vyr-mkarchive left it. It only reads: nothing on any drive is changed.\n"
         "\n"
         "  --verify   check the store; each problem is one line naming the file\n"
         "  --json     one JSON document instead of text\n"
         "  --help     this text\n"
         "  --version  the version\n"
         "\n"
         "Drives are configured as for vyr-mkarchive (VYR_DRIVE_<L>, VYR_BOOT_DRIVE, ...).\n"
         "Exit status: 0 all good, 1 problems found (--verify), 2 the store cannot be read or\n"
         "the call is wrong.\n";
}

}  // namespace vyr::inspector
