/*
 * Turns the arguments into an Options record and supplies the help and version texts.
 * ParseCommandLine takes the options first, passing modes and values to small helpers, then gives
 * what is left over to ParseDrive, and last checks rules that involve several options, which can
 * only be judged once all have been seen. A helper that refuses its input returns false with a
 * message and leaves Options as it was; the caller keeps the first message and goes on.
 */
#include "inspector/command_line.h"

#include <getopt.h>

#include <cstdlib>
#include <string_view>

#include "display/refused_option.h"
#include "inspector/layers.h"

namespace vyr::inspector {
namespace {

// Numbering starts at 256, above every character code, so these values cannot clash with 'q' and
// 'h' or with the ':' and '?' that getopt_long returns for errors.
enum LongOnly : int {
  kCatalogue = 256,
  kDiff,
  kConfig,
  kVerify,
  kJson,
  kDepth,
  kNoTree,
  kColour,
  kVersion,
  kIgnoreNotHeld,
  kDump,
};

// The flag pointers are null, so getopt_long returns the last column: --quiet and --help come back
// as their short letters, and both spellings of --color as one value. An optional argument is
// taken only after '=', so in "--color never" the word is left over and reaches ParseDrive. The
// all-zero entry ends the table.
constexpr option kOptions[] = {
    {"catalogue", no_argument, nullptr, kCatalogue},
    {"diff", no_argument, nullptr, kDiff},
    {"config", no_argument, nullptr, kConfig},
    {"dump", required_argument, nullptr, kDump},
    {"verify", no_argument, nullptr, kVerify},
    {"json", no_argument, nullptr, kJson},
    {"quiet", no_argument, nullptr, 'q'},
    {"ignore-not-held", no_argument, nullptr, kIgnoreNotHeld},
    {"depth", required_argument, nullptr, kDepth},
    {"no-tree", no_argument, nullptr, kNoTree},
    {"color", optional_argument, nullptr, kColour},
    {"colour", optional_argument, nullptr, kColour},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, kVersion},
    {nullptr, 0, nullptr, 0},
};

// The mode an option asks for, refusing a second, different one.
bool SetMode(Options* options, Mode mode, std::string* error) {
  // kReport also stands for "no mode chosen yet". Giving the same mode twice therefore passes,
  // while --diff followed by --config is refused and leaves kDiff in place.
  if (options->mode != Mode::kReport && options->mode != mode) {
    *error = "--catalogue, --diff, --config and --dump exclude each other";
    return false;
  }
  options->mode = mode;
  return true;
}

bool ParseDepth(const char* text, Options* options, std::string* error) {
  const std::string_view value(text);
  unsigned depth = 0;
  // Four digits at most keeps an accepted value at 9999 or below, far from overflow. Leading zeros
  // count towards the length: "0007" gives 7, "00007" is refused.
  bool ok = !value.empty() && value.size() <= 4;
  for (const char c : value) {
    ok = ok && c >= '0' && c <= '9';
    // Runs for bad characters too; unsigned arithmetic merely wraps there, and the result is
    // dropped because `ok` is already false. For "12" it goes 0, 1, 12.
    depth = depth * 10 + static_cast<unsigned>(c - '0');
  }
  if (!ok) {
    *error = "invalid --depth '" + std::string(value) + "' (a number of levels, 0 to 9999)";
    return false;
  }
  options->depth = depth;
  return true;
}

bool ParseColour(const char* text, Options* options, std::string* error) {
  // getopt_long hands over a null pointer for --color without a value, which means always.
  // "--color=" gives an empty string instead, and that is refused below.
  const std::string_view value = text == nullptr ? "always" : text;
  if (value == "auto") {
    options->colour = Colour::kAuto;
  } else if (value == "always" || value == "yes" || value == "force") {
    options->colour = Colour::kAlways;
  } else if (value == "never" || value == "no" || value == "none") {
    options->colour = Colour::kNever;
  } else {
    *error = "invalid --color '" + std::string(value) + "' (auto, always or never)";
    return false;
  }
  return true;
}

bool ParseDrive(std::string_view arg, Options* options, std::string* error) {
  // The emptiness test has to come first, since arg[0] is read after it. Plain ASCII ranges keep
  // the answer independent of the locale.
  const bool letter =
      !arg.empty() && ((arg[0] >= 'A' && arg[0] <= 'Z') || (arg[0] >= 'a' && arg[0] <= 'z'));
  if (!letter || arg.size() > 2 || (arg.size() == 2 && arg[1] != ':')) {
    *error = "not a drive: '" + std::string(arg) + "' (a letter and ':', e.g. C:)";
    return false;
  }
  // Any second drive is refused, even the same letter again, because a non-zero `drive` only tells
  // that one was named.
  if (options->drive != 0) {
    *error = "more than one drive named";
    return false;
  }
  // Clearing bit 0x20 makes an ASCII letter upper case: 'c' (0x63) becomes 'C' (0x43), and 'C'
  // stays. This holds only because the check above let nothing but letters through.
  options->drive = static_cast<char>(arg[0] & ~0x20);
  return true;
}

}  // namespace

