/*
 * Writes the bytes of one archived file to an output stream, given its path in the archive or the
 * live path it was copied from. Finder turns the path into an archived file with its recorded
 * size, trying the archive itself, then the key files, then the desktop. DumpArchivedFile then
 * checks a key copy against the store's records, streams the file and compares the number of bytes
 * with the recorded size. Each refusal prints one line and gives exit code 2.
 */
#include "inspector/dump.h"

#include <optional>
#include <vector>

#include "compare/decode.h"
#include "compare/diff.h"
#include "compare/original_archive.h"
#include "compare/verify.h"
#include "copy/naming.h"
#include "display/display_text.h"

namespace vyr::inspector {
namespace {

using compare::TreeNode;

// A file of the archive: its path there, and what the store recorded of it.
struct ArchivedFile {
  std::string path;
  std::uint64_t size = 0;
  // Set only for the copy of a key file itself, not for files inside a key directory. It makes
  // DumpArchivedFile consult Verify before it writes anything.
  bool keyCopy = false;
};

// Both paths must be folded already. The backslash test keeps "C:\KEYS2\A" from counting as below
// "C:\KEYS", and a path is not below itself.
bool Below(const std::string& folded, const std::string& top) {
  return folded.size() > top.size() && folded.compare(0, top.size(), top) == 0 &&
         folded[top.size()] == '\\';
}

// Finds the archived file for a path without opening it. It keeps references only, so the store
// model and the archive must outlive it.
class Finder {
 public:
  Finder(Host& host, const HostSetup& setup, const compare::StoreModel& model,
         const compare::ArchiveDirectory& archive)
      : host_(host), setup_(setup), model_(model), archive_(archive) {}

  // Goes from the cheapest and most exact match to the costliest. A path below the archive is
  // settled in the first block and is never tried as a live path; nullopt means that no single
  // file matches.
  std::optional<ArchivedFile> Find(const std::string& qualified) {
    const std::string folded = Fold(qualified);
    const std::string copy = naming::JoinName(host_, archive_.path, "DESKTOP");
    // A path in the archive itself.
    if (Below(folded, Fold(archive_.path))) {
      // Within the archive the names must be those the copy has there, so both walks run without
      // the recorded long names.
      for (const compare::KeyEntry& e : archive_.keys.entries) {
        const std::string archived(compare::FieldText(e.entry.archivedPath));
        if (archived.empty() || !e.copy) continue;
        if (Fold(archived) == folded && !e.tree) return ArchivedFile{archived, e.copy->size, true};
        if (e.tree && Below(folded, Fold(archived)))
          return Walk(*e.tree, archived, Rest(qualified, archived), false);
      }
      if (archive_.desktop && Below(folded, Fold(copy)))
        return Walk(*archive_.desktop, copy, Rest(qualified, copy), false);
      return std::nullopt;
    }
    // A key file, or an entry of a key directory.
    for (const compare::KeyEntry& e : archive_.keys.entries) {
      const std::string source(compare::FieldText(e.entry.sourcePath));
      const std::string archived(compare::FieldText(e.entry.archivedPath));
      if (source.empty() || archived.empty() || !e.copy) continue;
      // The recorded source is qualified with the current drive first, so that one stored without
      // a drive can still match a full path.
      const std::string key = Fold(Qualified(source));
      if (key == folded && !e.tree) return ArchivedFile{archived, e.copy->size, true};
      if (e.tree && Below(folded, key))
        return Walk(*e.tree, archived, Rest(qualified, Qualified(source)), true);
    }
    // An entry of the desktop: by the names, or the recorded long names, of the copy; else by
    // the entry of the copy that the live one matches.
    const compare::CatalogueRecord* record = compare::OriginalRecord(model_);
    if (!archive_.desktop || record == nullptr || record->desktopPath.empty()) return std::nullopt;
    const std::string desktop = Qualified(record->desktopPath);
    if (!Below(folded, Fold(desktop))) return std::nullopt;
    // Tried before Diff because it needs only the store model, while Diff reads the live drives.
    if (auto found = Walk(*archive_.desktop, copy, Rest(qualified, desktop), true)) return found;
    const compare::DiffResult diff = compare::Diff(host_, setup_, model_, true);
    // The partner's archived path goes through Find again. Lying below the archive, it is settled
    // in the first block, so the search does not come back to Diff.
    for (const compare::Match& m : diff.matched)
      if (!m.archivedDirectory && Fold(m.path) == folded) return Find(m.archivedPath);
    for (const compare::Difference& d : diff.differences)
      if (!d.archivedPath.empty() && Fold(d.path) == folded) return Find(d.archivedPath);
    return std::nullopt;
  }

 private:
  std::string Fold(const std::string& path) { return naming::FoldPath(host_, path); }

  std::string Qualified(const std::string& path) const {
    return QualifiedPath(setup_.currentDrive, path);
  }

  // The names of `path` below `top`, as given.
  std::vector<std::string> Rest(const std::string& path, const std::string& top) {
    std::vector<std::string> names;
    std::string name;
    // Skips as many bytes as top has; the smaller of the two lengths keeps the start within the
    // string.
    for (const char* p = path.c_str() + std::min(path.size(), top.size()); *p != '\0';) {
      const char* next = host_.ShellNextChar(p);
      // Only a one-byte character can be a separator, so a double-byte character whose second byte
      // equals a backslash stays whole. Empty names are dropped: "\A\\B" gives A and B.
      if (next == p + 1 && (*p == '\\' || *p == '/')) {
        if (!name.empty()) names.push_back(name);
        name.clear();
      } else {
        name.append(p, next);
      }
      p = next;
    }
    if (!name.empty()) names.push_back(name);
    return names;
  }

