/*
 * Decides whether archived copies are fit to be put back, and gives the reason in words when they
 * are not. The doubt functions first compare recorded facts (presence, kind, attributes) and read
 * the file last, stopping at the first reason found. Reading proves that the expected number of
 * bytes can be had; it does not compare their content with anything.
 */
#include "restore/copy_checks.h"

#include <cstdio>
#include <vector>

#include "display/display_text.h"

namespace vyr::restore {

bool ReadsWhole(Host& host, const std::string& path, std::uint64_t size, std::string* why) {
  FileHandle handle = 0;
  std::uint32_t action = 0;
  HostStatus s =
      host.HostOpen(path.c_str(), kOpenIfExists, kAccessReadOnly | kDenyNone, &handle, &action);
  if (s != status::kOk) {
    *why = "cannot be opened (host status " + std::to_string(s) + ")";
    return false;
  }
  std::vector<char> buffer(64 * 1024);
  std::uint64_t total = 0;
  for (;;) {
    std::uint32_t got = 0;
    s = host.HostRead(handle, buffer.data(), static_cast<std::uint32_t>(buffer.size()), &got);
    if (s != status::kOk) break;
    total += got;
    // A short read marks the end. A file of exactly 65536 bytes fills the buffer once and needs a
    // second read, which gives 0, to end the loop.
    if (got < buffer.size()) break;
  }
  // Reached after a failed read as well, so the handle is closed on both ways out; `s` still holds
  // the read's status for the test below.
  host.HostClose(handle);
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

bool IndexIsWhole(const compare::KeyIndex& keys) {
  return keys.file.present && keys.contents.hasCount &&
         keys.file.size == keys.contents.expectedSize;
}

// The reasons leave out the copy's path, which the planner puts in front; those of ConfigCopyDoubt
// name it themselves.
std::string CopyDoubt(Host& host, const compare::KeyEntry& e) {
  // This must come first, because the checks below dereference e.copy.
  if (!e.copy) return "missing";
  const bool directory = (e.copy->attributes & kAttrDirectory) != 0;
  if (directory != ((e.entry.attributes & kAttrDirectory) != 0))
    return directory ? "a directory, where the index records a file"
                     : "a file, where the index records a directory";
  // The directory bit was compared just above, so it is masked out here; what is left must be
  // exactly the read-only bit.
  const std::uint32_t word = e.copy->attributes & ~kAttrDirectory;
  if (word != kAttrReadOnly) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%02x", e.copy->attributes);
    return "attributes " + display::AttributeLetters(e.copy->attributes) + " (" + hex +
           "), where every copy is read-only alone";
  }
  std::string why;
  // A directory passes on its kind and attributes alone; what lies below it is not read here.
  if (!directory &&
      !ReadsWhole(host, std::string(compare::FieldText(e.entry.archivedPath)), e.copy->size, &why))
    return "read: " + why;
  return "";
}

std::string ConfigCopyDoubt(Host& host, const compare::StoreModel& model,
                            const compare::ArchiveDirectory& archive) {
  const compare::StoreFile& copy = model.configCopy;
  if (!copy.present) return copy.path + " is missing";
  if (!archive.desktop)
    return copy.path + " is not this archive's: the archive holds no desktop copy, which a run " +
           "makes with it";
  if ((copy.info.attributes & kAttrDirectory) != 0) return copy.path + " is not a file";
  std::string why;
  if (!ReadsWhole(host, copy.path, copy.info.size, &why)) return copy.path + " " + why;
  return "";
}

}  // namespace vyr::restore
