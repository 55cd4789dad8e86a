/*
 * Turns directory trees into maps from relative path to a text for each entry, so that what a
 * restore left can be compared with what the live drives and their archive lead one to expect.
 */
#include "restore/tests/to_directory_tree.h"

#include <filesystem>

#include "tests/support/test_support.h"

namespace vyr::restore {

namespace fs = std::filesystem;

std::map<std::string, std::string> TreeBelow(const std::string& root) {
  std::map<std::string, std::string> out;
  for (const std::string& relative : vyr::testing::ListTree(root)) {
    std::string text = EntryText(root + "/" + relative);
    // An entry with an empty text gets no key at all.
    if (!text.empty()) out[relative] = std::move(text);
  }
  return out;
}

std::map<std::string, std::string> WholeRestoreBelow(const LiveDrives& d) {
  std::map<std::string, std::string> out;
  const bool shortDesktop = d.layout().kind == Kind::kShortToLong;
  const std::string desktop = shortDesktop ? d.L("VYR/ARCHIVES/0X/DESKTOP") : d.Desk("");
  // Below DIR the desktop stands at its path below its own drive.
  const std::string top = fs::path(d.Desk("")).filename().string() + "/";
  // The parent is listed just to get the desktop's own entry, keyed "DESKTOP/" for the archived
  // copy; at() throws if it is missing.
  out[top] =
      TreeBelow(fs::path(desktop).parent_path()).at(fs::path(desktop).filename().string() + "/");
  for (const auto& [path, text] : TreeBelow(desktop)) out[top + path] = text;
  const std::map<std::string, std::string> boot = TreeBelow(d.L(""));
  // Fixed texts, so the live directories' own state plays no part.
  out["C/"] = "dir word 0x10";
  out["C/VYR/"] = "dir word 0x10";
  for (const char* key :
       {"CONFIG.SYS", "STARTUP.CMD", "AUTOEXEC.BAT", "VYR/VYR.INI", "VYR/VYRSYS.INI"})
    out[std::string("C/") + key] = boot.at(key);
  return out;
}

}  // namespace vyr::restore
