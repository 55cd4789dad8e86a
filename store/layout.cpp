/*
 * Builds the paths of the store, boot and archive directories from a boot drive and fixed
 * directory names. One family writes into a caller's buffer and reports whether the path fitted;
 * the other returns a std::string and has no length limit.
 */
#include "store/layout.h"

#include "fsutil/path_builder.h"

namespace vyr::layout {
namespace {

bool Build(char* buffer, std::size_t capacity, const char* bootDrive, const char* directory,
           const char* archive, const char* name) {
  PathBuilder path(buffer, capacity);
  path.Append(bootDrive);
  path.Append(directory);
  for (const char* part : {archive, name}) {
    // Null adds nothing, while an empty string still adds its separator. ReadKeyFileLists passes
    // "" to get a directory ending in a backslash.
    if (part == nullptr) continue;
    path.Append("\\");
    path.Append(part);
  }
  return path.ok();
}

std::string Join(std::string_view bootDrive, std::string_view directory, std::string_view name) {
  std::string path = std::string(bootDrive) + std::string(directory);
  // Here an empty name adds no separator, so the two families differ for "".
  if (!name.empty()) path += "\\" + std::string(name);
  return path;
}

}  // namespace

bool StorePath(char* buffer, const char* bootDrive, const char* name, std::size_t capacity) {
  return Build(buffer, capacity, bootDrive, kStoreDirectory, nullptr, name);
}

bool BootPath(char* buffer, const char* bootDrive, const char* name, std::size_t capacity) {
  return Build(buffer, capacity, bootDrive, kBootDirectory, nullptr, name);
}

bool ArchivePath(char* buffer, const char* bootDrive, const char* archive, const char* name,
                 std::size_t capacity) {
  return Build(buffer, capacity, bootDrive, kStoreDirectory, archive, name);
}

std::string StorePathOf(std::string_view bootDrive, std::string_view name) {
  return Join(bootDrive, kStoreDirectory, name);
}

std::string BootPathOf(std::string_view bootDrive, std::string_view name) {
  return Join(bootDrive, kBootDirectory, name);
}

}  // namespace vyr::layout
