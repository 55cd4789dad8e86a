/*
 * Turns an already filled StoreModel into findings, each pairing a file with a sentence on what
 * was found there. Verify runs the checks one after another and lets each append to the same
 * Verification, so the findings keep the order catalogue, archives, CONFIG.SYS copies, recovery
 * menu. What is missing or malformed goes to the problems, while key files that moved on after
 * archiving go to the changed list. The catalogue and key index checks can also be called on their
 * own, so other callers get the same wording.
 */
#include "compare/verify.h"

#include <cstdio>

#include "compare/decode.h"
#include "compare/original_archive.h"
#include "display/display_text.h"

namespace vyr::compare {
namespace {

// Pads to at least two digits, so 1 gives "0x01". The longest result, "0x" with eight digits and
// the terminator, takes 11 of the 16 bytes.
std::string Hex(std::uint32_t word) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%02x", word);
  return text;
}

std::string Bytes(std::size_t n) {
  return std::to_string(n) + (n == 1 ? " byte" : " bytes");
}

std::string IdList(const std::vector<std::uint32_t>& ids) {
  std::string text;
  for (const std::uint32_t id : ids) text += (text.empty() ? "" : ", ") + std::to_string(id);
  return text;
}

void CheckCatalogue(const StoreModel& model, bool backupNote, std::vector<Finding>* problems) {
  const Catalogue& c = model.catalogue;
  // With neither file there are no records to judge, so returning here keeps a missing catalogue
  // from also being reported as lacking a record of id 0.
  if (!c.file.present && !c.backup.present) {
    problems->push_back({c.file.path, "missing"});
    return;
  }
  // Without backupNote a catalogue found only in the backup is judged like any other, and its
  // absence from the usual place goes unmentioned.
  if (c.fromBackup && backupNote)
    problems->push_back(
        {c.file.path,
         "missing; " + c.backup.path +
             " holds the catalogue a rewrite left behind (the next run puts it back)"});
  // The findings below name the file the records were taken from, which is the backup when it
  // stands in.
  const StoreFile& shown = c.fromBackup ? c.backup : c.file;
  if (shown.tooLarge)
    problems->push_back({shown.path, Bytes(shown.size) + ", more than the " +
                                         std::to_string(kMaxCatalogueRecords) +
                                         " records vyr-lsarchive judges: only those are read"});
  if (c.contents.trailingBytes != 0)
    problems->push_back({shown.path, Bytes(shown.size) + " is not a multiple of 614: the last " +
                                         Bytes(c.contents.trailingBytes) +
                                         " are a partial record"});
  std::size_t originals = 0;
  for (const CatalogueRecord& r : c.contents.records)
    if (r.archiveId == 0) ++originals;
  if (originals == 0)
    problems->push_back({shown.path, "holds no record of id 0 (the original archive)"});
  else if (originals > 1)
    problems->push_back(
        {shown.path, "holds " + std::to_string(originals) + " records of id 0, expected one"});
}

void CheckKeyIndex(const ArchiveDirectory& a, Verification* v) {
  const KeyIndex& keys = a.keys;
  // A wrong size is reported but does not end the check: the entries that were decoded are still
  // judged one by one. Only an absent file stops it, below.
  if (const std::string problem = KeyIndexProblem(keys); !problem.empty())
    v->problems.push_back({keys.file.path, problem});
  if (!keys.file.present) return;
  for (std::size_t i = 0; i < keys.entries.size(); ++i) {
    const KeyEntry& e = keys.entries[i];
    const std::string archived(FieldText(e.entry.archivedPath));
    const std::string source(FieldText(e.entry.sourcePath));
    switch (e.state) {
      case KeyState::kEmpty:
        v->problems.push_back(
            {keys.file.path, "entry " + std::to_string(i) +
                                 " is all zeros: a key file went unarchived (no free name)"});
        break;
      case KeyState::kNotArchived:
        // A key file that was missing when the archive was taken has no copy by right.
        if (e.source)
          v->problems.push_back({source, "exists, but the archive holds no copy of it (entry " +
                                             std::to_string(i) + " of " + keys.file.path + ")"});
        break;
      // This case and kChanged dereference both e.copy and e.source, so an entry may carry either
      // state only when both files were found.
      case KeyState::kCopyDiffers:
        v->problems.push_back(
            {archived, "holds " + Bytes(e.copy->size) + ", its source " + source + " " +
                           Bytes(e.source->size) + " with the same last write " +
                           FormatPackedDateTime(e.copy->lastWriteDate, e.copy->lastWriteTime) +
                           ": the copy is damaged"});
        break;
      case KeyState::kCopyMissing:
        v->problems.push_back({archived, "missing (the archived copy of " + source + ")"});
        break;
      // A vanished source counts as a change and not as a problem, since the user may have removed
      // the key file after it was archived.
      case KeyState::kSourceGone:
        v->changed.push_back({source, "gone since it was archived as " + archived});
        break;
      case KeyState::kChanged:
        v->changed.push_back(
            {source,
             "changed since it was archived as " + archived + " (size " +
                 std::to_string(e.copy->size) + " -> " + std::to_string(e.source->size) +
                 ", last write " +
                 FormatPackedDateTime(e.copy->lastWriteDate, e.copy->lastWriteTime) + " -> " +
                 FormatPackedDateTime(e.source->lastWriteDate, e.source->lastWriteTime) + ")"});
        break;
      case KeyState::kSame:
        break;
    }
    // The copy of a key path that names a directory is that directory's tree, its top
    // read-only.
    const bool directory = (e.entry.attributes & kAttrDirectory) != 0;
    // The whole word must match: 0x01 for a file, 0x01 | 0x10 = 0x11 for a directory. A file copy
    // with the archived bit set as well, 0x21, is therefore reported. The message below spells out
    // both values, so they must change together.
    const std::uint32_t expected = kAttrReadOnly | (directory ? kAttrDirectory : 0);
    // Runs after the switch whatever the state, so one entry can yield two findings, such as a
    // damaged copy that also has the wrong attributes.
    if (e.copy && e.copy->attributes != expected)
      v->problems.push_back(
          {archived,
           "attributes " + display::AttributeLetters(e.copy->attributes) + " (" +
               Hex(e.copy->attributes) + "), expected " +
               (directory ? "read-only and the directory bit (0x11)" : "read-only alone (0x01)")});
  }
}

void CheckRecoveryMenu(const StoreModel& model, Verification* v) {
  // An absent menu file is no finding; only one that exists is judged by its line.
  if (model.recoveryMenu.present && !model.recoveryLine.wellFormed)
    v->problems.push_back({model.recoveryMenu.path, model.recoveryLine.problem});
}

void CheckConfigSysCopies(const StoreModel& model, Verification* v) {
  const ArchiveDirectory* original = OriginalArchive(model);
  // The lists name CONFIG.SYS now, or the archive's own index shows that its run did.
  const bool indexNames = original != nullptr && original->present && original->keys.namesConfigSys;
  if (!model.keyLists.namesConfigSys && !indexNames) return;
  // When both the lists and the index name the file, the lists supply the reason given.
  const std::string because =
      model.keyLists.namesConfigSys
          ? "missing, though the key-file lists name " + model.drive + "\\CONFIG.SYS"
          : "missing, though the archive's KEYS.$$$ names " + model.drive + "\\CONFIG.SYS";
  if (!model.configCopy.present) v->problems.push_back({model.configCopy.path, because});
  // A record of id 0 that names no directory is a problem of its own.
  if (original == nullptr && OriginalRecord(model) != nullptr) return;
  // Without a record of id 0 there is no archive path to take, so the finding falls back to the
  // directory 0X under the store. Only the key-file lists can lead here in that case, as
  // indexNames needs an archive.
  const std::string desktop =
      (original != nullptr ? original->path : model.storeDirectory + "\\0X") + "\\DESKTOP";
  if (original == nullptr || !original->desktop) v->problems.push_back({desktop, because});
}

}  // namespace

