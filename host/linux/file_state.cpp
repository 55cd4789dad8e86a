#include "host/linux/file_state.h"

#include <fcntl.h>
#include <sys/stat.h>

#include "host/linux/codepage.h"

namespace vyr::linuxhost {

FileState::FileState(const HostConfig& config)
    : page(config.codePage != nullptr ? *config.codePage : CodePageFor(850)),
      codec(page),
      currentDrive(config.currentDrive) {
  for (std::size_t i = 0; i < drives.size(); ++i) {
    const DriveConfig& c = config.drives[i];
    Drive& d = drives[i];
    if (!c.mapped) continue;
    auto root = std::make_shared<OpenDir>();
    root->fd.Reset(open(c.root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct stat st;
    // Gone since the configuration was read: not mapped.
    if (!root->fd.valid() || fstat(root->fd.get(), &st) != 0) continue;
    root->chain.push_back({st.st_dev, st.st_ino});
    d.root = std::move(root);
    d.mapped = true;
    d.shortNames = c.shortNames;
    d.noEas = c.noEas;
    d.readOnly = c.readOnly;
    d.cache = std::make_unique<DirCache>(codec, c.shortNames);
  }
}

FileState::~FileState() = default;

Drive* FileState::DriveNumbered(unsigned number) {
  if (number < 1 || number > drives.size()) return nullptr;
  Drive& d = drives[number - 1];
  return d.mapped ? &d : nullptr;
}

}  // namespace vyr::linuxhost
