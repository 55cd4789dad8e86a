#include "host/linux/config.h"

#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <unordered_set>

namespace vyr::linuxhost {
namespace {

constexpr std::string_view kDrivePrefix = "VYR_DRIVE_";
constexpr std::string_view kOptionsSuffix = "_OPTIONS";

// One "NAME=value" entry of the environment, split at its first '='.
struct EnvEntry {
  std::string_view name;
  std::string_view value;
};

// The first definition of each name, in environment order (entries without '=' are skipped, as
// getenv would never find them). A name given twice keeps its first value, as getenv does.
std::vector<EnvEntry> SplitEnvironment(const char* const* envp) {
  std::vector<EnvEntry> entries;
  std::unordered_set<std::string_view> seen;
  for (; envp != nullptr && *envp != nullptr; ++envp) {
    const std::string_view entry(*envp);
    const std::size_t eq = entry.find('=');
    if (eq == std::string_view::npos || eq == 0) continue;
    const EnvEntry e{entry.substr(0, eq), entry.substr(eq + 1)};
    if (seen.insert(e.name).second) entries.push_back(e);
  }
  return entries;
}

// A drive letter of one character, either case; 0 otherwise.
unsigned DriveNumberOf(std::string_view value) {
  if (value.size() != 1) return 0;
  const char c = value[0];
  if (c >= 'A' && c <= 'Z') return static_cast<unsigned>(c - 'A' + 1);
  if (c >= 'a' && c <= 'z') return static_cast<unsigned>(c - 'a' + 1);
  return 0;
}

char DriveLetter(std::size_t index) {
  return static_cast<char>('A' + index);
}

// Which drive a VYR_DRIVE_<L> or VYR_DRIVE_<L>_OPTIONS name is about (index 0 = A), or -1.
int DriveIndexOf(std::string_view name, bool* isOptions) {
  if (name.substr(0, kDrivePrefix.size()) != kDrivePrefix) return -1;
  const std::string_view rest = name.substr(kDrivePrefix.size());
  if (rest.empty() || rest[0] < 'A' || rest[0] > 'Z') return -1;
  if (rest.size() == 1) {
    *isOptions = false;
  } else if (rest.substr(1) == kOptionsSuffix) {
    *isOptions = true;
  } else {
    return -1;
  }
  return rest[0] - 'A';
}

// Text in the environment is UTF-8; the host works in its code page. Pure ASCII is the same in
// every supported code page, so it is taken without a conversion.
bool ToCodePage(const CodePage& page, std::string_view utf8, std::string* out) {
  bool ascii = true;
  for (const char c : utf8) {
    if (static_cast<unsigned char>(c) >= 0x80) {
      ascii = false;
      break;
    }
  }
  if (ascii) {
    out->assign(utf8);
    return true;
  }
  return Utf8ToCodePage(page, utf8, out);
}

// Makes `root` absolute against the working directory and resolves it; says why it cannot
// serve as a drive root.
bool ResolveRoot(std::string_view root, std::string* resolved, std::string* why) {
  const std::string path(root);
  char buffer[PATH_MAX];
  if (realpath(path.c_str(), buffer) == nullptr) {
    *why = "root " + path + " cannot be resolved (" + std::strerror(errno) + ")";
    return false;
  }
  struct stat st;
  if (stat(buffer, &st) != 0 || !S_ISDIR(st.st_mode)) {
    *why = "root " + path + " is not a directory";
    return false;
  }
  *resolved = buffer;
  // The root directory itself keeps its one '/'; every other root has no trailing '/'.
  return true;
}

// `text` with ASCII letters in lower case.
std::string LowerCase(std::string_view text) {
  std::string lower(text);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return lower;
}

// Applies a comma-separated option list; false (saying why) on an unknown word. The words are
// taken in any letter case, as VYR takes names. Empty items (",," or a trailing comma) carry no
// word and are skipped.
bool ApplyOptions(std::string_view options, DriveConfig* drive, std::string* why) {
  while (true) {
    const std::size_t comma = options.find(',');
    const std::string_view given = options.substr(0, comma);
    const std::string word = LowerCase(given);
    if (word == "shortnames") {
      drive->shortNames = true;
    } else if (word == "noeas") {
      drive->noEas = true;
    } else if (word == "ro") {
      drive->readOnly = true;
    } else if (!word.empty()) {
      *why = "unknown option '" + std::string(given) + "'";
      return false;
    }
    if (comma == std::string_view::npos) return true;
    options.remove_prefix(comma + 1);
  }
}

std::vector<std::string> SplitLibPath(std::string_view value) {
  std::vector<std::string> dirs;
  while (true) {
    const std::size_t colon = value.find(':');
    const std::string_view dir = value.substr(0, colon);
    if (!dir.empty()) dirs.emplace_back(dir);
    if (colon == std::string_view::npos) return dirs;
    value.remove_prefix(colon + 1);
  }
}

bool IsConfigName(std::string_view name) {
  bool isOptions = false;
  return DriveIndexOf(name, &isOptions) >= 0 || name == "VYR_BOOT_DRIVE" ||
         name == "VYR_CURRENT_DRIVE" || name == "VYR_DESKTOP" || name == "VYR_CODEPAGE" ||
         name == "VYR_LIBPATH" || name == "VYR_TRACE" || name == "VYR_COPY_THREADS";
}

}  // namespace

HostConfig ParseHostConfig(const char* const* envp) {
  HostConfig config;
  const std::vector<EnvEntry> entries = SplitEnvironment(envp);

  std::array<std::optional<std::string_view>, 26> roots;
  std::array<std::optional<std::string_view>, 26> options;
  std::optional<std::string_view> boot, current, desktop, codePage, libPath, trace, threads;

  for (const EnvEntry& e : entries) {
    bool isOptions = false;
    const int drive = DriveIndexOf(e.name, &isOptions);
    if (drive >= 0) {
      (isOptions ? options : roots)[static_cast<std::size_t>(drive)] = e.value;
    } else if (e.name == "VYR_BOOT_DRIVE") {
      boot = e.value;
    } else if (e.name == "VYR_CURRENT_DRIVE") {
      current = e.value;
    } else if (e.name == "VYR_DESKTOP") {
      desktop = e.value;
    } else if (e.name == "VYR_CODEPAGE") {
      codePage = e.value;
    } else if (e.name == "VYR_LIBPATH") {
      libPath = e.value;
    } else if (e.name == "VYR_TRACE") {
      trace = e.value;
    } else if (e.name == "VYR_COPY_THREADS") {
      threads = e.value;
    }
  }

  // The code page first: every text value is converted to it. Only the exact number of a
  // supported page selects it; anything else (" 932", "0932", "abc") gives 850.
  config.codePage = &CodePageFor(850);
  if (codePage.has_value() && !codePage->empty()) {
    const std::string text(*codePage);
    const CodePage& named = CodePageFromSetting(text.c_str());
    if (std::to_string(named.number) == text) {
      config.codePage = &named;
    } else {
      config.diagnostics.push_back("VYR_CODEPAGE '" + text +
                                   "' is not a supported code page; using 850");
    }
  }

  for (std::size_t i = 0; i < roots.size(); ++i) {
    const char letter = DriveLetter(i);
    const std::string variable = std::string(kDrivePrefix) + letter;
    DriveConfig& drive = config.drives[i];
    if (!roots[i].has_value() || roots[i]->empty()) {
      drive.notMapped = variable + (roots[i].has_value() ? " is empty" : " is not set");
      if (options[i].has_value() && !options[i]->empty()) {
        config.diagnostics.push_back(std::string("drive ") + letter +
                                     ": options given but the drive is not mapped");
      }
      continue;
    }
    DriveConfig parsed;
    std::string why;
    if (!ResolveRoot(*roots[i], &parsed.root, &why) ||
        (options[i].has_value() && !ApplyOptions(*options[i], &parsed, &why))) {
      config.diagnostics.push_back(std::string("drive ") + letter + ": " + why +
                                   "; drive not mapped");
      drive.notMapped = why;
      continue;
    }
    parsed.mapped = true;
    drive = std::move(parsed);
  }

  if (boot.has_value()) {
    config.bootDrive = DriveNumberOf(*boot);
    if (config.bootDrive == 0) {
      config.diagnostics.push_back("VYR_BOOT_DRIVE '" + std::string(*boot) +
                                   "' is not one drive letter; the boot drive cannot be told");
    }
  }
  config.currentDrive = config.bootDrive != 0 ? config.bootDrive : 3;
  if (current.has_value()) {
    const unsigned n = DriveNumberOf(*current);
    if (n != 0) {
      config.currentDrive = n;
    } else {
      config.diagnostics.push_back("VYR_CURRENT_DRIVE '" + std::string(*current) +
                                   "' is not one drive letter; ignored");
    }
  }

  if (desktop.has_value() && !desktop->empty()) {
    std::string text;
    if (ToCodePage(*config.codePage, *desktop, &text)) {
      config.desktop = std::move(text);
    } else {
      config.diagnostics.push_back("VYR_DESKTOP cannot be represented in code page " +
                                   std::to_string(config.codePage->number) + "; no desktop");
    }
  }

  // An empty VYR_LIBPATH counts as unset, like the other empty values: the built-in modules
  // serve.
  if (libPath.has_value() && !libPath->empty()) {
    config.libPathSet = true;
    config.libPath = SplitLibPath(*libPath);
  }

  // VYR_TRACE: a word that switches the trace on (to standard error) or off, else a file name.
  // The words are exact and lower case (any other spelling is a file name); ./on names a file
  // called "on".
  if (trace.has_value()) {
    const std::string_view t = *trace;
    if (t == "1" || t == "yes" || t == "true" || t == "on") {
      config.trace = HostConfig::Trace::kStderr;
    } else if (!t.empty() && t != "0" && t != "no" && t != "false" && t != "off") {
      config.trace = HostConfig::Trace::kFile;
      config.traceFile = std::string(t);
    }
  }

  // A number of threads from 1 to 64, in decimal digits alone; anything else: the default.
  if (threads.has_value() && !threads->empty()) {
    unsigned n = 0;
    bool digits = threads->size() <= 2;
    for (const char c : *threads) {
      if (c < '0' || c > '9') digits = false;
      n = n * 10 + static_cast<unsigned>(c - '0');
    }
    if (digits && n >= 1 && n <= 64) {
      config.copyThreads = n;
    } else {
      config.diagnostics.push_back("VYR_COPY_THREADS '" + std::string(*threads) +
                                   "' is not a number from 1 to 64; the default is used");
    }
  }

  // Everything else is the environment that HostScanEnv reads, in the code page. Names are
  // converted too, so that a caller's code-page name finds them.
  for (const EnvEntry& e : entries) {
    if (IsConfigName(e.name)) continue;
    std::string name, value;
    if (!ToCodePage(*config.codePage, e.name, &name) ||
        !ToCodePage(*config.codePage, e.value, &value)) {
      config.diagnostics.push_back("environment variable " + std::string(e.name) +
                                   " cannot be represented in code page " +
                                   std::to_string(config.codePage->number) + "; treated as unset");
      continue;
    }
    config.environment.emplace_back(std::move(name), std::move(value));
  }
  return config;
}

}  // namespace vyr::linuxhost
