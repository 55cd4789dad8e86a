#include "restore/plan.h"

#include <algorithm>
#include <iterator>
#include <map>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "compare/decode.h"
#include "compare/diff_reading.h"
#include "copy/naming.h"
#include "display/display_text.h"
#include "restore/copy_checks.h"
#include "restore/key_trees.h"
#include "restore/live_names.h"
#include "restore/tree_index.h"

namespace vyr::restore {

using compare::ArchiveDirectory;
using compare::Difference;
using compare::DiffKind;
using compare::DiffResult;
using compare::KeyEntry;
using compare::KeyState;
using compare::StoreModel;
using compare::TreeNode;

bool Restores(Step step) {
  return step == Step::kContent || step == Step::kRemoved || step == Step::kAttributes ||
         step == Step::kEas;
}

bool Fails(Step step) {
  return step == Step::kRefused;
}

PlanTotals TotalsOf(const Plan& plan) {
  PlanTotals t;
  for (const Action& a : plan.actions) {
    if (Restores(a.step)) {
      t.entries += a.entries;
      t.bytes += a.bytes;
    }
    if (a.step == Step::kRemoveAdded) ++t.removals;
  }
  return t;
}

namespace {

// How strongly a difference calls for the entry to come back: an entry with several takes the
// strongest for its action.
int Strength(Step step) {
  switch (step) {
    case Step::kRemoved:
      return 4;
    case Step::kContent:
      return 3;
    case Step::kAttributes:
      return 2;
    case Step::kEas:
      return 1;
    default:
      return 0;
  }
}

Step StepOf(DiffKind kind) {
  switch (kind) {
    case DiffKind::kAdded:
      return Step::kKeepAdded;
    case DiffKind::kRemoved:
      return Step::kRemoved;
    case DiffKind::kContent:
      return Step::kContent;
    case DiffKind::kAttributes:
      return Step::kAttributes;
    case DiffKind::kEas:
      return Step::kEas;
  }
  return Step::kContent;
}

// Folds what --diff found of one key file into its action: every detail, and the strongest step.
void TakeDifferences(const std::vector<const Difference*>& found, Action* a) {
  int strength = -1;
  for (const Difference* d : found) {
    const Step step = StepOf(d->kind);
    a->detail += (a->detail.empty() ? "" : "; ") + (d->detail.empty() ? "gone" : d->detail);
    if (Strength(step) > strength) {
      strength = Strength(step);
      a->step = step;
    }
  }
}

// The text --diff gives when the kinds of the live entry and the archive's differ.
constexpr const char* kDirectoryNowFile = "a directory in the archive, a file now";
constexpr const char* kFileNowDirectory = "a file in the archive, a directory now";

bool OtherKind(const Difference& d) {
  return d.kind == DiffKind::kContent &&
         (d.detail == kDirectoryNowFile || d.detail == kFileNowDirectory);
}

// The tree a difference lies in: the desktop, or a key directory.
struct TreeContext {
  std::string top;  // its live directory
  Mapping mapping = Mapping::kPlain;
  std::vector<Action>* actions;
  std::unordered_map<std::string, std::size_t>* at;  // folded live path -> action
};

class Planner {
 public:
  Planner(Host& host, const HostSetup& setup, const StoreModel& model,
          const compare::Verification& checks, DiffResult& diff, const PlanRequest& request)
      : host_(host),
        setup_(setup),
        model_(model),
        checks_(checks),
        diff_(diff),
        request_(request) {}

  Plan Make();

