// Times of the store in ISO 8601 with their offset from UTC, for the JSON document.
#pragma once

#include <string>

#include "host/types.h"
#include "inspector/layers.h"

namespace vyr::inspector {

// "YYYY-MM-DDTHH:MM:SS.hh+HH:MM" of a DateAndTime, its offset from its time-zone field
// (minutes west of UTC). Fields are shown as stored, even when out of range.
std::string IsoDateAndTime(const DateAndTime& moment);

// "YYYY-MM-DDTHH:MM:SS+HH:MM" of a packed local date and time (two-second resolution), with
// the offset that the local time zone had at that moment.
std::string IsoPackedDateTime(PackedDate date, PackedTime time);

}  // namespace vyr::inspector
