#include "compare/diff.h"

#include <optional>
#include <unordered_set>

#include "compare/decode.h"
#include "compare/desktop_diff.h"
#include "compare/diff_reading.h"
#include "copy/naming.h"
#include "display/display_text.h"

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

void KeyFiles(DiffReading& reading, const StoreModel& model, const ArchiveDirectory& archive) {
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
    const std::string bytes = reading.CompareBytes(source, *live, copy, *e.copy);
    if (!bytes.empty()) reading.Add(DiffKind::kContent, source, copy, bytes);
    // The copy is made read-only alone; the index keeps the word the key file had.
    if (live->attributes != e.entry.attributes)
      reading.Add(DiffKind::kAttributes, source, copy,
                  display::AttributeLetters(e.entry.attributes) + " -> " +
                      display::AttributeLetters(live->attributes));
    CompareEas(reading, source, copy);
  }
  // Key files the lists name now that the archive does not hold.
  for (const KeyList& list : model.keyLists.lists)
    for (const std::string& path : list.entries)
      if (!path.empty() && archivedSources.insert(FoldPath(host, path)).second &&
          reading.Query(path))
        reading.Add(DiffKind::kAdded, path, "", "named by " + list.name + ", not in the archive");
}

void ConfigCopy(DiffReading& reading, const StoreModel& model) {
  if (!model.configCopy.present) return;
  const std::string source = model.drive + "\\CONFIG.SYS";
  const std::optional<FileStatus> live = reading.Query(source);
  if (!live) {
    reading.Add(DiffKind::kRemoved, source, model.configCopy.path, "");
    return;
  }
  const std::string bytes =
      reading.CompareBytes(source, *live, model.configCopy.path, model.configCopy.info);
  if (!bytes.empty()) reading.Add(DiffKind::kContent, source, model.configCopy.path, bytes);
  CompareEas(reading, source, model.configCopy.path);
}

// The archive of the record of id 0, else the tool's own 0X.
const ArchiveDirectory* OriginalArchive(const StoreModel& model, std::string* desktopPath) {
  for (const CatalogueRecord& r : model.catalogue.contents.records) {
    if (r.archiveId != 0) continue;
    *desktopPath = std::string(FieldText(r.desktopPath));
    for (const ArchiveDirectory& a : model.archives)
      if (Host::ShellCompareNoCase(a.name.c_str(),
                                   std::string(FieldText(r.directoryName)).c_str()) == 0)
        return &a;
  }
  for (const ArchiveDirectory& a : model.archives)
    if (Host::ShellCompareNoCase(a.name.c_str(), "0X") == 0) return &a;
  return nullptr;
}

}  // namespace

DiffResult Diff(Host& host, const HostSetup& setup, const StoreModel& model, bool keepMatches) {
  DiffResult result;
  std::string desktopPath;
  const ArchiveDirectory* archive = OriginalArchive(model, &desktopPath);
  if (archive == nullptr || !archive->present) {
    result.readErrors.push_back(model.storeDirectory +
                                ": holds no original archive (no record of id 0, no 0X)");
    return result;
  }
  result.archivePath = archive->path;
  result.desktopPath = desktopPath;
  DiffReading reading(host, &result, keepMatches);
  KeyFiles(reading, model, *archive);
  ConfigCopy(reading, model);
  result.firstDesktopDifference = result.differences.size();
  if (archive->desktop && !desktopPath.empty())
    DiffDesktop(reading, setup, desktopPath, *archive, model.storeDirectory, &result.copyKind);
  return result;
}

}  // namespace vyr::compare
