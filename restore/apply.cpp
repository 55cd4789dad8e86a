#include "restore/apply.h"

#include <deque>
#include <optional>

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
  Applier(Host& host, const Plan& plan, const compare::StoreModel& model, Progress* progress)
      : host_(host), plan_(plan), model_(model), progress_(progress) {
    result_.outcomes.assign(plan.actions.size(), Outcome::kNone);
  }

  Applied Run();

 private:
  std::string Fold(const std::string& path) { return naming::FoldPath(host_, path); }
  // The archive's desktop copy by paths, made when first needed (only directories need it).
  const TreeIndex& Index() {
    if (!index_) index_.emplace(host_, model_, plan_.archivePath);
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
  // Removes the live entry at `path`, a directory with everything below it; 0 or the status of
  // what stays.
  HostStatus Remove(const std::string& path, bool directory);
  // `owned`: the paths are copied; else they are the plan's, which outlives the copies.
  void Queue(std::size_t action, const std::string& source, const std::string& target,
             std::uint32_t word, const EaChanges& changes, std::uint64_t bytes, bool owned);
  // The whole directory at `archived` comes back as `live`, which does not exist.
  void RestoreDirectory(std::size_t action);
  // Makes the directory `live` (it may stand already, on the way to what PATH arguments ask
  // for) and fills it from `node` at `archived`; with `only`, just the entries named there and
  // the directories on their way. `counted`: the progress line expects its entries already.
  void RestoreTree(std::size_t action, const TreeNode& node, const std::string& archived,
                   const std::string& live, const std::vector<std::string>& only,
                   const EaChanges& changes, bool counted);
  // Copies the tree at `archived` to `live`, which does not exist, in one whole-or-old copy.
  void CopyTree(std::size_t action, const TreeNode& node, const std::string& archived,
                const std::string& live, bool counted);
  // Gives the directory `live` the attributes (and, where names are not mapped, the word) of
  // the archive's `archived`, with `changes` over them.
  void SetDirectory(std::size_t action, const std::string& live, const std::string& archived,
                    const EaChanges& changes, const TreeNode* node, bool made);
  void CopyQueued();

  Host& host_;
  const Plan& plan_;
  const compare::StoreModel& model_;
  std::optional<TreeIndex> index_;
  Progress* progress_;
  Applied result_;
  std::deque<Queued> queued_;
};

