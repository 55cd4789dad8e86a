#include "restore/tests/to_directory_tree.h"

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>

#include "tests/e2e/e2e_support.h"
#include "tests/support/test_support.h"

namespace vyr::restore {

namespace fs = std::filesystem;

std::map<std::string, std::string> TreeBelow(const std::string& root) {
  std::map<std::string, std::string> out;
  for (const std::string& relative : vyr::testing::ListTree(root)) {
    const std::string path = root + "/" + relative;
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) continue;
    std::string text = S_ISDIR(st.st_mode) ? "dir" : "file";
    char word[32];
    std::snprintf(word, sizeof word, " word 0x%x", e2e::AttributeWord(path));
    text += word;
    for (const std::string& key : vyr::testing::ListXattrs(path))
      if (key != "user.DOSATTRIB")
        text += " " + key + "=" + vyr::testing::GetXattr(path, key).value_or("?");
    if (S_ISREG(st.st_mode))
      text += " written " + std::to_string(st.st_mtim.tv_sec) + " bytes " +
              vyr::testing::ReadFile(path).value_or("<unreadable>");
    out[relative] = text;
  }
  return out;
}

std::map<std::string, std::string> WholeRestoreBelow(const LiveDrives& d) {
  std::map<std::string, std::string> out;
  const bool shortDesktop = d.layout().kind == Kind::kShortToLong;
  const std::string desktop = shortDesktop ? d.L("VYR/ARCHIVES/0X/DESKTOP") : d.Desk("");
  // Below DIR the desktop stands at its path below its own drive.
  const std::string top = fs::path(d.Desk("")).filename().string() + "/";
  out[top] =
      TreeBelow(fs::path(desktop).parent_path()).at(fs::path(desktop).filename().string() + "/");
  for (const auto& [path, text] : TreeBelow(desktop)) out[top + path] = text;
  const std::map<std::string, std::string> boot = TreeBelow(d.L(""));
  out["C/"] = "dir word 0x10";
  out["C/VYR/"] = "dir word 0x10";
  for (const char* key :
       {"CONFIG.SYS", "STARTUP.CMD", "AUTOEXEC.BAT", "VYR/VYR.INI", "VYR/VYRSYS.INI"})
    out[std::string("C/") + key] = boot.at(key);
  return out;
}

}  // namespace vyr::restore
