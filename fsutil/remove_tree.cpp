// Removing a directory tree whatever its protection, depth first, on an explicit stack of
// open searches: no depth of tree reaches the C++ stack.
#include <cstring>
#include <new>

#include "fsutil/fsutil.h"
#include "fsutil/path_builder.h"
#include "fsutil/shell_block.h"

namespace vyr {
namespace {

// Read-only, hidden, system, directory and archived: every entry.
constexpr std::uint32_t kEveryEntry = kAttrProtection | kAttrDirectory | kAttrArchived;
// Every level below the top adds a separator and a name of at least one character to a path
// of at most 259 characters.
constexpr std::size_t kMaxLevels = kMaxPathChars / 2 + 1;

bool IsDotEntry(const char* name) {
  return std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0;
}

// Removes the directory `path`, whose word is `attributes`, once its entries are gone: a
// read-only one loses its protection first. True when it is gone, or when it stays holding
// only entries that no search shows (the host gives 5 for it then).
bool RemoveEmptied(Host& host, const char* path, std::uint32_t attributes) {
  if ((attributes & kAttrReadOnly) != 0 && ClearProtection(host, path) == 0) return false;
  const HostStatus s = host.HostDeleteDir(path);
  return s == status::kOk || s == status::kFileNotFound || s == status::kPathNotFound ||
         s == status::kAccessDenied;
}

// One removal: the directories being emptied, from the top down, each with its open search.
// All working memory is in the blocks the caller took from ShellAlloc.
class TreeRemoval {
 public:
  struct Level {
    SearchHandle search;
    std::size_t pathLength;  // of the directory's path, a prefix of path_
    std::uint32_t attributes;
  };
  static constexpr std::size_t kLevelsSize = kMaxLevels * sizeof(Level);

  // `path` and `scratch` hold kPathBufferSize bytes, `entry` a FindEntry, `levels`
  // kLevelsSize bytes. `path` holds the top directory's path.
  TreeRemoval(Host& host, char* path, char* scratch, FindEntry* entry, void* levels)
      : host_(host),
        path_(path),
        scratch_(scratch),
        entry_(entry),
        levels_(static_cast<Level*>(levels)) {}

  // Removes the top directory, of word `attributes`, and everything below it. True when
  // nothing stayed but directories holding entries that no search shows.
  bool Run(std::uint32_t attributes) {
    Enter(std::strlen(path_), attributes);
    while (depth_ > 0) Step();
    return whole_;
  }

 private:
  // Takes the next entry of the deepest directory, or removes that directory when its search
  // has none left.
  void Step() {
    const Level& level = levels_[depth_ - 1];
    HostStatus next = status::kOk;
    if (!haveEntry_) {
      next = host_.HostFindNext(level.search, entry_);
      haveEntry_ = next == status::kOk;
    }
    path_[level.pathLength] = '\0';
    if (!haveEntry_) {
      host_.HostFindClose(level.search);
      // Only the end of the listing empties the directory; a search that fails half way
      // leaves it, with what it still holds, and the removal is not whole.
      if (next != status::kNoMoreFiles || !RemoveEmptied(host_, path_, level.attributes)) {
        whole_ = false;
      }
      --depth_;
      return;
    }
    haveEntry_ = false;
    if (IsDotEntry(entry_->name)) return;
    // A name that a path cannot hold cannot be removed through one: it stays, and so does its
    // directory, as with an entry that no search shows.
    if (!JoinPath(host_, scratch_, path_, entry_->name)) return;
    if ((entry_->status.attributes & kAttrDirectory) == 0) {
      if (DeleteFileForced(host_, scratch_) == 0) whole_ = false;
      return;
    }
    // The path bounds the depth; this only keeps the stack inside its block.
    if (depth_ == kMaxLevels) {
      whole_ = false;
      return;
    }
    const std::uint32_t attributes = entry_->status.attributes;
    const std::size_t length = std::strlen(scratch_);
    std::memcpy(path_, scratch_, length + 1);
    Enter(length, attributes);
  }

  // Starts the search of the directory in path_ (`length` characters), or removes it at once
  // when it shows no entry. `*` rather than `*.*` keeps the pattern within a path for every
  // directory whose entries a path can still name; where even that does not fit, it holds
  // none a path could name.
  void Enter(std::size_t length, std::uint32_t attributes) {
    SearchHandle search = 0;
    HostStatus s = status::kNoMoreFiles;
    if (JoinPath(host_, scratch_, path_, "*")) {
      s = host_.HostFindFirst(scratch_, kEveryEntry, &search, entry_);
    }
    if (s == status::kOk) {
      new (&levels_[depth_++]) Level{search, length, attributes};
      haveEntry_ = true;
    } else if (s == status::kFileNotFound || s == status::kNoMoreFiles) {
      if (!RemoveEmptied(host_, path_, attributes)) whole_ = false;
    } else {
      whole_ = false;  // it cannot be searched: it stays with what it holds
    }
  }

  Host& host_;
  char* path_;     // the deepest directory's path
  char* scratch_;  // a pattern or an entry's path
  FindEntry* entry_;
  Level* levels_;
  std::size_t depth_ = 0;
  bool haveEntry_ = false;  // entry_ holds the deepest directory's next entry
  bool whole_ = true;
};

}  // namespace

std::uint32_t RemoveTree(Host& host, const char* directory) {
  FileStatus top;
  const HostStatus found = host.HostQueryPathInfo(directory, &top);
  if (found == status::kFileNotFound || found == status::kPathNotFound) return 1;
  if (found != status::kOk) return 0;
  if ((top.attributes & kAttrDirectory) == 0) return DeleteFileForced(host, directory);
  // In one step where the host can; else entry by entry.
  if (host.HostDeleteTree(directory) == status::kOk) return 1;

  ShellBlock path(host, kPathBufferSize);
  ShellBlock scratch(host, kPathBufferSize);
  ShellBlock entry(host, kFindEntryBufferSize);
  ShellBlock levels(host, TreeRemoval::kLevelsSize);
  if (!path || !scratch || !entry || !levels) return 0;
  if (!ConcatPath(path.chars(), directory, "")) return 0;
  TreeRemoval removal(host, path.chars(), scratch.chars(), new (entry.get()) FindEntry{},
                      levels.get());
  return removal.Run(top.attributes) ? 1 : 0;
}

}  // namespace vyr
