#include "compare/diff.h"

#include <optional>
#include <unordered_set>

#include "compare/decode.h"
#include "compare/desktop_diff.h"
#include "compare/diff_reading.h"
#include "compare/original_archive.h"
#include "compare/path_text.h"
#include "compare/verify.h"
#include "copy/naming.h"
#include "display/display_text.h"
#include "store/layout.h"

namespace vyr::compare {
namespace {

// `path` folded name by name as the host matches names (naming::FoldName), so that two
// spellings of one path compare equal.
std::string FoldPath(Host& host, const std::string& path) {
  std::string folded;
  std::string name;
  auto flush = [&] {
    char buffer[naming::kFoldedNameSize];
    folded.append(buffer, naming::FoldName(host, name.c_str(), buffer));
    name.clear();
  };
  for (const char* p = path.c_str(); *p != '\0';) {
    const char* next = host.ShellNextChar(p);
    if (next == p + 1 && *p == '\\') {
      flush();
      folded += '\\';
    } else {
      name.append(p, next);
    }
    p = next;
  }
  flush();
  return folded;
}

void CompareEas(DiffReading& reading, const std::string& live, const std::string& archived) {
  const std::optional<EaMap> now = reading.Eas(live);
  const std::optional<EaMap> then = reading.Eas(archived);
  if (!now || !then) return;
  const std::string detail = EaDifferences(*now, *then);
  if (!detail.empty()) reading.Add(DiffKind::kEas, live, archived, detail);
}

// A key path that names a directory against its copy: the tree below it, as the copy engine
// copied it.
void KeyDirectory(DiffReading& reading, const HostSetup& setup, const StoreModel& model,
                  const KeyEntry& e, const std::string& source, const std::string& copy,
                  DiffResult* result) {
  if (!e.tree) {
    result->uncompared.push_back(
        {copy, "lies outside the archive directory: the tree of " + source + " is not compared"});
    return;
  }
  // A path without a drive was copied from the current drive's (C: when none is told).
  std::string live = source;
  if (live.size() < 2 || live[1] != ':') {
    const unsigned current = setup.currentDrive == 0 ? 3u : setup.currentDrive;
    live = std::string(1, static_cast<char>('A' + current - 1)) + ":" + live;
  }
  // The entries it matches are not the desktop's.
  DiffReading below(reading.host(), result, false);
  DiffTree(below, setup, TreeCopyKind(setup, live, model.storeDirectory), live, copy, *e.tree);
}

void KeyFiles(DiffReading& reading, const HostSetup& setup, const StoreModel& model,
              const ArchiveDirectory& archive, DiffResult* result) {
  Host& host = reading.host();
  std::unordered_set<std::string> archivedSources;
  for (const KeyEntry& e : archive.keys.entries) {
    const std::string source(FieldText(e.entry.sourcePath));
    const std::string copy(FieldText(e.entry.archivedPath));
    if (source.empty()) continue;
    archivedSources.insert(FoldPath(host, source));
    const std::optional<FileStatus> live = reading.Query(source);
    if (copy.empty() || !e.copy) {
      if (live)
        reading.Add(
            DiffKind::kAdded, source, "",
            copy.empty() ? "the archive holds no copy of it" : "its archived copy is missing");
      continue;
    }
    if (!live) {
      reading.Add(DiffKind::kRemoved, source, copy, "");
      continue;
    }
    const bool directory = (e.copy->attributes & kAttrDirectory) != 0;
    if (directory != ((live->attributes & kAttrDirectory) != 0)) {
      reading.Add(DiffKind::kContent, source, copy,
                  directory ? "a directory in the archive, a file now"
                            : "a file in the archive, a directory now");
      continue;
    }
    if (!directory) {
      const std::string bytes = reading.CompareBytes(source, *live, copy, *e.copy);
      if (!bytes.empty()) reading.Add(DiffKind::kContent, source, copy, bytes);
    }
    // The copy is made read-only alone; the index keeps the word the key file had.
    if (live->attributes != e.entry.attributes)
      reading.Add(DiffKind::kAttributes, source, copy,
                  display::AttributeLetters(e.entry.attributes) + " -> " +
                      display::AttributeLetters(live->attributes));
    CompareEas(reading, source, copy);
    if (directory) KeyDirectory(reading, setup, model, e, source, copy, result);
  }
  // Key files the lists name now that the archive does not hold; of an index that is cut short
  // or too long this cannot be told.
  if (!archive.keys.Trusted()) return;
  for (const KeyList& list : model.keyLists.lists)
    for (const std::string& path : list.entries)
      if (!path.empty() && archivedSources.insert(FoldPath(host, path)).second &&
          reading.Query(path))
        reading.Add(DiffKind::kAdded, path, "", "named by " + list.name + ", not in the archive");
}

// CONFIG.X is compared when the run that made the archive made it: when its index holds an
// entry of <boot>\CONFIG.SYS, or, of an index that cannot tell, when the archive holds a desktop
// copy (a run makes the two together and puts them in place in one swap).
void ConfigCopy(DiffReading& reading, const StoreModel& model, const KeyIndex& keys,
                bool hasDesktopCopy, DiffResult* result) {
  const StoreFile& configCopy = model.configCopy;
  const std::string source = model.drive + "\\CONFIG.SYS";
  // An index cut short that still holds the entry tells as much as a whole one.
  const bool made = keys.namesConfigSys || (!keys.Trusted() && hasDesktopCopy);
  if (!keys.Trusted() && !made) {
    if (configCopy.present)
      result->uncompared.push_back(
          {configCopy.path,
           "not compared: " + keys.file.path + " cannot tell whether this archive made it"});
    return;
  }
  if (!made) {
    if (configCopy.present)
      result->notPartOfArchive.push_back(
          {configCopy.path,
           "not part of this archive (its KEYS.$$$ holds no " + source + "): not compared"});
    return;
  }
  if (!configCopy.present) {
    result->uncompared.push_back({configCopy.path, "missing, though this archive holds " + source});
    return;
  }
  const std::optional<FileStatus> live = reading.Query(source);
  if (!live) {
    reading.Add(DiffKind::kRemoved, source, configCopy.path, "");
    return;
  }
  const std::string bytes = reading.CompareBytes(source, *live, configCopy.path, configCopy.info);
  if (!bytes.empty()) reading.Add(DiffKind::kContent, source, configCopy.path, bytes);
  CompareEas(reading, source, configCopy.path);
}

// The desktop copy against the live desktop, when the archive holds one and the record names
// the desktop; else what stands in the way.
void Desktop(DiffReading& reading, const HostSetup& setup, const StoreModel& model,
             const ArchiveDirectory& archive, const CatalogueRecord* record, DiffResult* result) {
  Host& host = reading.host();
  const std::string copy = JoinName(host, archive.path, layout::kDesktopCopy);
  const std::string& desktopPath = result->desktopPath;
  if (archive.desktop) {
    if (!desktopPath.empty())
      DiffDesktop(reading, setup, desktopPath, archive, model.storeDirectory, &result->copyKind);
    else
      result->uncompared.push_back(
          {copy, record != nullptr ? "not compared: the record of id 0 names no desktop"
                                   : "not compared: no record of id 0 names the desktop it "
                                     "came from"});
    return;
  }
  const KeyIndex& keys = archive.keys;
  if (keys.namesConfigSys)
    result->uncompared.push_back(
        {copy, "missing, though this archive holds " + model.drive + "\\CONFIG.SYS" +
                   (desktopPath.empty() ? std::string()
                                        : ": the desktop " + desktopPath + " is not compared")});
}

// An index that cannot be relied on: its whole entries are still compared, no more.
Uncompared UntrustedIndex(const KeyIndex& keys) {
  const std::size_t n = keys.entries.size();
  const std::string compared =
      n == 0   ? "no key file is compared"
      : n == 1 ? "only its one whole entry is compared"
               : "only its " + std::to_string(n) + " whole entries are compared";
  return {keys.file.path, KeyIndexProblem(keys) + ": " + compared};
}

// Why there is no original archive to compare, said of the store.
Uncompared NoArchive(Host& host, const StoreModel& model, const CatalogueRecord* record,
                     const ArchiveDirectory* archive) {
  if (record != nullptr) {
    if (archive != nullptr)
      return {archive->path, "missing (named by the record of id 0): nothing is compared"};
    return {model.storeDirectory,
            "the record of id 0 names no archive directory: nothing is compared"};
  }
  const std::string own = JoinName(host, model.storeDirectory, layout::kOriginalArchive);
  FileStatus info;
  const bool stands = host.HostQueryPathInfo(own.c_str(), &info) == status::kOk &&
                      (info.attributes & kAttrDirectory) != 0;
  return {own, std::string(stands ? "holds no KEYS.$$$" : "missing") +
                   ", and no record of id 0 names another archive: nothing is compared"};
}

}  // namespace

DiffResult Diff(Host& host, const HostSetup& setup, const StoreModel& model, bool keepMatches,
                bool keepNodes) {
  DiffResult result;
  for (Finding& f : CatalogueProblems(model, false))
    result.uncompared.push_back({std::move(f.file), std::move(f.what)});
  const CatalogueRecord* record = OriginalRecord(model);
  const ArchiveDirectory* archive = OriginalArchive(model);
  if (archive == nullptr || !archive->present) {
    result.uncompared.push_back(NoArchive(host, model, record, archive));
    return result;
  }
  result.archivePath = archive->path;
  if (record != nullptr) result.desktopPath = record->desktopPath;
  result.hasDesktopCopy = archive->desktop != nullptr;
  DiffReading reading(host, &result, keepMatches);
  const KeyIndex& keys = archive->keys;
  if (!keys.Trusted()) result.uncompared.push_back(UntrustedIndex(keys));
  KeyFiles(reading, setup, model, *archive, &result);
  ConfigCopy(reading, model, keys, result.hasDesktopCopy, &result);
  result.firstDesktopDifference = result.differences.size();
  reading.KeepNodes(keepNodes);
  Desktop(reading, setup, model, *archive, record, &result);
  return result;
}

}  // namespace vyr::compare
