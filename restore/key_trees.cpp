/*
 * Loads a key directory's copy into a tree of nodes and runs the desktop comparison on it.
 * ReadKeyTree comes first and collects read errors without giving up on the rest. CompareKeyTree
 * then presents the tree as the desktop of a temporary archive, and MappingOf translates the copy
 * kind which that comparison reports.
 */
#include "restore/key_trees.h"

#include <memory>
#include <optional>
#include <utility>

#include "compare/desktop_diff.h"
#include "compare/diff_reading.h"
#include "copy/naming.h"

namespace vyr::restore {
namespace {

constexpr std::uint32_t kAllEntries =
    kAttrReadOnly | kAttrHidden | kAttrSystem | kAttrArchived | kAttrDirectory;

void ReadError(std::vector<std::string>* errors, const std::string& path, const char* what,
               HostStatus s) {
  errors->push_back(path + ": " + what + " (host status " + std::to_string(s) + ")");
}

// Works depth first, with a search handle open at every level on the way down. Each level
// lengthens the path and overlong paths are not entered, so the recursion ends.
void ReadChildren(Host& host, const std::string& path, compare::TreeNode* node,
                  std::vector<std::string>* readErrors) {
  const std::string pattern = naming::JoinName(host, path, "*");
  SearchHandle handle = 0;
  FindEntry entry;
  HostStatus s = host.HostFindFirst(pattern.c_str(), kAllEntries, &handle, &entry);
  if (s != status::kOk) {
    // Finding nothing is not an error; the node simply stays without children.
    if (s != status::kFileNotFound && s != status::kNoMoreFiles)
      ReadError(readErrors, pattern, "cannot be searched", s);
    return;
  }
  while (s == status::kOk) {
    const std::string_view name(entry.name);
    if (name != "." && name != "..") {
      const std::string childPath = naming::JoinName(host, path, entry.name);
      if (childPath.size() > kMaxPathChars) {
        // The overlong child is left out and its parent marked, with no read error; the planner
        // does not count what is below a node so marked.
        node->tooDeep = true;
      } else {
        // `child` is used only until the next entry is added, since growing the container may move
        // its elements. The recursion adds to child.children instead.
        compare::TreeNode& child = node->children.emplace_back();
        child.name = entry.name;
        child.info = entry.status;
        child.directory = (entry.status.attributes & kAttrDirectory) != 0;
        // Without a record longName stays null, which keeps "no long name" apart from an empty
        // one.
        if (const std::optional<std::string> record = naming::ReadLongName(host, childPath)) {
          naming::LongNameValue value;
          value.kind = naming::LongNameValue::Kind::kText;
          value.text = *record;
          child.longName = std::make_shared<const naming::LongNameValue>(std::move(value));
        }
        if (child.directory) ReadChildren(host, childPath, &child, readErrors);
      }
    }
    s = host.HostFindNext(handle, &entry);
  }
  host.HostFindClose(handle);
  // The loop ends on the first status other than kOk, and only kNoMoreFiles is the regular end.
  // After another one the children found so far are kept.
  if (s != status::kNoMoreFiles) ReadError(readErrors, pattern, "search ended early", s);
}

}  // namespace

KeyTree ReadKeyTree(Host& host, const std::string& path, const FileStatus& info,
                    std::vector<std::string>* readErrors) {
  KeyTree tree;
  tree.path = path;
  // The search yields only what is below `path`, so the root node is filled in by hand.
  tree.root.name = naming::LastName(host, path);
  tree.root.info = info;
  tree.root.directory = true;
  ReadChildren(host, path, &tree.root, readErrors);
  return tree;
}

compare::DiffResult CompareKeyTree(Host& host, const HostSetup& setup,
                                   const std::string& storeDirectory,
                                   const std::string& archivePath, KeyTree& tree,
                                   const std::string& livePath, bool keepMatches) {
  compare::DiffResult result;
  compare::DiffReading reading(host, &result, keepMatches);
  compare::ArchiveDirectory archive;
  archive.path = archivePath;
  archive.present = true;
  // The tree is moved, not copied, so tree.root must not be used until it is moved back below,
  // before `archive` is destroyed.
  archive.desktop = std::make_unique<compare::TreeNode>(std::move(tree.root));
  compare::DiffDesktop(reading, setup, livePath, archive, storeDirectory, &result.copyKind);
  tree.root = std::move(*archive.desktop);
  return result;
}

// The copy kind says how the copy was made, the mapping what it is restored from, so the direction
// turns round: "long names to 8.3" gives kFromShortNames. The texts must match exactly; any other,
// an empty one included, means kPlain.
Mapping MappingOf(const std::string& copyKind) {
  return copyKind == "long names to 8.3"   ? Mapping::kFromShortNames
         : copyKind == "8.3 names to long" ? Mapping::kFromLongNames
                                           : Mapping::kPlain;
}

}  // namespace vyr::restore
