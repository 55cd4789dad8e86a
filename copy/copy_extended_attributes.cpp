// Carrying every extended attribute of one entry over to another.
#include "copy/long_names.h"
#include "fsutil/shell_block.h"

namespace vyr {

namespace {
// Holds an empty list and no attribute, so an entry without attributes costs no allocation.
constexpr std::uint32_t kFirstQuerySize = 13;
}  // namespace

HostStatus CopyExtendedAttributes(Host& host, const char* source, const char* target) {
  unsigned char first[kFirstQuerySize];
  std::uint32_t needed = 0;
  const HostStatus status = host.HostQueryEas(source, nullptr, first, kFirstQuerySize, &needed);
  if (status == status::kOk || status == status::kEasNotSupported) return 0;
  if (status != status::kBufferOverflow) return status;

  // Twice the size reported leaves room for attributes added between the two queries.
  const std::uint64_t capacity = std::uint64_t{needed} * 2;
  if (capacity > UINT32_MAX) return kEaListNoMemory;
  ShellBlock list(host, static_cast<std::size_t>(capacity));
  if (!list) return kEaListNoMemory;
  const HostStatus again = host.HostQueryEas(source, nullptr, list.bytes(),
                                             static_cast<std::uint32_t>(capacity), nullptr);
  if (again == status::kEasNotSupported) return 0;
  if (again != status::kOk) return again;
  return host.HostSetEas(target, list.bytes(), false);
}

}  // namespace vyr
