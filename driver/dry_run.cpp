/*
 * Adds up what a run would copy and what it would replace, and prints both as text. `PreviewRun`
 * reads the configuration first, because the boot letter, key paths and desktop found there steer
 * the counting that follows. Directories counted on the way are also kept by folded path, so that
 * the progress line can look up a whole tree when one call copies it. `DryRun` takes the shared
 * run lock before it previews, formats and writes.
 */
#include "driver/dry_run.h"

#include <cerrno>
#include <cstring>
#include <vector>

#include "compare/decode.h"
#include "compare/store_reader.h"
#include "copy/naming.h"
#include "display/display_text.h"
#include "host/host_factory.h"
#include "host/read_only_host.h"

namespace vyr::mkarchive {
namespace {

constexpr std::uint32_t kAllEntries =
    kAttrReadOnly | kAttrHidden | kAttrSystem | kAttrArchived | kAttrDirectory;

// The directory `path` with everything below it that the host shows, as a copy takes it.
Amount CountTree(Host& host, const std::string& path) {
  // The directory is an entry of its own without bytes: with files of 10 and 20 bytes and an empty
  // subdirectory in it, the result is 4 entries and 30 bytes.
  Amount amount{1, 0};
  const std::string pattern = naming::JoinName(host, path, "*");
  SearchHandle handle = 0;
  FindEntry entry;
  HostStatus s = host.HostFindFirst(pattern.c_str(), kAllEntries, &handle, &entry);
  if (s != status::kOk) return amount;
  for (; s == status::kOk; s = host.HostFindNext(handle, &entry)) {
    const std::string_view name(entry.name);
    // Following these two would count the directory itself again, or its parent, without end.
    if (name == "." || name == "..") continue;
    const std::string child = naming::JoinName(host, path, entry.name);
    if (child.size() > kMaxPathChars) continue;  // no copy can hold it
    if ((entry.status.attributes & kAttrDirectory) != 0)
      amount += CountTree(host, child);
    else
      amount += Amount{1, entry.status.size};
  }
  host.HostFindClose(handle);
  return amount;
}

// The desktop copy as the store reader read it.
Amount CountNode(const compare::TreeNode& node) {
  Amount amount{1, node.directory ? 0 : node.info.size};
  for (const compare::TreeNode& child : node.children) amount += CountNode(child);
  return amount;
}

// The path `path` as a copy takes it: a file, or a directory with what it holds; none when it
// is not there.
std::optional<Amount> CountPath(Host& host, const std::string& path, RunPreview* preview) {
  FileStatus info;
  // A missing path gives no value, which stays distinct from an empty file's 1 entry and 0 bytes.
  if (host.HostQueryPathInfo(path.c_str(), &info) != status::kOk) return std::nullopt;
  if ((info.attributes & kAttrDirectory) == 0) return Amount{1, info.size};
  const Amount amount = CountTree(host, path);
  preview->trees[naming::FoldPath(host, path)] = amount;
  return amount;
}

// Finds the record with id 0, then the present directory it names. Without either, or when the
// store cannot be read, there is no earlier archive to show.
std::optional<EarlierArchive> ReadEarlier(Host& host, char drive) {
  compare::StoreModel model;
  if (compare::ReadStore(host, drive, &model) != compare::ReadOutcome::kRead) return std::nullopt;
  const compare::CatalogueRecord* record = nullptr;
  // The loop runs to the end: if several records carry id 0, the last one is used.
  for (const compare::CatalogueRecord& r : model.catalogue.contents.records)
    if (r.archiveId == 0) record = &r;
  if (record == nullptr) return std::nullopt;
  for (const compare::ArchiveDirectory& a : model.archives) {
    if (!a.present || Host::ShellCompareNoCase(a.name.c_str(), record->directoryName.c_str()) != 0)
      continue;
    EarlierArchive earlier;
    earlier.path = a.path;
    earlier.created = compare::FormatDateAndTime(record->created);
    for (const compare::KeyEntry& e : a.keys.entries) {
      if (!e.copy) continue;
      // One per listed copy, while `keys` also takes in the contents: a directory holding 3 files
      // is 1 copy but 4 entries.
      ++earlier.keyCopies;
      if ((e.copy->attributes & kAttrDirectory) != 0)
        earlier.keys += CountTree(host, std::string(compare::FieldText(e.entry.archivedPath)));
      else
        earlier.keys += Amount{1, e.copy->size};
    }
    if (model.configCopy.present) earlier.configCopy = model.configCopy.info.size;
    if (a.desktop) {
      earlier.desktopCopy = naming::JoinName(host, a.path, a.desktop->name);
      earlier.desktop = CountNode(*a.desktop);
    }
    return earlier;
  }
  return std::nullopt;
}

std::string Plural(std::uint64_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

std::string AmountText(const Amount& a) {
  return Plural(a.entries, "entry", "entries") + ", " + Plural(a.bytes, "byte", "bytes");
}

}  // namespace

// `trees` is left out because its amounts are already in the keys or the desktop. Keys of 4
// entries and 30 bytes with a CONFIG.SYS of 100 bytes and no desktop make 5 entries and 130 bytes.
Amount RunPreview::Total() const {
  Amount total = keys;
  if (configSys) total += *configSys;
  if (desktop) total += *desktop;
  return total;
}

RunPreview PreviewRun(Host& reading, const HostSetup& setup, bool earlier) {
  RunPreview preview;
  preview.config = inspector::ReadConfig(reading, setup);
  const inspector::ConfigModel& c = preview.config;
  if (earlier) preview.earlier = ReadEarlier(reading, c.bootLetter);
  for (const inspector::KeyPathCheck& k : c.keyPaths) {
    // Counted per listing, so a path listed twice adds its amount twice; a missing one adds
    // nothing.
    if (const std::optional<Amount> amount = CountPath(reading, k.path, &preview)) {
      ++preview.keyPaths;
      preview.keys += *amount;
    }
  }
  // The desktop hangs on the same condition as CONFIG.SYS, as in `CreateOriginalArchive`, which
  // copies both just when the lists name that file.
  if (c.namesConfigSys) {
    preview.configSys = CountPath(reading, c.configSys, &preview);
    if (c.desktopIsDirectory) preview.desktop = CountPath(reading, c.desktopPath, &preview);
  }
  return preview;
}

std::string PreviewText(const RunPreview& preview, const CodePageText& page) {
  // Converts from the code page first and prepares the UTF-8 result for a terminal after that; the
  // paths added below go through here.
  auto T = [&](const std::string& bytes) {
    return display::TerminalSafe(display::Utf8FromCodePage(page, bytes));
  };
  std::string out = inspector::ConfigText(preview.config, page, false);
  out += "\nA run would replace\n";
  if (!preview.earlier) {
    out += "  nothing: the store holds no original archive yet\n";
  } else {
    const EarlierArchive& e = *preview.earlier;
    out += "  the original archive " + T(e.path) + " of " + e.created + "\n";
    out += "    key files     " + Plural(e.keyCopies, "copy", "copies") + ": " +
           AmountText(e.keys) + "\n";
    out += "    CONFIG.X      " +
           (e.configCopy ? Plural(*e.configCopy, "byte", "bytes") : std::string("none")) + "\n";
    out += "    desktop copy  " +
           (e.desktopCopy.empty() ? std::string("none")
                                  : T(e.desktopCopy) + ": " + AmountText(e.desktop)) +
           "\n";
  }
  const inspector::ConfigModel& c = preview.config;
  out += "\nA run would add\n";
  out += "    key files     " + std::to_string(preview.keyPaths) + " of " +
         Plural(c.keyPaths.size(), "listed path", "listed paths") + ": " +
         AmountText(preview.keys) + "\n";
  out += "    CONFIG.X      " +
         (preview.configSys
              ? "from " + T(c.configSys) + ": " + Plural(preview.configSys->bytes, "byte", "bytes")
              : std::string("none")) +
         "\n";
  out += "    desktop copy  " +
         (preview.desktop ? "from " + T(c.desktopPath) + ": " + AmountText(*preview.desktop)
                          : std::string("none")) +
         "\n";
  out += "\nNothing was changed (--dry-run).\n";
  return out;
}

int DryRun(Host& host, const char* const* envp, std::FILE* out, std::FILE* err) {
  const HostSetup setup = ReadHostSetup(envp);
  ReadOnlyHost reading(host);
  // The store is read as it stands between runs, not while one changes it.
  std::string holder;
  // The lock is taken through `host` itself, not the read-only wrapper; a failure ends with 1
  // before the preview starts.
  if (!TakeRunLock(host, RunLock::kShared, 0, &holder)) {
    std::fprintf(err, "vyr-mkarchive: %s; try again when it has ended\n",
                 holder.empty() ? "the run lock of the store cannot be taken"
                                : (holder + " holds the store (its run lock)").c_str());
    return 1;
  }
  const RunPreview preview = PreviewRun(reading, setup);
  const std::string text = PreviewText(preview, CodePageText(setup.codePage));
  // Buffered output may fail first at the flush, as on a full disk, so both calls must succeed.
  if (std::fwrite(text.data(), 1, text.size(), out) != text.size() || std::fflush(out) != 0) {
    std::fprintf(err, "vyr-mkarchive: write error: %s\n", std::strerror(errno));
    return 2;
  }
  // The report is printed in full even when the configuration has failures; here they decide the
  // exit status.
  return preview.config.failures.empty() ? 0 : 1;
}

}  // namespace vyr::mkarchive
