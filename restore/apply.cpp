#include "restore/apply.h"

#include <deque>
#include <optional>
#include <string_view>

#include "copy/naming.h"
#include "fsutil/fsutil.h"
#include "restore/attribute_lists.h"
#include "restore/live_names.h"
#include "restore/tree_index.h"

namespace vyr::restore {
namespace {

using compare::TreeNode;

// Files copied in one HostCopyFiles call: enough that its two flushes cost little per file,
// few enough that the progress line moves.
constexpr std::size_t kBatchFiles = 2048;
constexpr std::uint64_t kBatchBytes = std::uint64_t{256} << 20;

// One file to copy back, with what its request points to: the paths of its action in the
// plan, or paths of its own (a file inside a directory that comes back).
struct Queued {
  std::size_t action = 0;
  const std::string* source = nullptr;
  const std::string* target = nullptr;
  std::string ownSource;
  std::string ownTarget;
  std::uint32_t word = kSourceAttributes;
  std::vector<unsigned char> eas;
  std::uint64_t bytes = 0;
};

class Applier {
 public:
  Applier(Host& host, const Plan& plan, const compare::StoreModel& model,
          display::ProgressLine* progress)
      : host_(host), plan_(plan), model_(model), progress_(progress) {
    result_.outcomes.assign(plan.actions.size(), Outcome::kNone);
  }

  Applied Run();

 private:
  std::string Fold(const std::string& path) { return naming::FoldPath(host_, path); }
  // The archive's desktop copy and key directories by paths, made when first needed (only
  // directories need it).
  const TreeIndex& Index() {
    if (!index_)
      index_.emplace(host_, model_, plan_.archivePath, plan_.keyTrees, plan_.archivedNodes);
    return *index_;
  }
  void Fail(std::size_t action, const std::string& path, HostStatus s, const std::string& what) {
    result_.outcomes[action] = Outcome::kFailed;
    result_.failures.push_back({path, s, what});
  }
  void Expect(std::uint64_t entries, std::uint64_t bytes) {
    if (progress_ != nullptr) progress_->Expect(entries, bytes);
  }
  void Done(std::uint64_t entries, std::uint64_t bytes) {
    result_.entries += entries;
    result_.bytes += bytes;
    if (progress_ != nullptr) progress_->Done(entries, bytes);
  }
  // Removes the live entry at `path`, a directory with everything below it; 0 when it is
  // gone, else the status of what stays (with `why` said where the status alone does not).
  HostStatus Remove(const std::string& path, bool directory, std::string* why);
  // `owned`: the paths are copied; else they are the plan's, which outlives the copies.
  void Queue(std::size_t action, const std::string& source, const std::string& target,
             std::uint32_t word, const EaChanges& changes, std::uint64_t bytes, bool owned);
  // The whole directory at `archived` comes back as `live`, which does not exist.
  void RestoreDirectory(std::size_t action);
  // Makes the directory `live` (it may stand already, on the way to what PATH arguments ask
  // for) and fills it from `node` at `archived`; with `only`, just the entries named there and
  // the directories on their way. `word`: the word it takes (none: as the copy's mapping says).
  void RestoreTree(std::size_t action, const TreeNode& node, const std::string& archived,
                   const std::string& live, const std::vector<std::string>& only,
                   const EaChanges& changes, std::optional<std::uint32_t> word);
  // Copies the tree at `archived` to `live`, which does not exist, in one whole-or-old copy.
  // `word`: the word its top then takes (none: the copy's).
  void CopyTree(std::size_t action, const TreeNode& node, const std::string& archived,
                const std::string& live, std::optional<std::uint32_t> word);
  // Gives the directory `live` the attributes of the archive's `archived`, with `changes`
  // over them, and `word` when there is one. False when it could not (a failure is noted).
  bool SetDirectory(std::size_t action, const std::string& live, const std::string& archived,
                    const EaChanges& changes, std::optional<std::uint32_t> word, bool made);
  // Gives `path` the attribute word `word`.
  HostStatus SetWord(const std::string& path, std::uint32_t word);
  // The word a directory of the archive's copy comes back with: its copy's, unless the names
  // were mapped (a mapped copy keeps no word of its directories).
  std::optional<std::uint32_t> WordOf(const TreeNode* node, Mapping mapping) const {
    if (node == nullptr || mapping != Mapping::kPlain) return std::nullopt;
    return node->info.attributes;
  }
  void CopyQueued();

