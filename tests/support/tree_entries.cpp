/*
 * Reads a directory tree into a sorted map from relative path to kind and content, and lists how
 * two such maps differ. Keys are either the Linux names or the long names recorded in an extended
 * attribute, so a copy with shortened names can be held against its long-named source. The path
 * under the entry's own names travels along for messages but takes no part in equality. A top
 * directory that is missing gives an empty map, not an error.
 */
#include "tests/support/tree_entries.h"

#include <filesystem>

#include "tests/support/test_support.h"

namespace vyr::testing {
namespace {

namespace fs = std::filesystem;

constexpr char kLongNameKey[] = "user..LONGNAME";
// Names listed in one message of CompareTrees, at most.
constexpr std::size_t kNamesShown = 4;

TreeEntry EntryAt(const fs::directory_entry& entry, std::string ownPath) {
  std::error_code ec;
  const fs::file_status status = entry.symlink_status(ec);
  TreeEntry out;
  out.ownPath = std::move(ownPath);
  if (fs::is_directory(status)) {
    out.kind = TreeEntry::Kind::kDirectory;
  } else if (fs::is_regular_file(status)) {
    out.bytes = ReadFile(entry.path().string()).value_or("");
  } else {
    out.kind = TreeEntry::Kind::kOther;
  }
  return out;
}

// The text of a `.LONGNAME` value; none with a problem when it is not of that form.
std::optional<std::string> LongNameText(const std::string& value, std::string* problem) {
  // The size is tested first so that bytes 0 to 3 exist. The casts matter where char is signed:
  // 0xFD would otherwise compare as a negative number.
  if (value.size() < 4 || static_cast<unsigned char>(value[0]) != 0xFD ||
      static_cast<unsigned char>(value[1]) != 0xFF) {
    *problem = "is not a text value";
    return std::nullopt;
  }
  // The low byte comes first: 0A 01 gives 10 + 256 = 266, and the whole value must then be exactly
  // 270 bytes.
  const std::size_t length = static_cast<unsigned char>(value[2]) |
                             static_cast<std::size_t>(static_cast<unsigned char>(value[3])) << 8;
  if (value.size() != 4 + length) {
    *problem = "records a length of " + std::to_string(length) + " for " +
               std::to_string(value.size() - 4) + " bytes";
    return std::nullopt;
  }
  std::string text = value.substr(4);
  // The text becomes one component of a map key, so a separator in it would pass for a deeper
  // path. The explicit length 3 keeps the zero byte in the set, where a plain literal would end
  // before it.
  if (text.empty() || text == "." || text == ".." ||
      text.find_first_of(std::string("/\\\0", 3)) != std::string::npos) {
    *problem = "is not the name of one entry: \"" + text + "\"";
    return std::nullopt;
  }
  return text;
}

// Walks `dir`, whose path below the top is `ownPrefix` under the entries' own names and
// `longPrefix` under their long names (each empty or ending in '/').
void WalkByLongName(const std::string& dir, const std::string& ownPrefix,
                    const std::string& longPrefix, TreeEntries* out,
                    std::vector<std::string>* problems) {
  std::error_code ec;
  for (const fs::directory_entry& entry : fs::directory_iterator(dir, ec)) {
    const std::string own = ownPrefix + entry.path().filename().string();
    // The own name stands unless a well-formed value replaces it, so an entry with a bad value is
    // reported and still takes part in the comparison.
    std::string name = entry.path().filename().string();
    if (const auto value = GetXattr(entry.path().string(), kLongNameKey)) {
      std::string problem;
      if (auto text = LongNameText(*value, &problem)) {
        name = std::move(*text);
      } else {
        problems->push_back("the .LONGNAME of " + own + " " + problem);
      }
    }
    const std::string path = longPrefix + name;
    TreeEntry found = EntryAt(entry, own);
    const bool directory = found.kind == TreeEntry::Kind::kDirectory;
    // emplace keeps the entry already there, so the first one met holds the path. Directory order
    // is unspecified, so which of two that is may vary.
    const auto [at, fresh] = out->emplace(path, std::move(found));
    if (!fresh) {
      problems->push_back("two entries give the long name " + path + " (" + at->second.ownPath +
                          " and " + own + ")");
    } else if (directory) {
      // The two prefixes grow side by side: in a directory FOLDER~1 with the long name My Folder,
      // an entry X without a long name has the own path FOLDER~1/X and the key My Folder/X.
      WalkByLongName(entry.path().string(), own + "/", path + "/", out, problems);
    }
  }
}

std::string Described(const TreeEntry& entry) {
  switch (entry.kind) {
    case TreeEntry::Kind::kDirectory:
      return "a directory";
    case TreeEntry::Kind::kOther:
      return "a special file";
    case TreeEntry::Kind::kFile:
      break;
  }
  return "a file of " + std::to_string(entry.bytes.size()) + " bytes";
}

void AddListed(std::vector<std::string>* problems, const std::string& what,
               const std::vector<std::string>& names) {
  if (names.empty()) return;
  std::string text = what + " " + std::to_string(names.size()) + ":";
  // The count is the full one even when the list is cut: six missing names a to f give "lacks 6: a
  // b c d ...".
  for (std::size_t i = 0; i < names.size() && i < kNamesShown; ++i) text += " " + names[i];
  if (names.size() > kNamesShown) text += " ...";
  problems->push_back(text);
}

}  // namespace

TreeEntries EntriesBelow(const std::string& top) {
  TreeEntries entries;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(top, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    std::string path = fs::relative(it->path(), top).string();
    entries.emplace(path, EntryAt(*it, path));
  }
  return entries;
}

TreeEntries EntriesByLongName(const std::string& top, std::vector<std::string>* problems) {
  TreeEntries entries;
  WalkByLongName(top, "", "", &entries, problems);
  return entries;
}

std::vector<std::string> CompareTrees(const TreeEntries& source, const TreeEntries& copy) {
  std::vector<std::string> lacking;
  std::vector<std::string> extra;
  std::vector<std::string> differing;
  for (const auto& [path, entry] : source) {
    const auto held = copy.find(path);
    if (held == copy.end()) {
      lacking.push_back(path);
    } else if (!(held->second == entry)) {
      // Equal kind and size leave only the content to differ, and without the added words the
      // message would set two identical descriptions against each other.
      const bool sameSize =
          held->second.kind == entry.kind && held->second.bytes.size() == entry.bytes.size();
      differing.push_back(path + " (" + Described(held->second) + " for " + Described(entry) +
                          (sameSize ? ", other bytes" : "") + ")");
    }
  }
  // The first loop starts from the source and cannot see what only the copy has. A path present in
  // both was judged there, so each path lands in one list at most.
  for (const auto& [path, entry] : copy) {
    if (source.find(path) == source.end()) extra.push_back(path);
  }
  std::vector<std::string> problems;
  AddListed(&problems, "lacks", lacking);
  AddListed(&problems, "holds in addition", extra);
  AddListed(&problems, "holds other entries in place of", differing);
  return problems;
}

}  // namespace vyr::testing
