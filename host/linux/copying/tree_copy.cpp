#include "host/linux/copying/tree_copy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <new>
#include <optional>
#include <utility>
#include <vector>

#include "host/linux/copying/copy_pool.h"
#include "host/linux/errno_status.h"
#include "host/linux/copying/file_copier.h"
#include "host/linux/host_notes.h"
#include "host/linux/names/name_rules.h"
#include "host/status_names.h"

namespace vyr::linuxhost {
namespace {

HostStatus OpenDirIn(int dirFd, const char* name, UniqueFd* fd) {
  fd->Reset(openat(dirFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  return fd->valid() ? status::kOk : StatusFromErrno(errno);
}

// The counterpart in the earlier tree of the directory `name`, whose parent's counterpart is
// `earlierParent` (invalid: it has none); invalid when there is none.
UniqueFd EarlierDirIn(int earlierParent, const std::string& name) {
  UniqueFd fd;
  if (earlierParent >= 0) OpenDirIn(earlierParent, name.c_str(), &fd);
  return fd;
}

// One directory of the walk: its entries (compact copies, taken when the walk entered it) and
// the next one to copy.
struct Frame {
  CopyDir* dir = nullptr;
  ListingPtr held;               // the target's listing, when the walk holds it itself
  DirListing* target = nullptr;  // the target's listing
  std::vector<ListedEntry::Ptr> entries;
  std::size_t next = 0;
  std::size_t sourcePrefix = 0;  // characters before a name on each side
  std::size_t targetPrefix = 0;
  std::string lastFolded;  // of the entry copied before
};

// The walk's directories; those still open when it ends early are left as they stand.
struct FrameStack {
  explicit FrameStack(CopyPool& copies) : pool(copies) {}
  ~FrameStack() {
    while (!frames.empty()) {
      pool.Leave(frames.back().dir, true);
      frames.pop_back();
    }
  }
  CopyPool& pool;
  std::vector<Frame> frames;
};

}  // namespace

// The top of a tree copy: the source directory and the target directory it fills.
struct TreeCopy::Top {
  UniqueFd source;
  std::optional<struct stat> sourceStat;  // when the caller has it
  std::size_t sourceChars = 3;
  UniqueFd target;
  DirListing* targetListing = nullptr;
  ListingPtr held;
  std::size_t targetChars = 3;
  UniqueFd earlier;                 // the target's counterpart in the earlier tree, if any
  std::optional<mode_t> finalMode;  // a directory the copy made
  bool modeGiven = false;
  struct timespec finalTime = {};
};

TreeCopy::TreeCopy(Drive& source, Drive& target, std::uint32_t options, Executor& executor,
                   unsigned threads)
    : source_(source), target_(target), options_(options), executor_(executor), threads_(threads) {}

void TreeCopy::LinkUnchangedFrom(EarlierDirPtr dir, std::string name) {
  earlierDir_ = std::move(dir);
  earlierName_ = std::move(name);
}

namespace {

CopyRules RulesFor(Drive& source, Drive& target, std::uint32_t options) {
  CopyRules rules;
  rules.targetRemovals = target.removals.get();
  rules.sourceNoEas = source.noEas;
  rules.targetNoEas = target.noEas;
  rules.failIfEasLost = (options & kCopyFailIfEasLost) != 0;
  return rules;
}

// Makes the copy of the directory `source` (of permission bits `mode`) as `entry` in `parent`
// (listing `parentListing`), with the source's attributes: the new directory in `made`, its
// empty listing in `listing`. It has `mode` from its creation (`*modeGiven`) when the owner
// keeps every right on it (entries and attributes are still to be written) and the creation
// mask leaves the mode whole; else it is made 0700, to get `mode` when its contents are done.
HostStatus MakeDirectory(Drive& target, const FileCopier& copier, int source, mode_t mode,
                         int parent, DirListing* parentListing, const DirEntry& entry,
                         UniqueFd* made, ListingPtr* listing, bool* modeGiven) {
  std::vector<Xattr> xattrs;
  if (HostStatus s = copier.ReadXattrs(source, &xattrs); s != status::kOk) return s;
  *modeGiven = (mode & S_IRWXU) == S_IRWXU && CreationKeeps(mode);
  const mode_t creationMode = *modeGiven ? mode : mode_t{0700};
  if (mkdirat(parent, entry.linuxName.c_str(), creationMode) != 0 &&
      !(errno == ENOSPC && target.removals != nullptr && target.removals->Finish() &&
        mkdirat(parent, entry.linuxName.c_str(), creationMode) == 0)) {
    return StatusFromErrno(errno);
  }
  parentListing->Add(entry);
  DirCache::Changed(parentListing);
  if (HostStatus s = OpenDirIn(parent, entry.linuxName.c_str(), made); s != status::kOk) return s;
  struct stat st;
  if (fstat(made->get(), &st) != 0) return StatusFromErrno(errno);
  // A set-group-ID bit that the parent hands down, or a default ACL, may change the mode.
  if ((st.st_mode & 07777) != mode) *modeGiven = false;
  if (HostStatus s = target.cache->AddEmpty(st, listing); s != status::kOk) return s;
  return copier.WriteXattrs(made->get(), xattrs);
}

}  // namespace

HostStatus TreeCopy::CopyFile(int sourceDir, const std::string& sourceName, int targetDir,
                              DirListing* targetListing, const DirEntry* existing,
                              const DirEntry& newEntry) {
  if (existing != nullptr && existing->kind != EntryKind::kFile) return status::kAccessDenied;
  if (existing != nullptr && (options_ & kCopyReplace) == 0) return status::kAccessDenied;
  FileCopier copier(RulesFor(source_, target_, options_));
  const std::string& linuxName = existing != nullptr ? existing->linuxName : newEntry.linuxName;
  const EarlierFile earlier{earlierDir_ ? earlierDir_->get() : -1, earlierName_.c_str()};
  const HostStatus s = copier.Copy(sourceDir, sourceName.c_str(), targetDir, linuxName.c_str(),
                                   existing != nullptr, earlierDir_ ? &earlier : nullptr);
  if (s != status::kOk) {
    // The name may or may not stand there now.
    DirCache::ReadAgain(targetListing);
    return s;
  }
  if (existing == nullptr) targetListing->Add(newEntry);
  DirCache::Changed(targetListing);
  return status::kOk;
}

HostStatus TreeCopy::CopyDirectory(UniqueFd sourceDir, TreeSide source, int targetDir,
                                   TreeSide target, DirListing* targetListing,
                                   const DirEntry* existing, const DirEntry& newEntry) {
  Top top;
  top.sourceChars = source.pathChars;
  const DirEntry& entry = existing != nullptr ? *existing : newEntry;
  top.targetChars =
      NamePrefixChars(target.pathChars) + CountChars(target_.cache->page(), entry.name);
  if (existing != nullptr) {
    if (existing->kind != EntryKind::kDirectory) return status::kAccessDenied;
    if (HostStatus s = OpenDirIn(targetDir, existing->linuxName.c_str(), &top.target);
        s != status::kOk) {
      return s;
    }
    if (HostStatus s = target_.cache->Get(top.target.get(), &top.held); s != status::kOk) return s;
  } else {
    struct stat st;
    if (fstat(sourceDir.get(), &st) != 0) return StatusFromErrno(errno);
    top.sourceStat = st;
    const FileCopier copier(RulesFor(source_, target_, options_));
    if (HostStatus s =
            MakeDirectory(target_, copier, sourceDir.get(), st.st_mode & 07777, targetDir,
                          targetListing, newEntry, &top.target, &top.held, &top.modeGiven);
        s != status::kOk) {
      return s;
    }
    top.finalMode = st.st_mode & 07777;
    top.finalTime = st.st_mtim;
  }
  top.source = std::move(sourceDir);
  top.targetListing = top.held.get();
  if (earlierDir_) top.earlier = EarlierDirIn(earlierDir_->get(), earlierName_);
  return Walk(top);
}

HostStatus TreeCopy::CopyContents(UniqueFd sourceDir, TreeSide source, int targetDir,
                                  TreeSide target, DirListing* targetListing) {
  Top top;
  top.source = std::move(sourceDir);
  top.sourceChars = source.pathChars;
  top.target.Reset(fcntl(targetDir, F_DUPFD_CLOEXEC, 0));
  if (!top.target.valid()) return StatusFromErrno(errno);
  top.targetChars = target.pathChars;
  top.targetListing = targetListing;
  if (earlierDir_) top.earlier.Reset(fcntl(earlierDir_->get(), F_DUPFD_CLOEXEC, 0));
  return Walk(top);
}

HostStatus TreeCopy::Walk(Top& top) {
  const CodePage& page = target_.cache->page();
  const HostNotes* notes = source_.cache->notes();
  const unsigned threads = threads_ != 0 ? threads_ : DefaultCopyThreads(top.target.get());
  CopyPool pool(executor_, threads, RulesFor(source_, target_, options_), notes != nullptr);
  FrameStack stack(pool);
  std::vector<Frame>& frames = stack.frames;
  // Every level takes at least two characters of the path: the stack never grows past this,
  // so pushing a frame never allocates (and never fails).
  frames.reserve(kMaxPathChars / 2 + 2);
  std::size_t seq = 0;  // of the entry at hand, in search order; the top is 0

  // Takes the entries of the directory that `frame` copies from (st: its status, when known).
  const auto load = [this](Frame& frame, const struct stat* st) -> HostStatus {
    ListingPtr listing;
    DirId id;
    const int fd = frame.dir->source.get();
    HostStatus s;
    if (st != nullptr) {
      id = {st->st_dev, st->st_ino};
      s = source_.cache->Get(fd, *st, &listing);
    } else {
      s = source_.cache->Get(fd, &listing, &id);
    }
    if (s != status::kOk) return s;
    // The walk takes its own entries, compact ones: the walk below may change listings of the
    // same drive, this one included (read again in place). A listing too large for the cache
    // to keep is taken over whole; any other is copied, and stays for whoever reads the
    // directory next.
    if (source_.cache->HandOver(id, &listing, &frame.entries)) {
      std::erase_if(frame.entries,
                    [](const ListedEntry::Ptr& e) { return e->kind() == EntryKind::kOther; });
      return status::kOk;
    }
    const std::vector<const ListedEntry*> sorted = listing->Sorted();
    frame.entries.reserve(sorted.size());
    for (const ListedEntry* e : sorted) {
      if (e->kind() != EntryKind::kOther) frame.entries.push_back(e->Clone());
    }
    return status::kOk;
  };

  try {
    {
      Frame frame;
      frame.dir = pool.Enter(nullptr, std::move(top.source), std::move(top.target), 0);
      frame.dir->earlier = std::move(top.earlier);
      frame.dir->finalMode = top.finalMode;
      frame.dir->modeGiven = top.modeGiven;
      frame.dir->finalTime = top.finalTime;
      frame.held = std::move(top.held);
      frame.target = top.targetListing;
      frame.sourcePrefix = NamePrefixChars(top.sourceChars);
      frame.targetPrefix = NamePrefixChars(top.targetChars);
      frames.push_back(std::move(frame));
    }
    if (HostStatus s = load(frames.back(), top.sourceStat ? &*top.sourceStat : nullptr);
        s != status::kOk) {
      pool.Fail(frames.back().dir, 0, s, {});
    }

    while (!frames.empty() && !pool.Failed()) {
      Frame& f = frames.back();
      if (f.next == f.entries.size()) {
        pool.Leave(f.dir, false);
        frames.pop_back();
        continue;
      }
      ++seq;
      const DirEntry e = f.entries[f.next]->ToEntry();
      f.entries[f.next++].reset();  // the copy of this entry is all the walk needs of it now
      const std::size_t chars = CountChars(page, e.name);
      // A path no operation can name, on either side: left out like an invisible entry (a
      // listing of the source leaves out the same entries when the target side is no longer).
      if (f.sourcePrefix + chars > kMaxPathChars || f.targetPrefix + chars > kMaxPathChars) {
        if (notes != nullptr) {
          notes->Note("tree copy leaves out " + NotePath(f.dir->source.get(), e.linuxName) + ": " +
                      std::string(f.sourcePrefix + chars > kMaxPathChars ? kWhyPathTooLong
                                                                         : kWhyCopyPathTooLong));
        }
        continue;
      }
      if (target_.shortNames && !IsShortName(page, e.name)) {
        pool.Fail(f.dir, seq, status::kNameTooLong, e.linuxName);
        break;
      }
      std::optional<DirEntry> existing;
      if (const ListedEntry* found = f.target->Find(e.folded, e.name)) {
        // The name is taken. A copy of this walk may still be under way on it: the one of the
        // entry just before, when it folds alike (entries of one directory come sorted), or
        // anything inside a directory it merges into. Every copy finishes first then, so that
        // no two work on one name.
        if (e.kind == EntryKind::kDirectory || f.lastFolded == e.folded) {
          pool.Drain();
          if (pool.Failed()) break;
        }
        existing = found->ToEntry();
      }
      f.lastFolded = e.folded;

      if (e.kind == EntryKind::kFile) {
        if (existing && (existing->kind != EntryKind::kFile || (options_ & kCopyReplace) == 0)) {
          pool.Fail(f.dir, seq, status::kAccessDenied, e.linuxName);
          break;
        }
        if (!existing) {
          f.target->Add(e);
          DirCache::Changed(f.target);
        }
        const std::string& targetName = existing ? existing->linuxName : e.linuxName;
        pool.Submit(f.dir, e.linuxName, targetName, existing.has_value(), seq);
        continue;
      }

      if (existing && existing->kind != EntryKind::kDirectory) {
        pool.Fail(f.dir, seq, status::kAccessDenied, e.linuxName);
        break;
      }
      UniqueFd sub;
      UniqueFd made;
      ListingPtr listing;
      struct stat st;
      bool modeGiven = false;
      HostStatus s = OpenDirIn(f.dir->source.get(), e.linuxName.c_str(), &sub);
      if (s == status::kOk && existing) {
        s = OpenDirIn(f.dir->target.get(), existing->linuxName.c_str(), &made);
        if (s == status::kOk) s = target_.cache->Get(made.get(), &listing);
      } else if (s == status::kOk) {
        s = fstat(sub.get(), &st) == 0 ? status::kOk : StatusFromErrno(errno);
        if (s == status::kOk) {
          s = MakeDirectory(target_, pool.copier(), sub.get(), st.st_mode & 07777,
                            f.dir->target.get(), f.target, e, &made, &listing, &modeGiven);
        }
      }
      if (s != status::kOk) {
        pool.Fail(f.dir, seq, s, e.linuxName);
        break;
      }
      Frame child;
      child.dir = pool.Enter(f.dir, std::move(sub), std::move(made), seq);
      child.dir->earlier =
          EarlierDirIn(f.dir->earlier.get(), existing ? existing->linuxName : e.linuxName);
      if (!existing) {
        child.dir->finalMode = st.st_mode & 07777;
        child.dir->modeGiven = modeGiven;
        child.dir->finalTime = st.st_mtim;
      }
      child.target = listing.get();
      child.held = std::move(listing);
      const std::string_view name = existing ? std::string_view(existing->name) : e.name;
      child.sourcePrefix = f.sourcePrefix + chars + 1;
      child.targetPrefix = f.targetPrefix + CountChars(page, name) + 1;
      frames.push_back(std::move(child));
      if (s = load(frames.back(), existing ? nullptr : &st); s != status::kOk) {
        pool.Fail(frames.back().dir, seq, s, {});
        break;
      }
    }
  } catch (const std::bad_alloc&) {
    pool.Fail(frames.empty() ? nullptr : frames.back().dir, seq, status::kNotEnoughMemory, {});
  }
  // Copies of entries before a failure still run to their end.
  pool.Drain();
  const HostStatus result = pool.Result();
  if (result != status::kOk) {
    // Listings may name entries whose copies never came to be.
    target_.cache->ReadAllAgain();
    if (notes != nullptr) {
      notes->Note("tree copy stops at " + pool.FailurePath() + ": status " +
                  std::to_string(result) + " " + StatusName(result));
    }
  }
  return result;
}

}  // namespace vyr::linuxhost
