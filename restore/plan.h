// The plan of a restore: one action per live entry that differs from the original archive, made
// from what the comparison of archive and live drives found (inspector/diff.h) and what the
// check of the archive found (inspector/verify.h). Nothing is changed while it is made; the
// same plan is shown by --dry-run and carried out by Apply (apply.h).
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "compare/diff.h"
#include "compare/store_model.h"
#include "compare/verify.h"
#include "host/host.h"
#include "host/host_setup.h"

namespace vyr::restore {

enum class Step {
  kContent,      // a file's bytes differ, or an entry of the other kind stands there
  kRemoved,      // gone from the live drive (a directory: with everything below it)
  kAttributes,   // the attribute word differs
  kEas,          // the extended attributes differ
  kKeepAdded,    // a live entry the archive does not hold: left where it is
  kRemoveAdded,  // the same, removed (--remove-added)
  kKeepNotHeld,  // a live entry the archive could not hold: left where it is
  kNotArchived,  // a key file of which the archive holds no copy: left alone
  kRefused,      // what the archive cannot vouch for, or a path that leaves the drives
};

// How the desktop went into the archive, and so how its names come back.
enum class Mapping {
  kPlain,           // one copy under the same names
  kFromShortNames,  // the archive holds 8.3 names and their records; the desktop long names
  kFromLongNames,   // the archive holds long names; the desktop 8.3 names and records
};

// Attribute changes a live entry takes over its copy's: a name and its value, an empty value
// leaving that attribute out.
using EaChanges = std::vector<std::pair<std::string, std::string>>;

struct Action {
  Step step = Step::kContent;
  std::string path;          // the live VYR path
  std::string archivedPath;  // what it comes back from; empty for what is kept or removed
  std::string detail;        // what differs, why it is kept or refused
  bool directory = false;    // the entry that comes back (or goes) is a directory
  bool keyFile = false;
  // A key file comes back with the word its index recorded; anything else with its copy's.
  std::uint32_t word = kSourceAttributes;
  // What it takes over its copy's attributes (a record the mapping wrote stays behind).
  EaChanges eaChanges;
  // An entry of the other kind stands at `path` (a file where the archive holds a directory,
  // or the reverse); with --remove-added it goes first, and the entry comes back whole.
  bool replacesOtherKind = false;
  // Of a directory that comes back, only these live paths (folded) and what is below them,
  // with the directories on the way; empty: all of it.
  std::vector<std::string> only;
  // An entry the host does not show: its Linux name (UTF-8) in the directory `path`.
  std::string linuxName;
  // How the names of the tree it lies in went into the archive: the desktop's, or a key
  // directory's.
  Mapping mapping = Mapping::kPlain;
  // What it puts back, as the progress line and the summary count it: its entries (a
  // directory with everything that comes back below it) and the bytes of their files.
  std::uint64_t entries = 0;
  std::uint64_t bytes = 0;
};

// The copy of a key path that names a directory, read as the store reader reads the desktop
// copy: the tree that comes back.
struct KeyTree {
  std::string path;  // the copy, e.g. C:\VYR\ARCHIVES\0X\4
  compare::TreeNode root;
};

struct Plan {
  std::string drive;        // the store's drive, "C:"
  std::string archivePath;  // the original archive's directory
  std::string desktopPath;  // the live desktop the archive's copy came from
  std::string copyKind;     // as --diff names it
  Mapping mapping = Mapping::kPlain;
  std::vector<Action> actions;  // key files first, then the desktop, parents before children
  // PATH arguments the archive does not hold, one line each ("PATH: why").
  std::vector<std::string> pathErrors;
  // The PATH arguments (code-page bytes); empty: everything was asked for.
  std::vector<std::string> asked;
  // The copies of key directories that actions come back from.
  std::vector<KeyTree> keyTrees;
  // The entries of the desktop copy that differ from the live ones, which actions come back
  // from (the store is read with its desktop copy's top alone; the comparison kept these).
  std::vector<compare::ArchivedNode> archivedNodes;
};

// The entries and bytes that the actions of `plan` put back, summed.
struct PlanTotals {
  std::uint64_t entries = 0;
  std::uint64_t bytes = 0;
  std::uint64_t removals = 0;  // live entries --remove-added removes
};
PlanTotals TotalsOf(const Plan& plan);

struct PlanRequest {
  bool removeAdded = false;
  std::vector<std::string> paths;  // VYR paths in the code page; empty: everything
};

// Whether the action puts something of the archive back (rather than keep or remove).
bool Restores(Step step);
// Whether the action counts as an entry that could not be restored.
bool Fails(Step step);

// Makes the plan. `host` only reads (the planning runs on a read-only host); `model` is the
// store as read, `checks` its verification, `diff` the comparison with the live drives, whose
// desktop differences give up their paths to the plan's actions (only its read errors and
// paths are left to read; the key directories' comparisons add their read errors there).
Plan MakePlan(Host& host, const HostSetup& setup, const compare::StoreModel& model,
              const compare::Verification& checks, compare::DiffResult& diff,
              const PlanRequest& request);

}  // namespace vyr::restore
