/*
 * Turns argv into an Options record and holds the help and version texts. getopt_long finds the
 * options, while plain words come back to ParseCommandLine, which sorts them into +letters, /S and
 * paths; attribute letters of either sign go through AddBits into the set or clear mask. Checks
 * that need the whole line, such as a bit both set and cleared, wait until all words are read and
 * are skipped for help and version. A false result has a message in `error`, except where
 * getopt_long has already printed its own.
 */
#include "attrib/command_line.h"

#include <getopt.h>

#include <string_view>
#include <vector>

#include "host/types.h"

namespace vyr::attrib {
namespace {

// Starting at 256 keeps these values clear of the character codes that short options return and of
// the 1 that marks a plain word.
enum LongOption { kLongName = 256, kEa, kListEas, kRecurse, kHelp, kVersion };

// The all-zero entry at the end is how getopt_long knows where the table stops.
constexpr struct option kLongOptions[] = {
    {"longname", required_argument, nullptr, kLongName},
    {"ea", required_argument, nullptr, kEa},
    {"list-eas", no_argument, nullptr, kListEas},
    {"recurse", no_argument, nullptr, kRecurse},
    {"help", no_argument, nullptr, kHelp},
    {"version", no_argument, nullptr, kVersion},
    {nullptr, 0, nullptr, 0},
};

// The bit of an attribute letter, either case; 0 for any other.
std::uint32_t BitOf(char letter) {
  switch (letter) {
    case 'R':
    case 'r':
      return kAttrReadOnly;
    case 'H':
    case 'h':
      return kAttrHidden;
    case 'S':
    case 's':
      return kAttrSystem;
    case 'A':
    case 'a':
      return kAttrArchived;
    default:
      return 0;
  }
}

// `letters` is what gets read and `word` is only quoted in messages. Bits are added as they are
// met, so after a false result the masks may hold the letters before the bad one, and the options
// should not be used.
bool AddBits(bool set, std::string_view letters, std::string_view word, Options* options,
             std::string* error) {
  for (const char c : letters) {
    const std::uint32_t bit = BitOf(c);
    if (bit == 0) {
      *error = c == 'D' || c == 'd' ? "the directory bit cannot be changed (in '" +
                                          std::string(word) + "'): it follows from the entry's type"
                                    : std::string("unknown attribute letter '") + c + "' in '" +
                                          std::string(word) + "' (R, H, S or A)";
      return false;
    }
    (set ? options->setBits : options->clearBits) |= bit;
  }
  return true;
}

}  // namespace

bool ParseCommandLine(int argc, char** argv, Options* options, std::string* error) {
  error->clear();
  // Leading '-': words that are not options come back in order as 1, so that `+R` and `/S`
  // are read where they stand; the short options are the letters of `-R -H -S -A`.
  static constexpr char kShort[] = "-RHSArhsa";
  optind = 0;  // a full reset of getopt, for callers that parse more than once
  opterr = 1;
  // getopt_long's messages name the program as argv[0] does: by its name, not its path.
  std::vector<char*> args(argv, argv + argc);
  // A writable array, since getopt_long takes char* and not const char*. Only the copied pointer
  // list is altered; the caller's argv keeps its own first entry.
  char programName[] = "vyr-attrib";
  if (argc > 0) args[0] = programName;
  // Keeps the null pointer that ends an argv, which the copy above left out.
  args.push_back(nullptr);
  for (;;) {
    const int c = getopt_long(argc, args.data(), kShort, kLongOptions, nullptr);
    if (c == -1) break;
    switch (c) {
      case 1: {
        const std::string_view word(optarg);
        // Only the whole word counts, so /Sub is still a path.
        if (word == "/S" || word == "/s") {
          options->recurse = true;
        } else if (word.size() > 1 && word[0] == '+') {
          // +HS passes HS on and keeps the full word for the message. A lone + has no letters and
          // is taken as a path.
          if (!AddBits(true, word.substr(1), word, options, error)) return false;
        } else {
          options->paths.emplace_back(word);
        }
        break;
      }
      case kLongName:
        // The last --longname wins. An empty TEXT still gives the optional a value, which is what
        // tells "remove it" from "not asked for".
        options->longName = optarg;
        break;
      case kEa: {
        const std::string_view arg(optarg);
        const std::size_t eq = arg.find('=');
        // Only the first = splits: TYPE=Plain Text has eq 4, so the name is TYPE, and K=a=b gives
        // K the value a=b. Without a = the position is npos and the whole argument is the name.
        const std::string_view name = arg.substr(0, eq);
        if (name.empty() || name.size() > 255) {
          *error = "--ea needs a NAME of 1 to 255 bytes, as NAME or NAME=VALUE";
          return false;
        }
        if (eq == std::string_view::npos) {
          options->eaReads.emplace_back(name);
        } else {
          // The bytes after the =, 1 for K=v. The limit matches the 16-bit value length that SetEa
          // encodes.
          if (arg.size() - eq - 1 > 65535) {
            *error = "the value of " + std::string(name) + " is over 65535 bytes";
            return false;
          }
          options->eaSets.emplace_back(std::string(name), std::string(arg.substr(eq + 1)));
        }
        break;
      }
      case kListEas:
        options->listEas = true;
        break;
      case kRecurse:
        options->recurse = true;
        break;
      case kHelp:
        options->help = true;
        break;
      case kVersion:
        options->version = true;
        break;
      case '?':
        return false;  // getopt_long has said why
      default:
        // Only the letters in kShort get here, since unknown ones come back as '?'. A group such
        // as -rs arrives one letter at a time.
        if (!AddBits(false, std::string(1, static_cast<char>(c)),
                     std::string("-") + static_cast<char>(c), options, error)) {
          return false;
        }
    }
  }
  // getopt_long stops at --, and the words behind it are paths whatever they look like, even +R or
  // -H.
  for (int i = optind; i < argc; ++i)
    options->paths.emplace_back(args[static_cast<std::size_t>(i)]);
  // Comes before the checks below so that --help works without a PATH. A wrong word anywhere on
  // the line has already returned false in the loop.
  if (options->help || options->version) return true;
  // Can only be judged at the end, because +R and -R may stand in either order and far apart.
  if ((options->setBits & options->clearBits) != 0) {
    *error = "an attribute is both set and cleared";
    return false;
  }
  if (options->paths.empty()) {
    *error = "no PATH given";
    return false;
  }
  return true;
}

std::string UsageText() {
  return "Usage: vyr-attrib [+R|-R] [+H|-H] [+S|-S] [+A|-A] [/S] [OPTION]... PATH...\n"
         "Shows or changes the attribute word, the long name and the extended attributes of\n"
         "entries on VYR drives, through the same host as vyr-mkarchive. PATH is a VYR path\n"
         "such as C:\\VYR\\VYR.INI (quote it for the shell); a last name with * or ? names\n"
         "every entry it matches. Without a change or a read, each entry is shown: its\n"
         "attribute letters and word, its long name and the names of its extended attributes.\n"
         "\n"
         "  +R -R +H -H +S -S +A -A  set (+) or clear (-) read-only, hidden, system, archived;\n"
         "                           letters combine (+HS) and either case will do\n"
         "  /S, --recurse            a directory with everything below it (with a pattern:\n"
         "                           the matches in the directory and in all below it)\n"
         "      --longname TEXT      set the .LONGNAME of each PATH to TEXT (in its recorded\n"
         "                           form: type 0xFFFD, length, text in the code page);\n"
         "                           --longname '' removes it\n"
         "      --ea NAME=VALUE      set extended attribute NAME to the bytes VALUE (an empty\n"
         "                           VALUE removes it); may be given more than once\n"
         "      --ea NAME            show extended attribute NAME\n"
         "      --list-eas           show every extended attribute with its value\n"
         "      --help               this text\n"
         "      --version            the version and licence\n"
         "\n"
         "Drives and the code page come from the environment, as for vyr-mkarchive\n"
         "(VYR_DRIVE_<L>, VYR_DRIVE_<L>_OPTIONS, VYR_CODEPAGE, VYR_TRACE, ...).\n"
         "Exit status: 0 all done, 1 some PATH failed (each is named on standard error),\n"
         "2 the call is wrong.\n";
}

std::string VersionText() {
  // VYR_VERSION has to be a string literal: it is joined to its neighbours at compile time.
  return "vyr-attrib (vyr-archive) " VYR_VERSION
         "\n"
         "Copyright (C) 2026 vyr-archive developers\n"
         "License MIT: <https://opensource.org/licenses/MIT>.\n"
         "This is free software: you are free to change and redistribute it.\n"
         "There is NO WARRANTY, to the extent permitted by law.\n";
}

}  // namespace vyr::attrib