bool ParseCommandLine(int argc, char* const* argv, Options* options, std::string* error) {
  std::string first;  // the first error; parsing goes on so that every option is seen
  auto fail = [&](const std::string& message) {
    if (first.empty()) first = message;
  };
  bool noTree = false;
  // Keeps getopt_long from printing its own messages; errors reach the caller through `error`
  // alone.
  opterr = 0;
  optind = 0;  // start afresh (GNU), so that the parser may be called more than once
  for (;;) {
    const int previous = optind == 0 ? 1 : optind;
    // The leading ':' in the short options makes a missing value come back as ':' rather than '?',
    // so the two cases can be told apart below.
    const int c = getopt_long(argc, argv, ":qh", kOptions, nullptr);
    if (c == -1) break;
    std::string message;
    switch (c) {
      case kCatalogue:
        if (!SetMode(options, Mode::kCatalogue, &message)) fail(message);
        break;
      case kDiff:
        if (!SetMode(options, Mode::kDiff, &message)) fail(message);
        break;
      case kConfig:
        if (!SetMode(options, Mode::kConfig, &message)) fail(message);
        break;
      case kDump:
        // SetMode accepts a repeated --dump, and then the last path given stays. The path is
        // stored even when the mode is refused, which does no more than fill a field beside the
        // error.
        if (!SetMode(options, Mode::kDump, &message)) fail(message);
        if (optarg[0] == '\0') fail("--dump needs a path");
        options->dumpPath = optarg;
        break;
      case kVerify:
        options->verify = true;
        break;
      case kJson:
        options->json = true;
        break;
      case 'q':
        options->quiet = true;
        break;
      case kIgnoreNotHeld:
        options->ignoreNotHeld = true;
        break;
      case kDepth:
        if (!ParseDepth(optarg, options, &message)) fail(message);
        break;
      case kNoTree:
        // Held in a local until the loop ends, so that the clash with --depth is found whichever
        // of the two came first.
        noTree = true;
        break;
      case kColour:
        if (!ParseColour(optarg, options, &message)) fail(message);
        break;
      case 'h':
        options->help = true;
        break;
      case kVersion:
        options->version = true;
        break;
      case ':':
        fail("option '" + std::string(argv[previous < argc ? previous : argc - 1]) +
             "' needs a value");
        break;
      default:  // '?': unknown, ambiguous, or a value given to an option that takes none
        fail(display::RefusedOptionMessage(argc, argv, previous, optopt));
        break;
    }
  }
  // GNU getopt_long by default moves the arguments that are not options behind the options, so
  // they start at optind wherever the user wrote them.
  for (int i = optind; i < argc; ++i) {
    std::string message;
    if (!ParseDrive(argv[i], options, &message)) fail(message);
  }
  // After a clash the depth is cleared as well, so a set noTree never comes with a depth.
  if (noTree) {
    if (options->depth.has_value()) fail("--depth and --no-tree exclude each other");
    options->depth = std::nullopt;
  }
  options->noTree = noTree;
  // Tested after the loop, so "--quiet --diff" and "--diff --quiet" are treated alike.
  if (options->quiet && !options->verify && options->mode != Mode::kDiff)
    fail("--quiet goes with --verify or --diff");
  if (options->ignoreNotHeld && options->mode != Mode::kDiff)
    fail("--ignore-not-held goes with --diff alone");
  // The mode is still kReport when no mode option was accepted, so --verify alone passes; every
  // other mode, --dump included, is refused.
  if (options->verify && options->mode != Mode::kReport)
    fail("--verify goes with the full report alone, not with --catalogue, --diff or --config");
  if (options->mode == Mode::kDump && options->json)
    fail("--dump writes the file's bytes: no JSON");
  if (options->mode == Mode::kConfig && options->drive != 0)
    fail("--config takes no drive: it shows every drive");
  *error = first;
  return first.empty();
}

