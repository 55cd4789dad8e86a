// Store files written byte for byte on the Linux side, independently of the store's own
// encoders, so that the inspector is tested against the layouts themselves.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vyr::inspector::testing {

struct RecordFields {
  std::uint32_t id = 0;
  char tag = 'X';
  std::uint16_t year = 2024;
  std::uint8_t month = 3, day = 1, hours = 10, minutes = 20, seconds = 30, hundredths = 40;
  std::string label = "Originally installed Archive";
  std::string directory = "0X";
  std::string desktop = "C:\\DESKTOP";
};
// One 614-byte catalogue record.
std::string RecordBytes(const RecordFields& fields);

// The 512-byte control block with the tool's initial values.
std::string ControlBlockBytes(const std::string& storeLocation);

struct KeyFields {
  std::uint32_t attributes = 0x20;
  std::string source;
  std::string archived;
};
// KEYS.$$$: the count and one 525-byte entry per element.
std::string KeyIndexBytes(const std::vector<KeyFields>& entries);

// A `.LONGNAME` value: FD FF, u16 length, text.
std::string LongNameBytes(const std::string& text);

// Sets the attribute word as the host keeps it (user.DOSATTRIB, read-only mirrored in the
// permission bits) on a Linux path.
void SetAttributeWord(const std::string& path, std::uint32_t word);

// Sets a Linux path's last-write time (seconds since the epoch; even, so that the two-second
// packed form is exact).
void SetMtime(const std::string& path, long seconds);

}  // namespace vyr::inspector::testing
