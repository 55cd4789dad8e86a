// What the host makes of its environment, for programs that show it to a person (the
// inspector's --config and its messages), and the host's code page as a text converter. The
// Linux host reads the same environment the same way; nothing here changes a disk.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vyr {

namespace linuxhost {
struct CodePage;
}

// The host's code page: which bytes lead a double-byte character, and conversion of its text
// to and from UTF-8.
class CodePageText {
 public:
  // The code page of that number; an unknown number gives 850.
  explicit CodePageText(unsigned number);
  unsigned number() const;
  bool IsLeadByte(std::uint8_t byte) const;
  // False when the bytes are not valid in the code page; *out is then unspecified.
  bool ToUtf8(std::string_view text, std::string* out) const;
  // False when the text is not valid UTF-8 or holds a character the code page lacks.
  bool FromUtf8(std::string_view utf8, std::string* out) const;

 private:
  const linuxhost::CodePage* page_;
};

struct DriveSetup {
  std::optional<std::string> root;     // VYR_DRIVE_<L> as given
  std::optional<std::string> options;  // VYR_DRIVE_<L>_OPTIONS as given
  bool mapped = false;
  std::string linuxRoot;  // the resolved Linux directory, when mapped
  bool shortNames = false;
  bool noEas = false;
  bool readOnly = false;
  std::string notMapped;  // why not, when not mapped
};

struct HostSetup {
  std::array<DriveSetup, 26> drives;       // index 0 is A
  std::optional<std::string> bootSetting;  // VYR_BOOT_DRIVE as given
  unsigned bootDrive = 3;                  // 1 = A; 0 when the setting is not one letter
  std::optional<std::string> currentSetting;
  unsigned currentDrive = 3;
  std::optional<std::string> codePageSetting;
  unsigned codePage = 850;
  std::optional<std::string> desktopSetting;  // VYR_DESKTOP as given (UTF-8)
  std::optional<std::string> desktop;         // it in the code page; none when unset or empty
  std::optional<std::string> libPathSetting;
  std::vector<std::string> libPath;  // its directories; empty: the built-in modules serve
  std::optional<std::string> traceSetting;
  // Why a drive or value was refused, one line each (what the trace says at its start).
  std::vector<std::string> diagnostics;
};

// Reads the setup from `envp` (null-terminated "NAME=value" strings) as the Linux host does.
HostSetup ReadHostSetup(const char* const* envp);

// `path` with a drive and a root: the current drive `currentDrive` (1 = A; 0: C) put before a
// path without one, and '\' after the drive where it has none. Nothing else is checked.
std::string QualifiedPath(unsigned currentDrive, const std::string& path);

// Where HostLoadModule takes module `name` from: "built-in" with no module path, else the
// Linux file found in it; empty when none is found (the load then fails).
std::string MessageModuleSource(const HostSetup& setup, std::string_view name);

// An entry of a Linux directory that the host does not show, and why.
struct UnseenEntry {
  std::string linuxName;
  std::string why;  // e.g. "a symbolic link", "not 8.3 on a shortnames drive"
  // A name the host gives its own working entries (a copy under way, the record of where they
  // are made): one that no run is making now was left by an ended run, and the next run that
  // changes the drive removes it.
  bool working = false;
};

// The entries of the Linux directory `linuxDirectory`, a directory of drive `letter` (A-Z)
// whose VYR path takes `vyrPathChars` characters, that the host leaves out of its listings:
// links, FIFOs, sockets and devices, names the drive cannot show, and names that would make a
// VYR path of more than 259 characters. In the order of their Linux names. Empty when the
// directory cannot be read.
std::vector<UnseenEntry> ListUnseenEntries(const HostSetup& setup, char letter,
                                           const std::string& linuxDirectory,
                                           std::size_t vyrPathChars);

}  // namespace vyr
