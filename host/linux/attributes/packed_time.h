// Packed dates and times (local time) to and from Linux times. Moments before 1980 give
// 1 January 1980 00:00:00, moments after 2107 give 31 December 2107 23:59:58.
#pragma once

#include <ctime>

#include "host/types.h"

namespace vyr::linuxhost {

struct PackedMoment {
  PackedDate date = 0;
  PackedTime time = 0;
  bool operator==(const PackedMoment&) const = default;
};

PackedMoment PackTime(std::time_t t);
// The moment that a packed date and time stand for; false when they are not a valid date.
bool UnpackTime(PackedMoment packed, std::time_t* t);

}  // namespace vyr::linuxhost
