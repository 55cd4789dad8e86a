/*
 * Turns the arguments into an Options and supplies the help and version texts. Parsing runs in two
 * stages: getopt_long consumes the options, then the remaining arguments become paths and the
 * combinations of options are checked. Errors do not stop it; the first message is kept and the
 * rest of the line is still read. Nothing is printed here, as the texts go back to the caller.
 */
#include "restore/command_line.h"

#include <getopt.h>

#include "display/refused_option.h"

namespace vyr::restore {
namespace {

// Values for options without a short letter. They start at 256, above every character code, so in
// the one switch they cannot collide with 'n', 'q', 'h', ':' or '?'.
enum LongOnly : int {
  kJson = 256,
  kRemoveAdded,
  kVersion,
  kTo,
  kForce,
};

// With a null flag pointer getopt_long returns the last field of the row, which the switch below
// handles. The row of zeros ends the table and must stay last.
constexpr option kOptions[] = {
    {"dry-run", no_argument, nullptr, 'n'},
    {"json", no_argument, nullptr, kJson},
    {"quiet", no_argument, nullptr, 'q'},
    {"remove-added", no_argument, nullptr, kRemoveAdded},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, kVersion},
    {"to", required_argument, nullptr, kTo},
    {"force", no_argument, nullptr, kForce},
    {nullptr, 0, nullptr, 0},
};

}  // namespace

// Fills `options` without resetting it first: flags are only switched on and paths are appended,
// so a second parse needs a fresh Options.
bool ParseCommandLine(int argc, char* const* argv, Options* options, std::string* error) {
  std::string first;  // the first error; parsing goes on so that every option is seen
  auto fail = [&](const std::string& message) {
    if (first.empty()) first = message;
  };
  // Silences getopt's own messages on stderr, since the error text is returned instead.
  opterr = 0;
  optind = 0;  // start afresh (GNU), so that the parser may be called more than once
  for (;;) {
    const int previous = optind == 0 ? 1 : optind;
    // The leading ':' makes a missing value come back as ':' rather than '?', so that it gets a
    // case of its own.
    const int c = getopt_long(argc, argv, ":nqh", kOptions, nullptr);
    if (c == -1) break;
    switch (c) {
      case 'n':
        options->dryRun = true;
        break;
      case kJson:
        options->json = true;
        break;
      case 'q':
        options->quiet = true;
        break;
      case kRemoveAdded:
        options->removeAdded = true;
        break;
      case 'h':
        options->help = true;
        break;
      case kVersion:
        options->version = true;
        break;
      case kTo:
        // An empty DIR is recorded as an error but still stored, so the checks after the loop see
        // no --to. For `--to= --force` the later complaint about --force is dropped, because this
        // message came first.
        if (optarg[0] == '\0') fail("--to needs a directory");
        // When --to is repeated, the last one wins.
        options->to = optarg;
        break;
      case kForce:
        options->force = true;
        break;
      case ':':
        fail(std::string("option '") + argv[previous] + "' needs a value");
        break;
      default:  // '?': unknown, ambiguous, or a value given to an option that takes none
        fail(display::RefusedOptionMessage(argc, argv, previous, optopt));
        break;
    }
  }
  // By default GNU getopt has moved the arguments that are not options to the end by now, so paths
  // given before an option are found here too, as is everything after `--`.
  for (int i = optind; i < argc; ++i) {
    if (argv[i][0] == '\0')
      fail("an empty path");
    else
      options->paths.push_back(argv[i]);
  }
  // These combinations can be judged only after the loop, as the options may come in either order.
  if (!options->to.empty() && options->removeAdded)
    fail("--remove-added and --to exclude each other: --to changes nothing but DIR");
  if (options->force && options->to.empty()) fail("--force goes with --to DIR");
  *error = first;
  // On success *error has been overwritten with an empty string, so no older text stays in it.
  return first.empty();
}

// Written by hand, apart from the option table: a new option needs a row in kOptions, a case in
// ParseCommandLine and its lines here.
std::string UsageText() {
  return "Usage: vyr-restore [OPTION]... [PATH]...\n"
         "Puts the original archive back on the live drives: the key files, and the desktop\n"
         "tree at the path it was archived from. Each file is written whole beside its place\n"
         "and renamed over the live one. The archive is checked first; what it cannot vouch for\n"
         "is not restored. With PATHs (VYR paths such as C:\\STARTUP.CMD), only those key files\n"
         "or desktop entries and what is below them.\n"
         "\n"
         "Options:\n"
         "  -n, --dry-run       print the plan, one line per action, and change nothing\n"
         "      --remove-added  remove live desktop entries the archive does not hold (else\n"
         "                      they are kept and listed)\n"
         "      --json          one JSON document of the plan and its outcome instead of text\n"
         "  -q, --quiet         no progress line and no summary: the action lines alone\n"
         "      --to DIR        write the entries below the Linux directory DIR instead, as on\n"
         "                      a long-name drive mapped there (DIR/<desktop path below its\n"
         "                      drive>, DIR/<drive letter>/<key path>); nothing else changes\n"
         "      --force         with --to: replace entries that stand below DIR already\n"
         "  -h, --help          this text\n"
         "      --version       the version and licence\n"
         "\n"
         "Drives are configured as for vyr-mkarchive (VYR_DRIVE_<L>, VYR_BOOT_DRIVE, ...).\n"
         "Exit status: 0 everything asked was restored (or nothing differed); 1 some entries\n"
         "could not be restored; 2 a wrong call, no store, no original archive, or another\n"
         "program holds the store.\n"
         "See vyr-restore(1).\n";
}

// `version` must not be null, as it is appended as a C string.
std::string VersionText(const char* version) {
  return std::string("vyr-restore (vyr-archive) ") + version +
         "\n"
         "Copyright (C) 2026 vyr-archive developers\n"
         "License MIT: <https://opensource.org/licenses/MIT>.\n"
         "This is free software: you are free to change and redistribute it.\n"
         "There is NO WARRANTY, to the extent permitted by law.\n";
}

}  // namespace vyr::restore
