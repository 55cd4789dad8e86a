#include <cstring>

#include "fsutil/fsutil.h"

namespace vyr {

void AddPathSeparator(char* path, std::uint32_t* appended) {
  std::uint32_t added = 0;
  const std::size_t length = std::strlen(path);
  // An empty path stays empty: it names nothing a separator could be added to.
  if (length > 0 && path[length - 1] != '\\' && path[length - 1] != ':') {
    path[length] = '\\';
    path[length + 1] = '\0';
    added = 1;
  }
  if (appended != nullptr) *appended = added;
}

}  // namespace vyr
