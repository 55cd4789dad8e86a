/*
 * Converts between Linux times and a packed local date and time. The date holds years since 1980
 * from bit 9, the month from bit 5 and the day below: 15 March 2024 is (44 << 9) | (3 << 5) | 15 =
 * 22639. Seconds are stored halved, so an odd second comes back one lower.
 */
#include "host/linux/attributes/packed_time.h"

namespace vyr::linuxhost {

PackedMoment PackTime(std::time_t t) {
  struct tm local;
  if (localtime_r(&t, &local) == nullptr || local.tm_year < 80) {
    return {static_cast<PackedDate>((1 << 5) | 1), 0};
  }
  if (local.tm_year > 207) {
    return {static_cast<PackedDate>((127 << 9) | (12 << 5) | 31),
            static_cast<PackedTime>((23 << 11) | (59 << 5) | 29)};
  }
  // A leap second of 60 would be stored as 30, which UnpackTime reads as 60 and refuses.
  const int seconds = local.tm_sec > 59 ? 59 : local.tm_sec;
  return {static_cast<PackedDate>(((local.tm_year - 80) << 9) | ((local.tm_mon + 1) << 5) |
                                  local.tm_mday),
          static_cast<PackedTime>((local.tm_hour << 11) | (local.tm_min << 5) | (seconds / 2))};
}

bool UnpackTime(PackedMoment packed, std::time_t* t) {
  struct tm local = {};
  local.tm_year = (packed.date >> 9) + 80;
  local.tm_mon = ((packed.date >> 5) & 0x0F) - 1;
  local.tm_mday = packed.date & 0x1F;
  local.tm_hour = packed.time >> 11;
  local.tm_min = (packed.time >> 5) & 0x3F;
  local.tm_sec = (packed.time & 0x1F) * 2;
  if (local.tm_mon < 0 || local.tm_mon > 11 || local.tm_mday < 1 || local.tm_hour > 23 ||
      local.tm_min > 59 || local.tm_sec > 59) {
    return false;
  }
  // The packed form has no daylight saving flag; -1 makes mktime work it out.
  local.tm_isdst = -1;
  const std::time_t result = mktime(&local);
  if (result == static_cast<std::time_t>(-1)) return false;
  *t = result;
  return true;
}

}  // namespace vyr::linuxhost