std::vector<Finding> CatalogueProblems(const StoreModel& model, bool backupNote) {
  std::vector<Finding> problems;
  CheckCatalogue(model, backupNote, &problems);
  return problems;
}

// The count is tested before the size because the expected size follows from it. A file that is
// too long fails just like one that is too short, and callers take the empty string as "no
// problem".
std::string KeyIndexProblem(const KeyIndex& keys) {
  if (!keys.file.present) return "missing";
  const KeyIndexContents& k = keys.contents;
  const std::uint64_t size = keys.file.size;
  if (!k.hasCount) return Bytes(size) + ", too short to hold its count";
  if (size != k.expectedSize)
    return Bytes(size) + ", but its count of " + std::to_string(k.count) + " entries needs " +
           std::to_string(k.expectedSize);
  return "";
}

Verification Verify(const StoreModel& model) {
  Verification v;
  CheckCatalogue(model, true, &v.problems);
  if (const CatalogueRecord* original = OriginalRecord(model);
      original != nullptr && original->directoryName.empty())
    v.problems.push_back(
        {model.catalogue.fromBackup ? model.catalogue.backup.path : model.catalogue.file.path,
         "its record of id 0 names no archive directory"});
  // An absent archive gets a single finding listing the record ids that name it, and its index is
  // skipped so that the same loss is not reported again as a missing KEYS.$$$.
  for (const ArchiveDirectory& a : model.archives) {
    if (!a.present) {
      v.problems.push_back(
          {a.path, "missing (named by catalogue record " + IdList(a.recordIds) + ")"});
      continue;
    }
    CheckKeyIndex(a, &v);
  }
  CheckConfigSysCopies(model, &v);
  CheckRecoveryMenu(model, &v);
  return v;
}

}  // namespace vyr::compare
