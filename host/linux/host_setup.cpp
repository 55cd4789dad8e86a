// The host's setup as the Linux host reads it (host/host_setup.h), from its own configuration
// parser, name rules and module search, so that what is shown is what a run sees.
#include "host/host_setup.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "host/linux/names/codepage.h"
#include "host/linux/config.h"
#include "host/linux/paths/dir_cache.h"
#include "host/linux/operations/message_module.h"
#include "host/linux/names/name_codec.h"
#include "host/linux/names/name_rules.h"

namespace vyr {
namespace {

// The first value of `name` in `envp`, as getenv would give it.
std::optional<std::string> Setting(const char* const* envp, std::string_view name) {
  // A null `envp` counts as an empty environment.
  for (; envp != nullptr && *envp != nullptr; ++envp) {
    const std::string_view entry(*envp);
    // The entry must be longer than the name, which keeps the index of the '=' test in range. That
    // test stops VYR_DRIVE_C from matching VYR_DRIVE_C_OPTIONS=x. An entry that ends at its '='
    // gives an empty string, not nullopt, so a setting made empty can be told from one not made.
    if (entry.size() > name.size() && entry.substr(0, name.size()) == name &&
        entry[name.size()] == '=')
      return std::string(entry.substr(name.size() + 1));
  }
  return std::nullopt;
}

}  // namespace

// page_ keeps the address of what CodePageFor returns, so that page must outlive this object.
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

// Puts each setting's raw text, read by Setting, beside the value that ParseHostConfig made of the
// same environment, so the two can be compared. Nothing is parsed a second time here; a new
// setting needs both halves filled.
HostSetup ReadHostSetup(const char* const* envp) {
  linuxhost::HostConfig config = linuxhost::ParseHostConfig(envp);
  HostSetup setup;
  for (std::size_t i = 0; i < setup.drives.size(); ++i) {
    // Index 0 gives VYR_DRIVE_A and index 2 VYR_DRIVE_C; config.drives is read by the same index,
    // so both arrays must be in letter order.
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
  // Without a path set, setup.libPath keeps its default; MessageModuleSource then looks at the raw
  // setting as well.
  if (config.libPathSet) setup.libPath = config.libPath;
  setup.traceSetting = Setting(envp, "VYR_TRACE");
  setup.diagnostics = config.diagnostics;
  return setup;
}

std::string MessageModuleSource(const HostSetup& setup, std::string_view name) {
  // Built-in modules answer only when the path is empty and its setting is absent or empty. A
  // nonempty setting that yields an empty path still goes to the file search, not to the built-in
  // modules.
  if (setup.libPath.empty() && !(setup.libPathSetting && !setup.libPathSetting->empty()))
    return linuxhost::BuiltInModule(name) ? "built-in" : "";
  return linuxhost::FindMessageFile(setup.libPath, name);
}

std::vector<UnseenEntry> ListUnseenEntries(const HostSetup& setup, char letter,
                                           const std::string& linuxDirectory,
                                           std::size_t vyrPathChars) {
  std::vector<UnseenEntry> unseen;
  // Only capital letters index the drives. Any other letter gives an empty list, as does a
  // directory that cannot be opened, so an empty result does not prove that every entry is shown.
  if (letter < 'A' || letter > 'Z') return unseen;
  const DriveSetup& drive = setup.drives[static_cast<std::size_t>(letter - 'A')];
  const linuxhost::CodePage& page = linuxhost::CodePageFor(setup.codePage);
  // The host's own rules, from a listing reader of that drive's kind.
  linuxhost::NameCodec codec(page);
  linuxhost::DirCache rules(codec, drive.shortNames);
  std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(linuxDirectory.c_str()), closedir);
  if (!dir) return unseen;
  while (const dirent* d = readdir(dir.get())) {
    const std::string_view name(d->d_name);
    if (name == "." || name == "..") continue;
    // The type the listing gives, looked up only where the file system does not give it.
    unsigned char type = d->d_type;
    if (type == DT_UNKNOWN) {
      struct stat st;
      // The link itself is examined, not its target, so a symbolic link is judged as one. An entry
      // that cannot be examined, for instance because it was deleted since readdir, is skipped
      // without a reason.
      if (fstatat(dirfd(dir.get()), d->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      type = linuxhost::TypeOfMode(st.st_mode);
    }
    // Files and directories are judged by their names; everything else is left out for its type,
    // whatever its name.
    std::string why =
        type == DT_REG || type == DT_DIR ? rules.WhyInvisible(name) : linuxhost::WhyOfType(type);
    if (why.empty()) {
      std::string vyrName;
      linuxhost::Utf8ToCodePage(page, name, &vyrName);
      std::size_t chars = 0;
      // The limit counts characters, so a double-byte character adds one, not two.
      for (std::size_t at = 0; at < vyrName.size(); at += linuxhost::CharBytes(page, vyrName, at))
        ++chars;
      // The 1 is the separator before the name. With a directory path of 250 characters, a name of
      // 8 gives 259 and still fits; a name of 9 gives 260 and is reported.
      if (vyrPathChars + 1 + chars > 259) why = "its VYR path would pass 259 characters";
    }
    if (!why.empty())
      unseen.push_back(
          {std::string(name), std::move(why), name.starts_with(linuxhost::kHostWorkNamePrefix)});
  }
  // readdir promises no order; sorting by the bytes of the Linux name makes the result repeatable.
  std::sort(unseen.begin(), unseen.end(),
            [](const UnseenEntry& a, const UnseenEntry& b) { return a.linuxName < b.linuxName; });
  return unseen;
}

// Completes a path by its text alone, without asking for a current directory: with current drive
// 4, X.TXT becomes D:X.TXT in the first step and D:\X.TXT in the second. Drive numbers start at 1
// for A, and 0 falls back to C.
std::string QualifiedPath(unsigned currentDrive, const std::string& path) {
  std::string p = path;
  if (p.size() < 2 || p[1] != ':') {
    const char current = static_cast<char>('A' + (currentDrive == 0 ? 2u : currentDrive - 1u));
    p = std::string(1, current) + ":" + p;
  }
  // The size test also catches a bare drive, so C: gets its backslash too.
  if (p.size() < 3 || (p[2] != '\\' && p[2] != '/')) p.insert(2, "\\");
  return p;
}

}  // namespace vyr
