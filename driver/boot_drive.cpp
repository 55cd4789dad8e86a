#include "driver/run.h"

namespace vyr {

void QueryBootDriveString(Host& host, char* bootDrive) {
  std::uint32_t drive = 0;
  // Numbers count from 1 for A; C when the host cannot tell.
  if (host.HostQueryBootDrive(&drive) != status::kOk) drive = 3;
  bootDrive[0] = static_cast<char>(64 + drive);
  bootDrive[1] = ':';
  bootDrive[2] = '\0';
}

}  // namespace vyr
