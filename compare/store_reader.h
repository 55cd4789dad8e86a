// Reading one drive's archive store through the host, with reading operations alone.
#pragma once

#include <string>
#include <vector>

#include "compare/held_search.h"
#include "compare/store_model.h"
#include "host/host.h"

namespace vyr::compare {

enum class ReadOutcome {
  kRead,            // the model is filled (see model.readErrors for what could not be read)
  kDriveNotMapped,  // the drive does not exist
  kNoStore,         // neither \VYR\ARCHIVES nor \VYR\BOOT exists on the drive
};

// The drive the tool works on when none is named: the boot drive, or C when the host cannot
// tell it (as the tool itself does).
char BootDriveLetter(Host& host);

// How much of each desktop copy ReadStore reads: the whole tree, or its top alone (marked
// unread), for a walk that reads each directory as it comes to it (ReadTreeLevel) and lets it
// go once done, holding no more than the widest directory on each level of its path.
enum class DesktopTree { kWhole, kByDirectory };

// Reads the store of drive `letter` (A-Z) into `model`: the control file, the catalogue (or a
// lone ARCHIVES.BAK), the key-file lists read as the tool reads them, every archive directory
// that a record names or that holds a KEYS.$$$, with its index, its copies and its desktop
// tree (as `desktop` says), CONFIG.X and the recovery menu file.
ReadOutcome ReadStore(Host& host, char letter, StoreModel* model,
                      DesktopTree desktop = DesktopTree::kWhole);

// Reads the entries of the archived directory `path`, which `node` stands for, into
// node->children as ReadStore reads a tree, each with its status and `.LONGNAME`, and each
// directory among them unread. What cannot be read goes to `readErrors` as ReadStore words
// it. The search of `path` stays open in `search`: until it goes, the entries' names resolve
// against the listing it read.
void ReadTreeLevel(Host& host, const std::string& path, TreeNode* node,
                   std::vector<std::string>* readErrors, HeldSearch* search);
// Reads everything below the archived directory `path` into node->children, as ReadStore
// reads a whole tree.
void ReadTreeBelow(Host& host, const std::string& path, TreeNode* node,
                   std::vector<std::string>* readErrors);

}  // namespace vyr::compare