 private:
  std::string Fold(const std::string& path) { return naming::FoldPath(host_, path); }
  // `path` with the current drive in front when it names none, and a root separator when it
  // starts below none: the form under which paths are compared.
  std::string Qualified(const std::string& path);
  // Why `path` does not name an entry inside a mapped drive; empty when it does.
  std::string LeavesTheDrives(const std::string& path);
  // The drive ("C:") and names of the qualified path `qualified`, folded as the host compares
  // them, without empty names, `.` and trailing dots; false for a `..` in it.
  bool Names(const std::string& qualified, std::vector<std::string>* names);
  // Whether the path of `names` is `directory` or lies below it.
  bool Within(const std::vector<std::string>& names, const std::string& directory);
  // Why the restore may not write at `path`, which names the store's own files or lies in its
  // directories (the catalogue, the key-file lists, the archives, the boot files); empty when
  // it does not.
  std::string InTheStore(const std::string& path);
  // The check's finding about `file`, empty when there is none.
  std::string Problem(const std::string& file);
  void KeyFiles(const ArchiveDirectory& archive);
  // Reads the copies of the key directories, before the index of archived entries is made.
  void ReadKeyTrees(const ArchiveDirectory& archive);
  // A key directory `a` (its copy trusted) against its copy `tree`: the directory itself, and
  // each entry below it that differs.
  void KeyDirectory(Action a, KeyTree& tree, const ArchiveDirectory& archive);
  // Every key file refused, the index being no whole one; CONFIG.SYS from CONFIG.X where that
  // can stand in.
  void UntrustedIndex(const ArchiveDirectory& archive,
                      const std::unordered_map<std::string, std::vector<const Difference*>>& found);
  void Desktop(const ArchiveDirectory& archive);
  // The action for one entry of a tree that --diff found different: merged into the one the
  // entry has already. The difference's paths move into the action.
  void TreeDifference(Difference& d, const TreeContext& tree);
  // Entries of a tree the host does not show: kept, one line each, or, where one stands in the
  // place of an entry that was to come back, that entry refused.
  void NotHeldEntries(std::vector<compare::NotHeld>& notHeld, const TreeContext& tree);
  // What the action puts back: its entries and bytes.
  void Count(Action& a);
  void CountOnly(const TreeNode& node, const std::string& archived, const std::string& live,
                 const std::vector<std::string>& only, Mapping mapping, std::uint64_t* entries,
                 std::uint64_t* bytes);
  const TreeNode* NodeAt(const std::string& archivedPath) {
    return index_ ? index_->At(archivedPath) : nullptr;
  }
  // Whether the live path `wanted` (folded) is an entry of the removed directory `action` once
  // it comes back.
  bool HeldBelow(const Action& action, const std::string& wanted);
  bool FindBelow(const TreeNode& node, const std::string& archived, const std::string& live,
                 const std::string& wanted, Mapping mapping);
  // Keeps the actions the PATH arguments ask for and names those the archive does not hold.
  void Select();

