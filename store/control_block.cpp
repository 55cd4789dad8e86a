/*
 * Converts the archive control block between its struct and a 512-byte file image, and creates the
 * control file on a boot drive. Encoding and decoding share one table of offsets, so a layout
 * change made there reaches both directions. Creation builds the target and temporary paths,
 * encodes a default block and passes the whole image to CreateFileWhole.
 */
#include "store/control_block.h"

#include <bit>

#include "fsutil/path_builder.h"
#include "fsutil/shell_block.h"
#include "host/le_bytes.h"
#include "store/layout.h"
#include "store/new_file.h"

namespace vyr {
namespace {

constexpr std::size_t kHeadNumber = 0;
constexpr std::size_t kHeadByte = 4;
constexpr std::size_t kSpareByte = 5;
constexpr std::size_t kStoreLocation = 6;
constexpr std::size_t kStoreLocationSize = 201;
constexpr std::size_t kSettingA = 207;
constexpr std::size_t kSettingB = 211;
constexpr std::size_t kSettingC = 215;
constexpr std::size_t kSettingD = 217;
constexpr std::size_t kSettingE = 221;
constexpr std::size_t kReserved = 225;
// The fields are packed without padding: 6 + 201 = 207, an odd offset, so the numbers go through
// the le helpers byte by byte instead of a struct copy.
static_assert(kSettingA == kStoreLocation + kStoreLocationSize);
static_assert(kReserved + 287 == kControlBlockSize);
static_assert(sizeof(float) == 4);

}  // namespace

ControlBlockBytes EncodeControlBlock(const ArchiveControlBlock& block) {
  // Zero filling covers the reserved bytes 225 to 511, which no field below writes.
  ControlBlockBytes bytes{};
  le::Put32(bytes.data() + kHeadNumber, block.headNumber);
  bytes[kHeadByte] = block.headByte;
  bytes[kSpareByte] = block.spareByte;
  le::PutText(bytes.data() + kStoreLocation, kStoreLocationSize, block.storeLocation,
              sizeof block.storeLocation);
  le::Put32(bytes.data() + kSettingA, block.settingA);
  // The float travels as its bit pattern, not as a converted integer: 10.0 becomes 0x41200000,
  // stored as 00 00 20 41.
  le::Put32(bytes.data() + kSettingB, std::bit_cast<std::uint32_t>(block.settingB));
  le::Put16(bytes.data() + kSettingC, block.settingC);
  le::Put32(bytes.data() + kSettingD, block.settingD);
  le::Put32(bytes.data() + kSettingE, block.settingE);
  return bytes;
}

// Reads up to offset 224 without a length check, so the caller must supply that many bytes.
// Reserved bytes are not kept: decoding and encoding again turns them to zero.
ArchiveControlBlock DecodeControlBlock(const unsigned char* bytes) {
  ArchiveControlBlock block;
  block.headNumber = le::Get32(bytes + kHeadNumber);
  block.headByte = bytes[kHeadByte];
  block.spareByte = bytes[kSpareByte];
  le::GetText(block.storeLocation, sizeof block.storeLocation, bytes + kStoreLocation,
              kStoreLocationSize);
  block.settingA = le::Get32(bytes + kSettingA);
  block.settingB = std::bit_cast<float>(le::Get32(bytes + kSettingB));
  block.settingC = le::Get16(bytes + kSettingC);
  block.settingD = le::Get32(bytes + kSettingD);
  block.settingE = le::Get32(bytes + kSettingE);
  return block;
}

std::uint32_t CreateControlBlock(Host& host, const char* bootDrive) {
  ShellBlock paths(host, 2 * kPathBufferSize);
  if (!paths) return 0;
  char* path = paths.chars();
  char* temporary = paths.chars() + kPathBufferSize;
  if (!layout::BootPath(path, bootDrive, layout::kControlFile) ||
      !layout::BootPath(temporary, bootDrive, layout::kControlFileTemporary)) {
    return 0;
  }

  // The initial values: the store's location, settingB 10.0, settingC 3, every other byte 0.
  ArchiveControlBlock block;
  // The limit here is the 201-byte field, not a full path buffer, and a location that does not fit
  // ends the creation before any file is made. The null name leaves off the trailing separator.
  if (!layout::StorePath(block.storeLocation, bootDrive, nullptr, sizeof block.storeLocation))
    return 0;
  const ControlBlockBytes bytes = EncodeControlBlock(block);
  return CreateFileWhole(host, path, temporary, bytes.data(),
                         static_cast<std::uint32_t>(bytes.size()));
}

}  // namespace vyr