  Host& host_;
  const Plan& plan_;
  const compare::StoreModel& model_;
  std::optional<TreeIndex> index_;
  display::ProgressLine* progress_;
  Applied result_;
  std::deque<Queued> queued_;
};

HostStatus Applier::Remove(const std::string& path, bool directory, std::string* why) {
  if (directory) {
    RemoveTree(host_, path.c_str());
    FileStatus info;
    const HostStatus gone = host_.HostQueryPathInfo(path.c_str(), &info);
    if (gone == status::kFileNotFound || gone == status::kPathNotFound) return status::kOk;
    // What stays tells why: the directory still holds entries, or cannot go.
    const HostStatus s = host_.HostDeleteDir(path.c_str());
    if (s == status::kOk) return s;
    SearchHandle handle = 0;
    FindEntry entry;
    const HostStatus listed =
        host_.HostFindFirst(naming::JoinName(host_, path, "*").c_str(),
                            kAttrHidden | kAttrSystem | kAttrDirectory, &handle, &entry);
    bool shown = false;
    for (HostStatus next = listed; next == status::kOk; next = host_.HostFindNext(handle, &entry))
      if (std::string_view(entry.name) != "." && std::string_view(entry.name) != "..") shown = true;
    if (listed == status::kOk) host_.HostFindClose(handle);
    if (!shown)
      *why = "it holds entries the host does not show (links, FIFOs, names no drive shows)";
    return s;
  }
  HostStatus s = host_.HostDelete(path.c_str());
  if (s == status::kAccessDenied && ClearProtection(host_, path.c_str()) != 0)
    s = host_.HostDelete(path.c_str());
  return s;
}

void Applier::Queue(std::size_t action, const std::string& source, const std::string& target,
                    std::uint32_t word, const EaChanges& changes, std::uint64_t bytes,
                    bool owned) {
  Queued& q = queued_.emplace_back();
  q.action = action;
  if (owned) {
    q.ownSource = source;
    q.ownTarget = target;
    q.source = &q.ownSource;  // a deque's elements stay where they are
    q.target = &q.ownTarget;
  } else {
    q.source = &source;
    q.target = &target;
  }
  q.word = word;
  q.eas = EncodeChanges(changes);
  q.bytes = bytes;
}

HostStatus Applier::SetWord(const std::string& path, std::uint32_t word) {
  FileStatus info;
  HostStatus s = host_.HostQueryPathInfo(path.c_str(), &info);
  if (s == status::kOk && (info.attributes & ~kAttrDirectory) != (word & ~kAttrDirectory)) {
    info.attributes = word;
    s = host_.HostSetPathInfo(path.c_str(), info);
  }
  return s;
}

bool Applier::SetDirectory(std::size_t action, const std::string& live, const std::string& archived,
                           const EaChanges& changes, std::optional<std::uint32_t> word, bool made) {
  HostStatus failure = status::kOk;
  const std::optional<EaMap> archivedEas = ReadEas(host_, archived, &failure);
  if (!archivedEas) {
    Fail(action, live, failure, "the attributes of " + archived + " cannot be read");
    return false;
  }
  const std::optional<EaMap> liveEas =
      made ? std::optional<EaMap>(EaMap()) : ReadEas(host_, live, &failure);
  if (!liveEas) {
    Fail(action, live, failure, "its attributes cannot be read");
    return false;
  }
  const EaChanges set = Difference(*liveEas, WithChanges(*archivedEas, changes));
  if (!set.empty()) {
    const std::vector<unsigned char> list = EncodeChanges(set);
    if (const HostStatus s = host_.HostSetEas(live.c_str(), list.data(), true); s != status::kOk) {
      Fail(action, live, s, "its extended attributes cannot be set");
      return false;
    }
  }
  if (!word) return true;
  if (const HostStatus s = SetWord(live, *word); s != status::kOk) {
    Fail(action, live, s, "its attribute word cannot be set");
    return false;
  }
  return true;
}

void Applier::CopyTree(std::size_t action, const TreeNode& node, const std::string& archived,
                       const std::string& live, std::optional<std::uint32_t> word) {
  std::uint64_t entries = 1;
  std::uint64_t bytes = 0;
  CountBelow(node, &entries, &bytes);
  const HostStatus s = host_.HostCopy(archived.c_str(), live.c_str(), kCopyWholeOrOld);
  if (s != status::kOk) {
    Fail(action, live, s, "cannot be copied back from " + archived);
    return;
  }
  if (word)
    if (const HostStatus set = SetWord(live, *word); set != status::kOk)
      Fail(action, live, set, "its attribute word cannot be set");
  Done(entries, bytes);
}

void Applier::RestoreTree(std::size_t action, const TreeNode& node, const std::string& archived,
                          const std::string& live, const std::vector<std::string>& only,
                          const EaChanges& changes, std::optional<std::uint32_t> word) {
  const HostStatus made = host_.HostCreateDir(live.c_str());
  if (made != status::kOk) {
    FileStatus info;
    const bool stands = made == status::kAccessDenied &&
                        host_.HostQueryPathInfo(live.c_str(), &info) == status::kOk &&
                        (info.attributes & kAttrDirectory) != 0;
    if (!stands) {
      Fail(action, live, made, "cannot be created");
      return;
    }
  }
  if (made == status::kOk && SetDirectory(action, live, archived, changes, word, true)) Done(1, 0);
  const Mapping mapping = plan_.actions[action].mapping;
  const auto below = [](const std::string& path, const std::string& top) {
    return path == top || path.rfind(top + "\\", 0) == 0;
  };
  LiveNamer namer(host_, mapping, live);
  for (const TreeNode& child : node.children) {
    const std::string childArchived = naming::JoinName(host_, archived, child.name);
    const LiveName n = namer.Name(childArchived, child.name);
    if (!n.named) {
      Fail(action, childArchived, status::kOk, n.why);
      continue;
    }
    const std::string childLive = naming::JoinName(host_, live, n.name);
    std::vector<std::string> childOnly;
    if (!only.empty()) {
      const std::string folded = Fold(childLive);
      bool whole = false;
      for (const std::string& w : only) {
        if (below(folded, w)) whole = true;
        if (child.directory && w.rfind(folded + "\\", 0) == 0) childOnly.push_back(w);
      }
      if (!whole && childOnly.empty()) continue;
      if (whole) childOnly.clear();
    }
    if (!child.directory) {
      Queue(action, childArchived, childLive, kSourceAttributes, n.eaChanges, child.info.size,
            true);
    } else if (child.tooDeep) {
      Fail(action, childLive, status::kOk,
           "what it holds would pass 259 characters in the archive: not read");
    } else if (mapping == Mapping::kPlain && childOnly.empty()) {
      CopyTree(action, child, childArchived, childLive, std::nullopt);
    } else {
      RestoreTree(action, child, childArchived, childLive, childOnly, n.eaChanges,
                  WordOf(&child, mapping));
    }
  }
}

void Applier::RestoreDirectory(std::size_t i) {
  const Action& a = plan_.actions[i];
  const TreeNode* node = Index().At(a.archivedPath);
  if (node == nullptr) {
    Fail(i, a.path, status::kOk, a.archivedPath + " is not in the archive's desktop copy");
    return;
  }
  // The desktop directory itself may be gone with the directories above it.
  const std::string parent = naming::ParentPath(host_, a.path);
  if (!parent.empty() && CreatePath(host_, parent.c_str()) == 0) {
    Fail(i, a.path, status::kPathNotFound, "the directory above it cannot be created");
    return;
  }
  // A key directory's top takes the word its index recorded; its copy's is read-only alone.
  const std::optional<std::uint32_t> word =
      a.keyFile ? std::optional<std::uint32_t>(a.word) : WordOf(node, a.mapping);
  if (a.mapping == Mapping::kPlain && a.only.empty()) {
    CopyTree(i, *node, a.archivedPath, a.path, a.keyFile ? word : std::nullopt);
    return;
  }
  RestoreTree(i, *node, a.archivedPath, a.path, a.only, a.eaChanges, word);
}

void Applier::CopyQueued() {
  while (!queued_.empty()) {
    std::vector<FileCopyRequest> requests;
    std::uint64_t bytes = 0;
    for (const Queued& q : queued_) {
      if (!requests.empty() && (requests.size() == kBatchFiles || bytes + q.bytes > kBatchBytes))
        break;
      FileCopyRequest r;
      r.source = q.source->c_str();
      r.target = q.target->c_str();
      r.attributes = q.word;
      r.eaChanges = q.eas.empty() ? nullptr : q.eas.data();
      requests.push_back(r);
      bytes += q.bytes;
    }
    host_.HostCopyFiles(requests.data(), static_cast<std::uint32_t>(requests.size()), kCopyReplace);
    std::uint64_t doneBytes = 0;
    std::uint64_t doneFiles = 0;
    for (const FileCopyRequest& r : requests) {
      const Queued& q = queued_.front();
      if (r.status == status::kOk) {
        ++doneFiles;
        doneBytes += q.bytes;
      } else {
        Fail(q.action, *q.target, r.status, "cannot be copied back from " + *q.source);
      }
      queued_.pop_front();
    }
    Done(doneFiles, doneBytes);
  }
}

Applied Applier::Run() {
  const std::vector<Action>& actions = plan_.actions;
  // The progress line knows all that is to come back before the first copy.
  const PlanTotals totals = TotalsOf(plan_);
  if (totals.entries != 0) Expect(totals.entries, totals.bytes);
  // What the archive does not hold goes first, deepest first: added entries, and entries of the
  // other kind where one comes back.
  std::vector<bool> cleared(actions.size(), true);
  for (std::size_t i = actions.size(); i-- > 0;) {
    const Action& a = actions[i];
    if (a.step != Step::kRemoveAdded && !a.replacesOtherKind) continue;
    const bool directory = a.step == Step::kRemoveAdded ? a.directory : !a.directory;
    std::string why;
    const HostStatus s = Remove(a.path, directory, &why);
    if (s != status::kOk) {
      cleared[i] = false;
      Fail(i, a.path, s, "cannot be removed" + (why.empty() ? "" : ": " + why));
    } else if (a.step == Step::kRemoveAdded) {
      result_.outcomes[i] = Outcome::kDone;
      ++result_.removed;
    }
  }
  for (std::size_t i = 0; i < actions.size(); ++i) {
    const Action& a = actions[i];
    if (a.step == Step::kRefused) result_.outcomes[i] = Outcome::kRefused;
    if (!Restores(a.step) || !cleared[i]) continue;
    result_.outcomes[i] = Outcome::kDone;
    if (a.step == Step::kRemoved || a.replacesOtherKind) {
      if (a.directory) {
        RestoreDirectory(i);
        continue;
      }
    } else if (a.directory) {
      const TreeNode* node = a.keyFile ? nullptr : Index().At(a.archivedPath);
      if (SetDirectory(i, a.path, a.archivedPath, a.eaChanges,
                       a.keyFile ? std::optional<std::uint32_t>(a.word) : WordOf(node, a.mapping),
                       false))
        Done(1, 0);
      continue;
    }
    // A key file comes back with the directories above it.
    const std::string parent = naming::ParentPath(host_, a.path);
    if (a.keyFile && a.step == Step::kRemoved && parent.size() >= 3 && parent[1] == ':')
      CreatePath(host_, parent.c_str());
    Queue(i, a.archivedPath, a.path, a.keyFile ? a.word : kSourceAttributes, a.eaChanges, a.bytes,
          false);
  }
  CopyQueued();
  return std::move(result_);
}

}  // namespace

Applied Apply(Host& host, const Plan& plan, const compare::StoreModel& model,
              display::ProgressLine* progress) {
  return Applier(host, plan, model, progress).Run();
}

}  // namespace vyr::restore