// Written by hand beside kOptions and the checks above: a new option, limit or exclusion has to be
// entered here too.
std::string UsageText() {
  return "Usage: vyr-lsarchive [OPTION]... [DRIVE:]\n"
         "Shows the desktop-archive store of DRIVE (the boot drive when none is named), as\n"
         "vyr-mkarchive left it. It only reads: nothing on any drive is changed.\n"
         "\n"
         "What to show (one of them; the whole store when none is given):\n"
         "      --catalogue    the catalogue's records, one line each\n"
         "      --diff         the original archive against the live drives: key files,\n"
         "                     CONFIG.X against CONFIG.SYS, the desktop copy against the\n"
         "                     desktop; one line per difference\n"
         "      --config       what a run would see: drives, boot drive, code page, message\n"
         "                     module, key files and desktop (no drive is named)\n"
         "      --dump PATH    the bytes of the archive's copy of one file, named by its\n"
         "                     live VYR path (a key file or a desktop entry) or its path in\n"
         "                     the archive, written to standard output\n"
         "\n"
         "Options:\n"
         "      --verify       check the store; each problem is one line naming the file\n"
         "  -q, --quiet        with --verify or --diff: only the problems, nothing when all\n"
         "                     is well\n"
         "      --ignore-not-held\n"
         "                     with --diff: live entries the archive cannot hold are still\n"
         "                     listed, but do not make the exit status 1\n"
         "      --depth=N      show the desktop copy N levels deep (0: DESKTOP alone)\n"
         "      --no-tree      show no desktop tree, only its counts\n"
         "      --json         one JSON document instead of text\n"
         "      --color[=WHEN] colour the text: auto (on a terminal; the default), always,\n"
         "                     never\n"
         "  -h, --help         this text\n"
         "      --version      the version and licence\n"
         "\n"
         "Drives are configured as for vyr-mkarchive (VYR_DRIVE_<L>, VYR_BOOT_DRIVE, ...).\n"
         "Exit status: 0 all good; 1 problems found (--verify), differences found or a part\n"
         "of the archive not compared (--diff), or a run would fail (--config); 2 the store\n"
         "cannot be read, holds no original archive to compare (--diff), holds no such file or\n"
         "a copy that fails its check (--dump), or the call is wrong.\n"
         "See vyr-lsarchive(1).\n";
}

// Starting from a std::string makes each + append text; `version` must not be null.
std::string VersionText(const char* version) {
  return std::string("vyr-lsarchive (vyr-archive) ") + version +
         "\n"
         "Copyright (C) 2026 vyr-archive developers\n"
         "License MIT: <https://opensource.org/licenses/MIT>.\n"
         "This is free software: you are free to change and redistribute it.\n"
         "There is NO WARRANTY, to the extent permitted by law.\n";
}

}  // namespace vyr::inspector
