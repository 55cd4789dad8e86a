#include "restore/plan.h"

#include <algorithm>
#include <iterator>
#include <map>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "compare/decode.h"
#include "copy/naming.h"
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

// The text --diff gives when the kinds of the live entry and the archive's differ.
constexpr const char* kDirectoryNowFile = "a directory in the archive, a file now";
constexpr const char* kFileNowDirectory = "a file in the archive, a directory now";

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
  // Reads the file `path` to its end; false when it cannot be read or gives other than `size`
  // bytes.
  bool ReadsWhole(const std::string& path, std::uint64_t size, std::string* why);

  void KeyFiles(const ArchiveDirectory& archive);
  void Desktop(const ArchiveDirectory& archive);
  // The action for one desktop entry that --diff found different: merged into the one the
  // entry has already.
  // The difference's paths move into the action.
  void DesktopDifference(Difference& d);
  const TreeNode* NodeAt(const std::string& archivedPath) {
    return index_ ? index_->At(archivedPath) : nullptr;
  }
  // Whether the live path `wanted` (folded) is an entry of the removed directory `action` once
  // it comes back.
  bool HeldBelow(const Action& action, const std::string& wanted);
  bool FindBelow(const TreeNode& node, const std::string& archived, const std::string& live,
                 const std::string& wanted);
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
};

