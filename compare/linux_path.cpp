/*
 * Walks a VYR path name by name, has the host find each one, and appends the spelling found,
 * converted to UTF-8, to the drive's Linux root; a name that cannot be found or converted ends the
 * walk with an empty result.
 */
#include "compare/linux_path.h"

#include "compare/path_text.h"

namespace vyr::compare {
namespace {

constexpr std::uint32_t kAllEntries =
    kAttrReadOnly | kAttrHidden | kAttrSystem | kAttrArchived | kAttrDirectory;

}  // namespace

std::string LinuxPathOf(Host& host, const CodePageText& page, const DriveSetup& drive,
                        const std::string& vyrPath) {
  // A root of "/" becomes empty so that a first name gives "/a", not "//a"; the return restores it
  // when no name was added.
  std::string base = drive.linuxRoot == "/" ? "" : drive.linuxRoot;
  std::string at = vyrPath.substr(0, 2) + "\\";
  std::size_t start = 2;
  while (start < vyrPath.size()) {
    std::size_t end = start;
    while (end < vyrPath.size() && vyrPath[end] != '\\')
      end += page.IsLeadByte(static_cast<std::uint8_t>(vyrPath[end])) && end + 1 < vyrPath.size()
                 ? 2u
                 : 1u;
    const std::string name = vyrPath.substr(start, end - start);
    start = end + 1;
    if (name.empty() || name == ".") continue;
    SearchHandle handle = 0;
    FindEntry entry;
    std::string utf8;
    const std::string path = JoinName(host, at, name);
    if (host.HostFindFirst(path.c_str(), kAllEntries, &handle, &entry) != status::kOk) return "";
    host.HostFindClose(handle);
    if (name == ".." || !page.ToUtf8(entry.name, &utf8)) return "";
    base += "/" + utf8;
    at = JoinName(host, at, entry.name);
  }
  return base.empty() ? "/" : base;
}

}  // namespace vyr::compare
