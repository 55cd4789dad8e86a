// The archive control file `\VYR\BOOT\ARCHBASE.$$$`: one 512-byte ArchiveControlBlock.
#pragma once

#include <array>
#include <cstdint>

#include "host/host.h"

namespace vyr {

inline constexpr std::size_t kControlBlockSize = 512;

struct ArchiveControlBlock {
  std::uint32_t headNumber = 0;
  std::uint8_t headByte = 0;
  std::uint8_t spareByte = 0;
  char storeLocation[201] = {};
  std::uint32_t settingA = 0;
  float settingB = 10.0f;
  std::uint16_t settingC = 3;
  std::uint32_t settingD = 0;
  std::uint32_t settingE = 0;
};

using ControlBlockBytes = std::array<unsigned char, kControlBlockSize>;
ControlBlockBytes EncodeControlBlock(const ArchiveControlBlock& block);
ArchiveControlBlock DecodeControlBlock(const unsigned char* bytes);

// Creates `<boot>\VYR\BOOT\ARCHBASE.$$$` with the initial values when it is absent. 1 when it
// created the file and wrote all 512 bytes.
std::uint32_t CreateControlBlock(Host& host, const char* bootDrive);

}  // namespace vyr