std::string Planner::Qualified(const std::string& path) {
  std::string p = path;
  if (p.size() < 2 || p[1] != ':') {
    const char current =
        static_cast<char>('A' + (setup_.currentDrive == 0 ? 2u : setup_.currentDrive - 1u));
    p = std::string(1, current) + ":" + p;
  }
  if (p.size() < 3 || (p[2] != '\\' && p[2] != '/')) p.insert(2, "\\");
  return p;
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

bool Planner::ReadsWhole(const std::string& path, std::uint64_t size, std::string* why) {
  FileHandle handle = 0;
  std::uint32_t action = 0;
  HostStatus s =
      host_.HostOpen(path.c_str(), kOpenIfExists, kAccessReadOnly | kDenyNone, &handle, &action);
  if (s != status::kOk) {
    *why = "cannot be opened (host status " + std::to_string(s) + ")";
    return false;
  }
  std::vector<char> buffer(64 * 1024);
  std::uint64_t total = 0;
  for (;;) {
    std::uint32_t got = 0;
    s = host_.HostRead(handle, buffer.data(), static_cast<std::uint32_t>(buffer.size()), &got);
    if (s != status::kOk) break;
    total += got;
    if (got < buffer.size()) break;
  }
  host_.HostClose(handle);
  if (s != status::kOk) {
    *why = "cannot be read (host status " + std::to_string(s) + ")";
    return false;
  }
  if (total != size) {
    *why = "gives " + std::to_string(total) + " bytes of its " + std::to_string(size);
    return false;
  }
  return true;
}

void Planner::KeyFiles(const ArchiveDirectory& archive) {
  // What --diff found of each key file, by its copy.
  std::unordered_map<std::string, std::vector<const Difference*>> found;
  for (std::size_t i = 0; i < diff_.firstDesktopDifference; ++i) {
    const Difference& d = diff_.differences[i];
    if (!d.archivedPath.empty()) found[Fold(d.archivedPath)].push_back(&d);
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
    std::string why = Problem(copy);
    if (why.empty() && !e.copy) why = "missing";
    if (why.empty() && (e.copy->attributes & kAttrDirectory) != 0) why = "not a file";
    if (why.empty() && !ReadsWhole(copy, e.copy->size, &why)) why = "read: " + why;
    if (!why.empty()) {
      a.step = Step::kRefused;
      a.detail = "its archived copy " + copy + " is not to be trusted: " + why;
      keys_.push_back(std::move(a));
      continue;
    }
    const auto it = found.find(Fold(copy));
    if (it == found.end()) continue;  // the same as its copy
    int strength = -1;
    for (const Difference* d : it->second) {
      const Step step = StepOf(d->kind);
      a.detail += (a.detail.empty() ? "" : "; ") + (d->detail.empty() ? "gone" : d->detail);
      if (Strength(step) > strength) {
        strength = Strength(step);
        a.step = step;
      }
    }
    keys_.push_back(std::move(a));
  }
  // Key files the lists name now that the archive does not hold stay as they are.
  for (std::size_t i = 0; i < diff_.firstDesktopDifference; ++i) {
    const Difference& d = diff_.differences[i];
    if (d.kind != DiffKind::kAdded || !d.archivedPath.empty()) continue;
    if (keySources_.count(Fold(Qualified(d.path))) != 0) continue;
    Action a;
    a.step = Step::kKeepAdded;
    a.keyFile = true;
    a.path = d.path;
    a.detail = d.detail;
    keys_.push_back(std::move(a));
  }
}

void Planner::DesktopDifference(Difference& d) {
  const std::string key = Fold(d.path);
  const auto [at, fresh] = desktopAt_.emplace(key, desktop_.size());
  if (fresh) desktop_.emplace_back();
  Action& a = desktop_[at->second];
  const Step step = StepOf(d.kind);
  if (!fresh && Strength(step) <= Strength(a.step)) {
    a.detail += "; " + d.detail;
    return;
  }
  const std::string earlier = fresh ? "" : a.detail;
  a = Action();
  a.step = step;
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
  if (d.kind == DiffKind::kContent &&
      (d.detail == kDirectoryNowFile || d.detail == kFileNowDirectory)) {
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
  if (d.kind == DiffKind::kRemoved && key == Fold(plan_.desktopPath)) {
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
        namers_.try_emplace(Fold(parent), host_, plan_.mapping, parent, &going_).first->second;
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
  a.eaChanges = ChangesForMatch(host_, plan_.mapping, a.archivedPath, liveName);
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
      const bool otherKind = d.kind == DiffKind::kContent &&
                             (d.detail == kDirectoryNowFile || d.detail == kFileNowDirectory);
      if (d.kind == DiffKind::kAdded || otherKind) going_.insert(Fold(d.path));
    }
  }
  // One block for all the actions: the key files' go in front of these at the end.
  desktop_.reserve(keys_.size() + diff_.differences.size() - diff_.firstDesktopDifference +
                   diff_.notHeld.size() + 1);
  for (std::size_t i = diff_.firstDesktopDifference; i < diff_.differences.size(); ++i)
    DesktopDifference(diff_.differences[i]);
  for (const compare::NotHeld& n : diff_.notHeld) {
    Action a;
    a.step = Step::kKeepNotHeld;
    a.path = n.linuxName.empty() ? n.path : n.path + "\\" + n.linuxName;
    a.detail = n.why;
    desktop_.push_back(std::move(a));
  }
}

bool Planner::FindBelow(const TreeNode& node, const std::string& archived, const std::string& live,
                        const std::string& wanted) {
  LiveNamer namer(host_, plan_.mapping, live);
  for (const TreeNode& child : node.children) {
    const std::string childArchived = naming::JoinName(host_, archived, child.name);
    const LiveName n = namer.Name(childArchived, child.name);
    if (!n.named) continue;
    const std::string childLive = naming::JoinName(host_, live, n.name);
    const std::string folded = Fold(childLive);
    if (folded == wanted) return true;
    if (child.directory && wanted.rfind(folded + "\\", 0) == 0)
      return FindBelow(child, childArchived, childLive, wanted);
  }
  return false;
}

bool Planner::HeldBelow(const Action& action, const std::string& wanted) {
  const TreeNode* node = NodeAt(action.archivedPath);
  return node != nullptr && FindBelow(*node, action.archivedPath, action.path, wanted);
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
  for (Action& a : desktop_) {
    if (a.step != Step::kRemoved && !a.replacesOtherKind) continue;
    const std::string top = Fold(a.path);
    for (std::size_t i = 0; i < wanted.size(); ++i) {
      if (wanted[i] == top) {
        held[i] = true;
      } else if (a.directory && below(wanted[i], top) && HeldBelow(a, wanted[i])) {
        held[i] = true;
        a.only.push_back(wanted[i]);
      }
    }
  }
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
  plan_.mapping = diff_.copyKind == "long names to 8.3"   ? Mapping::kFromShortNames
                  : diff_.copyKind == "8.3 names to long" ? Mapping::kFromLongNames
                                                          : Mapping::kPlain;
  for (const compare::Finding& f : checks_.problems) {
    std::string& what = problems_[Fold(f.file)];
    what += (what.empty() ? "" : "; ") + f.what;
  }
  const ArchiveDirectory* archive = nullptr;
  for (const ArchiveDirectory& a : model_.archives)
    if (a.present && a.path == diff_.archivePath) archive = &a;
  if (archive != nullptr) {
    index_.emplace(host_, model_, archive->path);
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
  // What only the planning needed goes before the actions are put in order.
  desktopAt_ = {};
  namers_ = {};
  going_ = {};
  problems_ = {};
  keySources_ = {};
  index_.reset();
  // Parents before what is below them (a directory that comes back before its files): the
  // desktop's actions sorted in place, the key files' put in front of them.
  std::vector<std::size_t> from(desktop_.size());
  {
    std::vector<std::pair<std::string, std::size_t>> order;
    order.reserve(desktop_.size());
    for (std::size_t i = 0; i < desktop_.size(); ++i)
      order.emplace_back(Fold(desktop_[i].path), i);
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