HostStatus Applier::Remove(const std::string& path, bool directory) {
  if (directory) {
    if (RemoveTree(host_, path.c_str()) != 0) return status::kOk;
    // What stays tells why: the directory still holds entries, or cannot go.
    return host_.HostDeleteDir(path.c_str());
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

void Applier::SetDirectory(std::size_t action, const std::string& live, const std::string& archived,
                           const EaChanges& changes, const TreeNode* node, bool made) {
  HostStatus failure = status::kOk;
  const std::optional<EaMap> archivedEas = ReadEas(host_, archived, &failure);
  if (!archivedEas) {
    Fail(action, live, failure, "the attributes of " + archived + " cannot be read");
    return;
  }
  const std::optional<EaMap> liveEas =
      made ? std::optional<EaMap>(EaMap()) : ReadEas(host_, live, &failure);
  if (!liveEas) {
    Fail(action, live, failure, "its attributes cannot be read");
    return;
  }
  const EaChanges set = Difference(*liveEas, WithChanges(*archivedEas, changes));
  if (!set.empty()) {
    const std::vector<unsigned char> list = EncodeChanges(set);
    if (const HostStatus s = host_.HostSetEas(live.c_str(), list.data(), true); s != status::kOk) {
      Fail(action, live, s, "its extended attributes cannot be set");
      return;
    }
  }
  // A mapped copy creates its directories afresh: it keeps no word of them.
  if (plan_.mapping != Mapping::kPlain || node == nullptr) return;
  FileStatus info;
  HostStatus s = host_.HostQueryPathInfo(live.c_str(), &info);
  if (s == status::kOk && info.attributes != node->info.attributes) {
    info.attributes = node->info.attributes;
    s = host_.HostSetPathInfo(live.c_str(), info);
  }
  if (s != status::kOk) Fail(action, live, s, "its attribute word cannot be set");
}

void Applier::CopyTree(std::size_t action, const TreeNode& node, const std::string& archived,
                       const std::string& live, bool counted) {
  std::uint64_t entries = 1;
  std::uint64_t bytes = 0;
  CountBelow(node, &entries, &bytes);
  if (!counted) Expect(entries, bytes);
  const HostStatus s = host_.HostCopy(archived.c_str(), live.c_str(), kCopyWholeOrOld);
  if (s != status::kOk) {
    Fail(action, live, s, "cannot be copied back from " + archived);
    return;
  }
  Done(entries, bytes);
}

void Applier::RestoreTree(std::size_t action, const TreeNode& node, const std::string& archived,
                          const std::string& live, const std::vector<std::string>& only,
                          const EaChanges& changes, bool counted) {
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
  if (!counted && made == status::kOk) Expect(1, 0);
  if (made == status::kOk) {
    SetDirectory(action, live, archived, changes, &node, true);
    Done(1, 0);
  }
  const auto below = [](const std::string& path, const std::string& top) {
    return path == top || path.rfind(top + "\\", 0) == 0;
  };
  LiveNamer namer(host_, plan_.mapping, live);
  for (const TreeNode& child : node.children) {
    const std::string childArchived = naming::JoinName(host_, archived, child.name);
    const LiveName n = namer.Name(childArchived, child.name);
    if (!n.named) {
      if (!counted) Expect(1, 0);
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
    const bool childCounted = counted || (!only.empty() && childOnly.empty());
    if (!child.directory) {
      if (!childCounted) Expect(1, child.info.size);
      Queue(action, childArchived, childLive, kSourceAttributes, n.eaChanges, child.info.size,
            true);
    } else if (child.tooDeep) {
      if (!childCounted) Expect(1, 0);
      Fail(action, childLive, status::kOk,
           "what it holds would pass 259 characters in the archive: not read");
    } else if (plan_.mapping == Mapping::kPlain && childOnly.empty()) {
      CopyTree(action, child, childArchived, childLive, childCounted);
    } else {
      RestoreTree(action, child, childArchived, childLive, childOnly, n.eaChanges, childCounted);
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
  if (plan_.mapping == Mapping::kPlain && a.only.empty()) {
    CopyTree(i, *node, a.archivedPath, a.path, false);
    return;
  }
  RestoreTree(i, *node, a.archivedPath, a.path, a.only, a.eaChanges, false);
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
  // What the archive does not hold goes first, deepest first: added entries, and entries of the
  // other kind where one comes back.
  std::vector<bool> cleared(actions.size(), true);
  for (std::size_t i = actions.size(); i-- > 0;) {
    const Action& a = actions[i];
    if (a.step != Step::kRemoveAdded && !a.replacesOtherKind) continue;
    const bool directory = a.step == Step::kRemoveAdded ? a.directory : !a.directory;
    const HostStatus s = Remove(a.path, directory);
    if (s != status::kOk) {
      cleared[i] = false;
      Fail(i, a.path, s, "cannot be removed");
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
      Expect(1, 0);
      const TreeNode* node = a.keyFile ? nullptr : Index().At(a.archivedPath);
      SetDirectory(i, a.path, a.archivedPath, a.eaChanges, node, false);
      Done(1, 0);
      continue;
    }
    // A key file comes back with the directories above it.
    const std::string parent = naming::ParentPath(host_, a.path);
    if (a.keyFile && a.step == Step::kRemoved && parent.size() >= 3 && parent[1] == ':')
      CreatePath(host_, parent.c_str());
    // The size the store reader found (the store is locked throughout); a key file's copy,
    // outside the desktop copy, is asked for.
    std::uint64_t size = 0;
    const TreeNode* node = a.keyFile ? nullptr : Index().At(a.archivedPath);
    FileStatus info;
    if (node != nullptr && !node->directory)
      size = node->info.size;
    else if (host_.HostQueryPathInfo(a.archivedPath.c_str(), &info) == status::kOk)
      size = info.size;
    Expect(1, size);
    Queue(i, a.archivedPath, a.path, a.keyFile ? a.word : kSourceAttributes, a.eaChanges, size,
          false);
  }
  CopyQueued();
  return std::move(result_);
}

}  // namespace

Applied Apply(Host& host, const Plan& plan, const compare::StoreModel& model, Progress* progress) {
  return Applier(host, plan, model, progress).Run();
}

}  // namespace vyr::restore
