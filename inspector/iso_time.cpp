/*
 * Turns the store's two kinds of time into ISO 8601 text. Each public function prints the stored
 * fields itself and then appends the result of Offset, which takes minutes east of UTC. One kind
 * carries its own zone; for the other the C library works out the offset from the process's local
 * time zone.
 */
#include "inspector/iso_time.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "inspector/layers.h"

namespace vyr::inspector {
namespace {

// "+HH:MM" or "-HH:MM" of an offset east of UTC in minutes.
std::string Offset(long minutesEast) {
  const char sign = minutesEast < 0 ? '-' : '+';
  const long magnitude = std::labs(minutesEast);
  char text[16];
  std::snprintf(text, sizeof text, "%c%02ld:%02ld", sign, magnitude / 60 % 100, magnitude % 60);
  return text;
}

}  // namespace

std::string IsoDateAndTime(const DateAndTime& moment) {
  char text[64];
  std::snprintf(text, sizeof text, "%04u-%02u-%02uT%02u:%02u:%02u.%02u", unsigned{moment.year},
                unsigned{moment.month}, unsigned{moment.day}, unsigned{moment.hours},
                unsigned{moment.minutes}, unsigned{moment.seconds}, unsigned{moment.hundredths});
  // The field counts minutes west, so the sign flips: 300 becomes -300 and prints "-05:00".
  // Widening to long comes before the negation.
  return text + Offset(-long{moment.timeZone});
}

// Date 0x5A21 splits into year 45, month 1, day 1, and time 0x6000 into hour 12, giving
// "2025-01-01T12:00:00".
std::string IsoPackedDateTime(PackedDate date, PackedTime time) {
  std::tm local = {};
  local.tm_year = 80 + (date >> 9);
  local.tm_mon = static_cast<int>((date >> 5) & 0x0Fu) - 1;
  local.tm_mday = static_cast<int>(date & 0x1Fu);
  local.tm_hour = time >> 11;
  local.tm_min = static_cast<int>((time >> 5) & 0x3Fu);
  local.tm_sec = static_cast<int>((time & 0x1Fu) * 2u);
  // -1 makes mktime decide whether summer time applied; 0 would declare standard time and could
  // shift the offset by an hour.
  local.tm_isdst = -1;
  // The text comes from the packed fields, not from the normalised tm, so a month of 0 still shows
  // as "00".
  char text[64];
  std::snprintf(text, sizeof text, "%04u-%02u-%02uT%02u:%02u:%02u", 1980u + (date >> 9),
                (date >> 5) & 0x0Fu, date & 0x1Fu, time >> 11, (time >> 5) & 0x3Fu,
                (time & 0x1Fu) * 2u);
  std::tm probe = local;
  const std::time_t at = std::mktime(&probe);
  std::tm resolved = {};
  // Stays 0, printed as "+00:00", when the C library cannot resolve the moment.
  long east = 0;
  if (at != static_cast<std::time_t>(-1) && localtime_r(&at, &resolved) != nullptr)
    east = resolved.tm_gmtoff / 60;
  return text + Offset(east);
}

}  // namespace vyr::inspector