  Host& host_;
  const HostSetup& setup_;
  const StoreModel& model_;
  const compare::Verification& checks_;
  DiffResult& diff_;
  const PlanRequest& request_;
  Plan plan_;
  std::vector<Action> keys_;
  std::vector<Action> desktop_;
  std::unordered_map<std::string, std::size_t> desktopAt_;  // folded live path -> action
  std::optional<TreeIndex> index_;
  std::unordered_map<std::string, std::string> problems_;  // folded file -> finding
  std::unordered_set<std::string> keySources_;             // folded, qualified
  // The namer of each live directory that entries come back into, so that no two take a name.
  std::map<std::string, LiveNamer> namers_;
  // The live entries --remove-added removes before anything comes back (folded).
  std::unordered_set<std::string> going_;
  // The tree of each key directory's entry in the index, by the entry's position.
  std::unordered_map<std::size_t, std::size_t> treeOf_;
};

std::string Planner::Qualified(const std::string& path) {
  return QualifiedPath(setup_.currentDrive, path);
}

std::string Planner::LeavesTheDrives(const std::string& path) {
  if (path.empty()) return "an empty path";
  const std::string q = Qualified(path);
  const char letter = static_cast<char>(q[0] & ~0x20);
  if (letter < 'A' || letter > 'Z') return "no drive letter";
  if (!setup_.drives[static_cast<std::size_t>(letter - 'A')].mapped)
    return std::string("drive ") + letter + ": is not mapped";
  std::vector<std::string> names;
  if (!Names(q, &names)) return "a `..` in the path";
  if (names.size() == 1) return "the root of a drive";
  // The archive is what comes back; nothing comes back onto it.
  if (Within(names, plan_.archivePath)) return "inside the archive itself";
  return "";
}

bool Planner::Names(const std::string& qualified, std::vector<std::string>* names) {
  names->assign(1, std::string(1, static_cast<char>(qualified[0] & ~0x20)) + ":");
  std::string component;
  const auto end = [&]() -> bool {
    // The host drops a name's trailing dots: `VYR.` is `VYR`.
    if (component.find_first_not_of('.') != std::string::npos) {
      while (component.back() == '.') component.pop_back();
      names->push_back(naming::FoldName(host_, component));
    } else if (component == "..") {
      return false;
    }
    component.clear();
    return true;
  };
  for (const char* p = qualified.c_str() + 2; *p != '\0';) {
    const char* next = host_.ShellNextChar(p);
    if (next == p + 1 && (*p == '\\' || *p == '/')) {
      if (!end()) return false;
    } else {
      component.append(p, next);
    }
    p = next;
  }
  return end();
}

bool Planner::Within(const std::vector<std::string>& names, const std::string& directory) {
  std::vector<std::string> top;
  if (directory.empty() || !Names(Qualified(directory), &top) || top.size() > names.size())
    return false;
  return std::equal(top.begin(), top.end(), names.begin());
}

std::string Planner::InTheStore(const std::string& path) {
  std::vector<std::string> names;
  if (path.empty() || !Names(Qualified(path), &names)) return "";
  for (const std::string* directory : {&model_.storeDirectory, &model_.bootDirectory})
    if (Within(names, *directory)) return "it lies in the archive store's " + *directory;
  return "";
}

std::string Planner::Problem(const std::string& file) {
  const auto it = problems_.find(Fold(file));
  return it == problems_.end() ? "" : it->second;
}

void Planner::KeyFiles(const ArchiveDirectory& archive) {
  // What --diff found of each key file, by its copy.
  std::unordered_map<std::string, std::vector<const Difference*>> found;
  for (std::size_t i = 0; i < diff_.firstDesktopDifference; ++i) {
    const Difference& d = diff_.differences[i];
    if (!d.archivedPath.empty()) found[Fold(d.archivedPath)].push_back(&d);
  }
  if (!IndexIsWhole(archive.keys)) {
    UntrustedIndex(archive, found);
    return;
  }
  std::unordered_set<std::string> done;
  for (std::size_t i = 0; i < archive.keys.entries.size(); ++i) {
    const KeyEntry& e = archive.keys.entries[i];
    const std::string source(compare::FieldText(e.entry.sourcePath));
    const std::string copy(compare::FieldText(e.entry.archivedPath));
    Action a;
    a.keyFile = true;
    a.path = source;
    a.archivedPath = copy;
    a.word = e.entry.attributes;
    if (e.state == KeyState::kEmpty) {
      a.step = Step::kRefused;
      a.path = archive.keys.file.path;
      a.archivedPath.clear();
      a.detail =
          "entry " + std::to_string(i) + " is all zeros: the key file it stood for is unknown";
      keys_.push_back(std::move(a));
      continue;
    }
    const std::string key = Fold(Qualified(source));
    if (!done.insert(key).second) continue;  // named twice: it comes back once
    keySources_.insert(key);
    if (const std::string why = LeavesTheDrives(source); !why.empty()) {
      a.step = Step::kRefused;
      a.detail = "the recorded path leaves the drives: " + why;
      keys_.push_back(std::move(a));
      continue;
    }
    if (const std::string why = InTheStore(source); !why.empty()) {
      a.step = Step::kRefused;
      a.detail = "the recorded path names no place an archived entry came from: " + why;
      keys_.push_back(std::move(a));
      continue;
    }
    if (copy.empty()) {
      if (e.source) {
        a.step = Step::kNotArchived;
        a.detail = "the archive holds no copy of it";
        keys_.push_back(std::move(a));
      }
      continue;
    }
    // The copy is judged by what the store records of it, never by the live file.
    if (const std::string why = CopyDoubt(host_, e); !why.empty()) {
      a.step = Step::kRefused;
      a.detail = "its archived copy " + copy + " is not to be trusted: " + why;
      keys_.push_back(std::move(a));
      continue;
    }
    if (const auto tree = treeOf_.find(i); tree != treeOf_.end()) {
      KeyDirectory(std::move(a), plan_.keyTrees[tree->second], archive);
      continue;
    }
    a.bytes = e.copy->size;
    const auto it = found.find(Fold(copy));
    if (it == found.end()) continue;  // the same as its copy
    TakeDifferences(it->second, &a);
    keys_.push_back(std::move(a));
  }
  // Key files the lists name now that the archive does not hold stay as they are.
  for (std::size_t i = 0; i < diff_.firstDesktopDifference; ++i) {
    const Difference& d = diff_.differences[i];
    if (d.kind != DiffKind::kAdded || !d.archivedPath.empty()) continue;
    const std::string added = Fold(Qualified(d.path));
    if (keySources_.count(added) != 0) continue;
    // An entry added below a key directory is its tree's, planned with it.
    const bool belowAKeyDirectory =
        std::any_of(keySources_.begin(), keySources_.end(), [&](const std::string& key) {
          return added.size() > key.size() && added.compare(0, key.size(), key) == 0 &&
                 added[key.size()] == '\\';
        });
    if (belowAKeyDirectory) continue;
    Action a;
    a.step = Step::kKeepAdded;
    a.keyFile = true;
    a.path = d.path;
    a.detail = d.detail;
    keys_.push_back(std::move(a));
  }
}

void Planner::UntrustedIndex(
    const ArchiveDirectory& archive,
    const std::unordered_map<std::string, std::vector<const Difference*>>& found) {
  const std::string& index = archive.keys.file.path;
  const std::string finding = Problem(index);
  const std::string why = "the key-file index " + index + " cannot be trusted: " +
                          (finding.empty() ? std::string("it is not whole") : finding);
  // Every key path it may have held: its whole entries' and those the lists name now.
  std::vector<std::string> listed;
  for (const KeyEntry& e : archive.keys.entries)
    if (const std::string source(compare::FieldText(e.entry.sourcePath)); !source.empty())
      listed.push_back(source);
  for (const compare::KeyList& list : model_.keyLists.lists)
    for (const std::string& path : list.entries)
      if (!path.empty()) listed.push_back(path);
  const std::string configSys = Fold(model_.drive + "\\CONFIG.SYS");
  for (const std::string& source : listed) {
    const std::string key = Fold(Qualified(source));
    if (!keySources_.insert(key).second) continue;
    Action a;
    a.keyFile = true;
    a.path = source;
    a.step = Step::kRefused;
    a.detail = why;
    if (key == configSys) {
      const std::string doubt = ConfigCopyDoubt(host_, model_, archive);
      if (!doubt.empty()) {
        a.detail += "; " + doubt;
        keys_.push_back(std::move(a));
        continue;
      }
      // CONFIG.X, made by the run that made this archive, stands in for the index's copy.
      const auto it = found.find(Fold(model_.configCopy.path));
      if (it == found.end()) continue;  // the same as CONFIG.X
      a.archivedPath = model_.configCopy.path;
      a.detail.clear();
      TakeDifferences(it->second, &a);
      a.detail += "; from " + model_.configCopy.path + ", as " + why;
      a.bytes = model_.configCopy.info.size;
      // The word the index kept is not known: a live CONFIG.SYS keeps its own, one that comes
      // back anew takes CONFIG.X's without the read-only bit every CONFIG.X is given.
      FileStatus live;
      a.word = host_.HostQueryPathInfo(a.path.c_str(), &live) == status::kOk
                   ? live.attributes
                   : model_.configCopy.info.attributes & ~(kAttrReadOnly | kAttrDirectory);
    }
    keys_.push_back(std::move(a));
  }
}

void Planner::ReadKeyTrees(const ArchiveDirectory& archive) {
  if (!IndexIsWhole(archive.keys)) return;
  for (std::size_t i = 0; i < archive.keys.entries.size(); ++i) {
    const KeyEntry& e = archive.keys.entries[i];
    if (!e.copy || (e.copy->attributes & kAttrDirectory) == 0 ||
        (e.entry.attributes & kAttrDirectory) == 0)
      continue;
    treeOf_.emplace(i, plan_.keyTrees.size());
    plan_.keyTrees.push_back(ReadKeyTree(
        host_, std::string(compare::FieldText(e.entry.archivedPath)), *e.copy, &diff_.readErrors));
  }
}

void Planner::KeyDirectory(Action a, KeyTree& tree, const ArchiveDirectory& archive) {
  a.directory = true;
  const std::string live = Qualified(a.path);
  // --diff took the directory for a file: what it could not read of it is read here instead.
  const std::string unread = a.path + ": ";
  std::erase_if(diff_.readErrors, [&](const std::string& e) { return e.rfind(unread, 0) == 0; });
  compare::DiffResult d = CompareKeyTree(host_, setup_, model_.storeDirectory, archive.path, tree,
                                         live, !request_.paths.empty());
  a.mapping = MappingOf(d.copyKind);
  for (std::string& e : d.readErrors) diff_.readErrors.push_back(std::move(e));
  for (compare::Match& m : d.matched) diff_.matched.push_back(std::move(m));
  FileStatus info;
  const HostStatus s = host_.HostQueryPathInfo(live.c_str(), &info);
  if (s != status::kOk) {
    a.step = Step::kRemoved;
    a.detail = "gone";
    keys_.push_back(std::move(a));
    return;
  }
  if ((info.attributes & kAttrDirectory) == 0) {
    a.step = Step::kRefused;
    a.detail = "a file stands where the archive holds a directory; --remove-added removes it";
    if (request_.removeAdded) {
      a.step = Step::kContent;
      a.detail = kDirectoryNowFile;
      a.replacesOtherKind = true;
    }
    keys_.push_back(std::move(a));
    return;
  }
  // The directory itself: the word the index recorded, the attributes of its copy.
  std::vector<Action> actions;
  std::unordered_map<std::string, std::size_t> at;
  if (info.attributes != a.word) {
    a.step = Step::kAttributes;
    a.detail =
        display::AttributeLetters(a.word) + " -> " + display::AttributeLetters(info.attributes);
  }
  if (a.mapping == Mapping::kPlain) {
    compare::DiffResult top;
    compare::DiffReading reading(host_, &top);
    const auto now = reading.Eas(live);
    const auto then = reading.Eas(a.archivedPath);
    const std::string eas = now && then ? compare::EaDifferences(*now, *then) : "";
    for (std::string& e : top.readErrors) diff_.readErrors.push_back(std::move(e));
    if (!eas.empty()) {
      if (a.detail.empty()) a.step = Step::kEas;
      a.detail += (a.detail.empty() ? "" : "; ") + eas;
    }
  }
  if (!a.detail.empty()) {
    at.emplace(Fold(live), 0);
    actions.push_back(std::move(a));
  }
  const TreeContext context{live, MappingOf(d.copyKind), &actions, &at};
  if (request_.removeAdded)
    for (const Difference& diff : d.differences)
      if (diff.kind == DiffKind::kAdded || OtherKind(diff)) going_.insert(Fold(diff.path));
  for (Difference& diff : d.differences) TreeDifference(diff, context);
  NotHeldEntries(d.notHeld, context);
  // Parents before what is below them.
  std::stable_sort(actions.begin(), actions.end(),
                   [&](const Action& x, const Action& y) { return Fold(x.path) < Fold(y.path); });
  for (Action& action : actions) keys_.push_back(std::move(action));
}

void Planner::NotHeldEntries(std::vector<compare::NotHeld>& notHeld, const TreeContext& tree) {
  const CodePageText page(setup_.codePage);
  for (compare::NotHeld& n : notHeld) {
    // An entry the host does not show, standing where one of the archive's was to come back:
    // the copy would take its place, so the archive's entry stays out.
    std::string name;
    if (!n.linuxName.empty() && page.FromUtf8(n.linuxName, &name)) {
      const auto it = tree.at->find(Fold(naming::JoinName(host_, n.path, name)));
      if (it != tree.at->end() && Restores((*tree.actions)[it->second].step)) {
        Action& a = (*tree.actions)[it->second];
        a.step = Step::kRefused;
        a.detail = "an entry the host does not show stands in its place (" + n.why + ")";
        continue;
      }
    }
    Action a;
    a.step = Step::kKeepNotHeld;
    a.path = std::move(n.path);
    a.linuxName = std::move(n.linuxName);
    a.detail = std::move(n.why);
    a.mapping = tree.mapping;
    tree.actions->push_back(std::move(a));
  }
}

void Planner::TreeDifference(Difference& d, const TreeContext& tree) {
  const std::string key = Fold(d.path);
  const auto [at, fresh] = tree.at->emplace(key, tree.actions->size());
  if (fresh) tree.actions->emplace_back();
  Action& a = (*tree.actions)[at->second];
  const Step step = StepOf(d.kind);
  if (!fresh && Strength(step) <= Strength(a.step)) {
    a.detail += "; " + d.detail;
    return;
  }
  const std::string earlier = fresh ? "" : a.detail;
  a = Action();
  a.step = step;
  a.mapping = tree.mapping;
  // The paths move over from the difference, which is not read again.
  a.path = std::move(d.path);
  a.archivedPath = std::move(d.archivedPath);
  a.detail = d.detail.empty() ? earlier : earlier.empty() ? d.detail : d.detail + "; " + earlier;
  const TreeNode* node = a.archivedPath.empty() ? nullptr : NodeAt(a.archivedPath);
  if (d.kind == DiffKind::kAdded) {
    a.directory = d.detail == "a directory";
    a.step = request_.removeAdded ? Step::kRemoveAdded : Step::kKeepAdded;
    a.archivedPath.clear();
    return;
  }
  a.directory = node != nullptr ? node->directory : d.detail == "a directory";
  if (OtherKind(d)) {
    if (!request_.removeAdded) {
      a.step = Step::kRefused;
      a.detail = std::string(d.detail == kDirectoryNowFile ? "a file" : "a directory") +
                 " stands where the archive holds " +
                 (d.detail == kDirectoryNowFile ? "a directory" : "a file") +
                 "; --remove-added removes it";
      return;
    }
    a.replacesOtherKind = true;
  }
  if (d.kind == DiffKind::kRemoved && key == Fold(tree.top)) {
    if (d.detail != "the desktop directory is gone") {
      a.step = Step::kRefused;
      return;
    }
    a.directory = true;
    return;
  }
  const std::string liveName = naming::LastName(host_, a.path);
  if (d.kind == DiffKind::kRemoved) {
    // The live name --diff gives a removed entry is a guess where the names are mapped; it is
    // named here as it comes back.
    const std::string parent = naming::ParentPath(host_, a.path);
    LiveNamer& namer =
        namers_.try_emplace(Fold(parent), host_, tree.mapping, parent, &going_).first->second;
    const LiveName n = namer.Name(a.archivedPath, naming::LastName(host_, a.archivedPath));
    if (!n.named) {
      a.step = Step::kRefused;
      a.detail = n.why;
      return;
    }
    a.path = naming::JoinName(host_, parent, n.name);
    a.eaChanges = n.eaChanges;
    return;
  }
  a.eaChanges = ChangesForMatch(host_, tree.mapping, a.archivedPath, liveName);
}

void Planner::Desktop(const ArchiveDirectory& archive) {
  if (!archive.desktop || plan_.desktopPath.empty()) return;
  const std::string archived = naming::JoinName(host_, archive.path, archive.desktop->name);
  std::string why = LeavesTheDrives(plan_.desktopPath);
  if (!why.empty()) {
    why = "the desktop path leaves the drives: " + why;
  } else if (const std::string store = InTheStore(plan_.desktopPath); !store.empty()) {
    why = "the desktop path names no place an archived entry came from: " + store;
  }
  if (!why.empty()) {
    Action a;
    a.step = Step::kRefused;
    a.path = plan_.desktopPath;
    a.archivedPath = archived;
    a.directory = true;
    a.detail = why;
    desktop_.push_back(std::move(a));
    return;
  }
  if (request_.removeAdded) {
    for (std::size_t i = diff_.firstDesktopDifference; i < diff_.differences.size(); ++i) {
      const Difference& d = diff_.differences[i];
      if (d.kind == DiffKind::kAdded || OtherKind(d)) going_.insert(Fold(d.path));
    }
  }
  // One block for all the actions: the key files' go in front of these at the end.
  desktop_.reserve(keys_.size() + diff_.differences.size() - diff_.firstDesktopDifference +
                   diff_.notHeld.size() + 1);
  const TreeContext context{plan_.desktopPath, plan_.mapping, &desktop_, &desktopAt_};
  for (std::size_t i = diff_.firstDesktopDifference; i < diff_.differences.size(); ++i)
    TreeDifference(diff_.differences[i], context);
  NotHeldEntries(diff_.notHeld, context);
}

void Planner::CountOnly(const TreeNode& node, const std::string& archived, const std::string& live,
                        const std::vector<std::string>& only, Mapping mapping,
                        std::uint64_t* entries, std::uint64_t* bytes) {
  // The walk RestoreTree (apply.cpp) makes, counting what it would put back.
  LiveNamer namer(host_, mapping, live);
  for (const TreeNode& child : node.children) {
    const std::string childArchived = naming::JoinName(host_, archived, child.name);
    const LiveName n = namer.Name(childArchived, child.name);
    if (!n.named) {
      ++*entries;  // named as one that cannot come back
      continue;
    }
    const std::string childLive = Fold(naming::JoinName(host_, live, n.name));
    bool whole = false;
    std::vector<std::string> childOnly;
    for (const std::string& w : only) {
      if (w == childLive || w.rfind(childLive + "\\", 0) == 0) {
        if (w == childLive)
          whole = true;
        else if (child.directory)
          childOnly.push_back(w);
      }
    }
    if (!whole && childOnly.empty()) continue;
    ++*entries;
    if (!child.directory)
      *bytes += child.info.size;
    else if (child.tooDeep)
      continue;
    else if (whole)
      CountBelow(child, entries, bytes);
    else
      CountOnly(child, childArchived, naming::JoinName(host_, live, n.name), childOnly, mapping,
                entries, bytes);
  }
}

void Planner::Count(Action& a) {
  if (!Restores(a.step)) return;
  a.entries = 1;
  const TreeNode* node = a.archivedPath.empty() ? nullptr : NodeAt(a.archivedPath);
  if (!a.directory) {
    if (node != nullptr && !node->directory) a.bytes = node->info.size;
    return;
  }
  // A directory that stands takes its word and attributes alone.
  if ((a.step != Step::kRemoved && !a.replacesOtherKind) || node == nullptr) return;
  if (a.only.empty())
    CountBelow(*node, &a.entries, &a.bytes);
  else
    CountOnly(*node, a.archivedPath, a.path, a.only, a.mapping, &a.entries, &a.bytes);
}

bool Planner::FindBelow(const TreeNode& node, const std::string& archived, const std::string& live,
                        const std::string& wanted, Mapping mapping) {
  LiveNamer namer(host_, mapping, live);
  for (const TreeNode& child : node.children) {
    const std::string childArchived = naming::JoinName(host_, archived, child.name);
    const LiveName n = namer.Name(childArchived, child.name);
    if (!n.named) continue;
    const std::string childLive = naming::JoinName(host_, live, n.name);
    const std::string folded = Fold(childLive);
    if (folded == wanted) return true;
    if (child.directory && wanted.rfind(folded + "\\", 0) == 0)
      return FindBelow(child, childArchived, childLive, wanted, mapping);
  }
  return false;
}

bool Planner::HeldBelow(const Action& action, const std::string& wanted) {
  const TreeNode* node = NodeAt(action.archivedPath);
  return node != nullptr &&
         FindBelow(*node, action.archivedPath, action.path, wanted, action.mapping);
}

void Planner::Select() {
  std::vector<std::string> wanted;
  for (const std::string& p : request_.paths) wanted.push_back(Fold(Qualified(p)));
  std::unordered_set<std::string> matched;
  for (const compare::Match& m : diff_.matched) matched.insert(Fold(m.path));
  const std::string desktop = Fold(plan_.desktopPath);
  const auto below = [](const std::string& path, const std::string& top) {
    return path == top || path.rfind(top + "\\", 0) == 0;
  };

  std::vector<bool> held(wanted.size(), false);
  for (std::size_t i = 0; i < wanted.size(); ++i) {
    const std::string& w = wanted[i];
    held[i] =
        keySources_.count(w) != 0 || matched.count(w) != 0 || (!desktop.empty() && w == desktop);
  }
  // Entries that come back inside a removed directory are held too; such a directory comes
  // back only as far as they need.
  const auto heldInside = [&](Action& a) {
    if (a.step != Step::kRemoved && !a.replacesOtherKind) return;
    const std::string top = Fold(a.keyFile ? Qualified(a.path) : a.path);
    for (std::size_t i = 0; i < wanted.size(); ++i) {
      if (wanted[i] == top) {
        held[i] = true;
      } else if (a.directory && below(wanted[i], top) && HeldBelow(a, wanted[i])) {
        held[i] = true;
        a.only.push_back(wanted[i]);
      }
    }
  };
  for (Action& a : keys_) heldInside(a);
  for (Action& a : desktop_) heldInside(a);
  for (std::size_t i = 0; i < wanted.size(); ++i)
    if (!held[i]) plan_.pathErrors.push_back(request_.paths[i] + ": not in the archive");

  const auto asked = [&](const Action& a) {
    const std::string path = Fold(a.keyFile ? Qualified(a.path) : a.path);
    for (const std::string& w : wanted)
      if (below(path, w)) return true;
    return !a.only.empty();
  };
  for (std::vector<Action>* list : {&keys_, &desktop_}) {
    std::vector<Action> kept;
    for (Action& a : *list) {
      if (asked(a)) {
        // Asked for whole, it comes back whole.
        const std::string path = Fold(a.path);
        for (const std::string& w : wanted)
          if (below(path, w)) a.only.clear();
        kept.push_back(std::move(a));
      }
    }
    *list = std::move(kept);
  }
}

Plan Planner::Make() {
  plan_.drive = model_.drive;
  plan_.archivePath = diff_.archivePath;
  plan_.desktopPath = diff_.desktopPath;
  plan_.copyKind = diff_.copyKind;
  plan_.mapping = MappingOf(diff_.copyKind);
  plan_.asked = request_.paths;
  for (const compare::Finding& f : checks_.problems) {
    std::string& what = problems_[Fold(f.file)];
    what += (what.empty() ? "" : "; ") + f.what;
  }
  const ArchiveDirectory* archive = nullptr;
  for (const ArchiveDirectory& a : model_.archives)
    if (a.present && a.path == diff_.archivePath) archive = &a;
  if (archive != nullptr) {
    plan_.archivedNodes = std::move(diff_.archivedNodes);
    ReadKeyTrees(*archive);
    index_.emplace(host_, model_, archive->path, plan_.keyTrees, plan_.archivedNodes);
    KeyFiles(*archive);
    Desktop(*archive);
    if (!archive->desktop && model_.keyLists.namesConfigSys && !plan_.desktopPath.empty()) {
      Action a;
      a.step = Step::kRefused;
      a.path = plan_.desktopPath;
      a.directory = true;
      a.detail = "the archive holds no desktop copy: " +
                 Problem(naming::JoinName(host_, archive->path, "DESKTOP"));
      desktop_.push_back(std::move(a));
    }
  }
  if (!request_.paths.empty()) Select();
  for (std::vector<Action>* list : {&keys_, &desktop_})
    for (Action& a : *list) Count(a);
  // What only the planning needed goes before the actions are put in order.
  desktopAt_ = {};
  namers_ = {};
  going_ = {};
  problems_ = {};
  keySources_ = {};
  treeOf_ = {};
  index_.reset();
  // Parents before what is below them (a directory that comes back before its files): the
  // desktop's actions sorted in place, the key files' put in front of them.
  std::vector<std::size_t> from(desktop_.size());
  {
    std::vector<std::pair<std::string, std::size_t>> order;
    order.reserve(desktop_.size());
    for (std::size_t i = 0; i < desktop_.size(); ++i) {
      const Action& a = desktop_[i];
      order.emplace_back(Fold(a.path) + (a.linuxName.empty() ? "" : "\\" + a.linuxName), i);
    }
    std::stable_sort(order.begin(), order.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (std::size_t k = 0; k < order.size(); ++k) from[k] = order[k].second;
  }
  // Position k takes the action at from[k], one cycle of the permutation at a time.
  for (std::size_t start = 0; start < from.size(); ++start) {
    if (from[start] == start) continue;
    Action held = std::move(desktop_[start]);
    std::size_t k = start;
    while (from[k] != start) {
      const std::size_t next = from[k];
      desktop_[k] = std::move(desktop_[next]);
      from[k] = k;
      k = next;
    }
    desktop_[k] = std::move(held);
    from[k] = k;
  }
  from = {};
  desktop_.insert(desktop_.begin(), std::make_move_iterator(keys_.begin()),
                  std::make_move_iterator(keys_.end()));
  keys_ = {};
  plan_.actions = std::move(desktop_);
  return std::move(plan_);
}

}  // namespace

Plan MakePlan(Host& host, const HostSetup& setup, const StoreModel& model,
              const compare::Verification& checks, DiffResult& diff,
              const PlanRequest& request) {
  return Planner(host, setup, model, checks, diff, request).Make();
}

}  // namespace vyr::restore
