// The host's setup as the Linux host reads it (host/host_setup.h), from its own configuration
// parser, name rules and module search, so that what is shown is what a run sees.
#include "host/host_setup.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "host/linux/codepage.h"
#include "host/linux/config.h"
#include "host/linux/message_module.h"
#include "host/linux/name_rules.h"

namespace vyr {
namespace {

// The first value of `name` in `envp`, as getenv would give it.
std::optional<std::string> Setting(const char* const* envp, std::string_view name) {
  for (; envp != nullptr && *envp != nullptr; ++envp) {
    const std::string_view entry(*envp);
    if (entry.size() > name.size() && entry.substr(0, name.size()) == name &&
        entry[name.size()] == '=')
      return std::string(entry.substr(name.size() + 1));
  }
  return std::nullopt;
}

// Why a Linux entry of a directory is not shown, or "" when it is.
std::string WhyUnseen(const linuxhost::CodePage& page, bool shortNames, std::string_view linuxName,
                      const struct stat& st) {
  if (S_ISLNK(st.st_mode)) return "a symbolic link, which the host never follows";
  if (S_ISFIFO(st.st_mode)) return "a FIFO, which the host does not show";
  if (S_ISSOCK(st.st_mode)) return "a socket, which the host does not show";
  if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) return "a device, which the host does not show";
  if (linuxName.size() > 255) return "its name is longer than 255 bytes";
  std::string name;
  if (!linuxhost::Utf8ToCodePage(page, linuxName, &name))
    return "its name cannot be written in code page " + std::to_string(page.number);
  if (linuxhost::CheckName(page, name, false) != 0)
    return "its name holds a character that no drive takes";
  if (shortNames && !linuxhost::IsShortName(page, name))
    return "its name is not 8.3, and the drive takes only 8.3 names";
  if (name.back() == '.') return "its name ends in a dot";
  return "";
}

}  // namespace

CodePageText::CodePageText(unsigned number) : page_(&linuxhost::CodePageFor(number)) {}
unsigned CodePageText::number() const {
  return page_->number;
}
bool CodePageText::IsLeadByte(std::uint8_t byte) const {
  return page_->IsLeadByte(byte);
}
bool CodePageText::ToUtf8(std::string_view text, std::string* out) const {
  return linuxhost::CodePageToUtf8(*page_, text, out);
}
bool CodePageText::FromUtf8(std::string_view utf8, std::string* out) const {
  return linuxhost::Utf8ToCodePage(*page_, utf8, out);
}

HostSetup ReadHostSetup(const char* const* envp) {
  linuxhost::HostConfig config = linuxhost::ParseHostConfig(envp);
  HostSetup setup;
  for (std::size_t i = 0; i < setup.drives.size(); ++i) {
    const std::string variable = std::string("VYR_DRIVE_") + static_cast<char>('A' + i);
    const linuxhost::DriveConfig& from = config.drives[i];
    DriveSetup& to = setup.drives[i];
    to.root = Setting(envp, variable);
    to.options = Setting(envp, variable + "_OPTIONS");
    to.mapped = from.mapped;
    to.linuxRoot = from.root;
    to.shortNames = from.shortNames;
    to.noEas = from.noEas;
    to.readOnly = from.readOnly;
    to.notMapped = from.notMapped;
  }
  setup.bootSetting = Setting(envp, "VYR_BOOT_DRIVE");
  setup.bootDrive = config.bootDrive;
  setup.currentSetting = Setting(envp, "VYR_CURRENT_DRIVE");
  setup.currentDrive = config.currentDrive;
  setup.codePageSetting = Setting(envp, "VYR_CODEPAGE");
  setup.codePage = config.codePage->number;
  setup.desktopSetting = Setting(envp, "VYR_DESKTOP");
  setup.desktop = config.desktop;
  setup.libPathSetting = Setting(envp, "VYR_LIBPATH");
  if (config.libPathSet) setup.libPath = config.libPath;
  setup.traceSetting = Setting(envp, "VYR_TRACE");
  setup.diagnostics = config.diagnostics;
  return setup;
}

std::string MessageModuleSource(const HostSetup& setup, std::string_view name) {
  if (setup.libPath.empty() && !(setup.libPathSetting && !setup.libPathSetting->empty()))
    return linuxhost::BuiltInModule(name) ? "built-in" : "";
  return linuxhost::FindMessageFile(setup.libPath, name);
}

std::vector<UnseenEntry> ListUnseenEntries(const HostSetup& setup, char letter,
                                           const std::string& linuxDirectory,
                                           std::size_t vyrPathChars) {
  std::vector<UnseenEntry> unseen;
  if (letter < 'A' || letter > 'Z') return unseen;
  const DriveSetup& drive = setup.drives[static_cast<std::size_t>(letter - 'A')];
  const linuxhost::CodePage& page = linuxhost::CodePageFor(setup.codePage);
  std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(linuxDirectory.c_str()), closedir);
  if (!dir) return unseen;
  while (const dirent* d = readdir(dir.get())) {
    const std::string_view name(d->d_name);
    if (name == "." || name == "..") continue;
    struct stat st;
    if (fstatat(dirfd(dir.get()), d->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    std::string why = WhyUnseen(page, drive.shortNames, name, st);
    if (why.empty()) {
      std::string vyrName;
      linuxhost::Utf8ToCodePage(page, name, &vyrName);
      std::size_t chars = 0;
      for (std::size_t at = 0; at < vyrName.size(); at += linuxhost::CharBytes(page, vyrName, at))
        ++chars;
      if (vyrPathChars + 1 + chars > 259) why = "its VYR path would pass 259 characters";
    }
    if (!why.empty()) unseen.push_back({std::string(name), std::move(why)});
  }
  std::sort(unseen.begin(), unseen.end(),
            [](const UnseenEntry& a, const UnseenEntry& b) { return a.linuxName < b.linuxName; });
  return unseen;
}

}  // namespace vyr