  // The file at `names` below `node` (at `path`), each name matched with an entry's name or,
  // with `longNames`, the long name it records.
  std::optional<ArchivedFile> Walk(const TreeNode& node, std::string path,
                                   const std::vector<std::string>& names, bool longNames) {
    const TreeNode* at = &node;
    for (const std::string& name : names) {
      const std::string wanted = naming::FoldName(host_, name);
      const TreeNode* next = nullptr;
      for (const TreeNode& child : at->children) {
        // An entry's own name wins over a recorded long name and ends the search. The first
        // long-name match is only remembered, as a later child may still bear the name itself.
        if (naming::FoldName(host_, child.name) == wanted) {
          next = &child;
          break;
        }
        if (longNames && child.longName && child.longName->kind == naming::LongNameValue::Kind::kText &&
            naming::FoldName(host_, child.longName->text) == wanted && next == nullptr)
          next = &child;
      }
      if (next == nullptr) return std::nullopt;
      // Built from the name in the archive, not the one asked for, since a long name need not
      // exist on the archive's drive.
      path = naming::JoinName(host_, path, next->name);
      at = next;
    }
    // A directory has no bytes to write out, and an empty list of names would mean the starting
    // node itself.
    if (at->directory || names.empty()) return std::nullopt;
    return ArchivedFile{path, at->info.size, false};
  }

  Host& host_;
  const HostSetup& setup_;
  const compare::StoreModel& model_;
  const compare::ArchiveDirectory& archive_;
};

// Returns the exit code so that callers can print and leave in one statement. The reason is
// converted like the path, because it may hold text from the store.
int Refuse(std::FILE* err, const CodePageText& page, const std::string& path,
           const std::string& why) {
  std::fprintf(err, "vyr-lsarchive: %s: %s\n",
               display::TerminalSafe(display::ShownPath(page, path, "")).c_str(),
               display::TerminalSafe(display::ShownPath(page, why, "")).c_str());
  return 2;
}

}  // namespace

int DumpArchivedFile(Host& host, const HostSetup& setup, const compare::StoreModel& model,
                     const std::string& path, std::FILE* out, std::FILE* err) {
  const CodePageText page(setup.codePage);
  std::string bytes;
  // The argument comes as UTF-8 while the store keeps code-page bytes. A path that cannot be
  // converted is printed as it came, since there are no bytes for Refuse to show.
  if (!page.FromUtf8(path, &bytes)) {
    std::fprintf(err, "vyr-lsarchive: the path '%s' cannot be written in code page %u\n",
                 path.c_str(), setup.codePage);
    return 2;
  }
  const compare::ArchiveDirectory* archive = compare::OriginalArchive(model);
  if (archive == nullptr || !archive->present)
    return Refuse(err, page, bytes, "the store holds no original archive");
  Finder finder(host, setup, model, *archive);
  const std::optional<ArchivedFile> file = finder.Find(bytes);
  if (!file) return Refuse(err, page, bytes, "the original archive holds no copy of such a file");
  // Done before the file is opened, so a key copy that fails its check gives no output at all.
  if (file->keyCopy) {
    const compare::Verification checks = compare::Verify(model);
    for (const compare::Finding& f : checks.problems)
      if (naming::FoldPath(host, f.file) == naming::FoldPath(host, file->path))
        return Refuse(err, page, file->path, "the copy fails its check: " + f.what);
  }
  FileHandle handle = 0;
  std::uint32_t action = 0;
  HostStatus s = host.HostOpen(file->path.c_str(), kOpenIfExists, kAccessReadOnly | kDenyNone,
                               &handle, &action);
  if (s != status::kOk)
    return Refuse(err, page, file->path, "cannot be opened (host status " + std::to_string(s) + ")");
  std::vector<char> buffer(256 * 1024);
  std::uint64_t total = 0;
  bool written = true;
  // A read shorter than the buffer marks the end. A file of 300000 bytes comes as 262144 and then
  // 37856; one of exactly 262144 needs a further read that gives 0.
  for (;;) {
    std::uint32_t got = 0;
    s = host.HostRead(handle, buffer.data(), static_cast<std::uint32_t>(buffer.size()), &got);
    if (s != status::kOk) break;
    if (got != 0 && std::fwrite(buffer.data(), 1, got, out) != got) written = false;
    total += got;
    if (got < buffer.size() || !written) break;
  }
  host.HostClose(handle);
  // Bytes may still wait in the stream's buffer, so a full disk or a closed pipe can show itself
  // only here.
  if (std::fflush(out) != 0) written = false;
  if (!written) return Refuse(err, page, file->path, "its bytes cannot be written out");
  if (s != status::kOk)
    return Refuse(err, page, file->path, "cannot be read (host status " + std::to_string(s) + ")");
  // The size is known only after the bytes have gone out, so here the exit code, not missing
  // output, tells the caller that the copy is not the one recorded.
  if (total != file->size)
    return Refuse(err, page, file->path,
                  "the copy fails its check: it gives " + std::to_string(total) + " bytes of the " +
                      std::to_string(file->size) + " recorded");
  return 0;
}

}  // namespace vyr::inspector
