// Values and records shared by the host services and their callers.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vyr {

// Result of a host operation: 0 for success, otherwise one of the values below or another one
// listed in docs/statuses.md.
using HostStatus = std::uint32_t;

namespace status {
inline constexpr HostStatus kOk = 0;
inline constexpr HostStatus kFileNotFound = 2;       // the last name of the path does not exist
inline constexpr HostStatus kPathNotFound = 3;       // a directory on the way is missing or a file
inline constexpr HostStatus kAccessDenied = 5;       // see docs/statuses.md for every cause
inline constexpr HostStatus kInvalidHandle = 6;      // a handle that is not open
inline constexpr HostStatus kNotEnoughMemory = 8;    // the host itself ran out of memory
inline constexpr HostStatus kInvalidDrive = 15;      // the drive is not mapped
inline constexpr HostStatus kNoMoreFiles = 18;       // a search has no further entry
inline constexpr HostStatus kWriteProtect = 19;      // the drive is write-protected (`ro`)
inline constexpr HostStatus kSharingViolation = 32;  // forbidden by another open's sharing mode
inline constexpr HostStatus kInvalidParameter = 87;  // an argument outside its documented range
inline constexpr HostStatus kBufferOverflow = 111;   // the caller's buffer is too small
inline constexpr HostStatus kDiskFull = 112;         // no room for data or an attribute
inline constexpr HostStatus kInvalidName = 123;      // a name a long-name drive cannot hold
inline constexpr HostStatus kResourceNotFound = 1813;  // a module has no string of that number
inline constexpr HostStatus kNameTooLong = 206;        // not 8.3 on `shortnames`, or over a limit
inline constexpr HostStatus kInvalidEaName = 254;      // an attribute name the host refuses
inline constexpr HostStatus kEasNotSupported = 282;    // the drive keeps no extended attributes
inline constexpr HostStatus kIoError = 1117;           // any other failure of the Linux call
}  // namespace status

// A path holds at most 259 characters; buffers for one take 260 bytes.
inline constexpr std::size_t kMaxPathChars = 259;
inline constexpr std::size_t kPathBufferSize = 260;
// A single name holds at most 255 bytes.
inline constexpr std::size_t kMaxNameBytes = 255;

// Attribute word bits.
inline constexpr std::uint32_t kAttrReadOnly = 0x01;
inline constexpr std::uint32_t kAttrHidden = 0x02;
inline constexpr std::uint32_t kAttrSystem = 0x04;
inline constexpr std::uint32_t kAttrDirectory = 0x10;
inline constexpr std::uint32_t kAttrArchived = 0x20;
inline constexpr std::uint32_t kAttrProtection = kAttrReadOnly | kAttrHidden | kAttrSystem;
// Search-mask bit: return directories only.
inline constexpr std::uint32_t kMustHaveDirectory = 0x1000;

// HostOpen actions (combine one "exists" choice with an optional create).
inline constexpr std::uint32_t kOpenIfExists = 0x01;
inline constexpr std::uint32_t kReplaceIfExists = 0x02;
inline constexpr std::uint32_t kCreateIfNew = 0x10;
// HostOpen mode: access (low bits) plus sharing.
inline constexpr std::uint32_t kAccessReadOnly = 0x00;
inline constexpr std::uint32_t kAccessWriteOnly = 0x01;
inline constexpr std::uint32_t kAccessReadWrite = 0x02;
inline constexpr std::uint32_t kDenyReadWrite = 0x10;
inline constexpr std::uint32_t kDenyWrite = 0x20;
inline constexpr std::uint32_t kDenyRead = 0x30;
inline constexpr std::uint32_t kDenyNone = 0x40;
// HostOpen action taken.
inline constexpr std::uint32_t kActionExisted = 1;
inline constexpr std::uint32_t kActionCreated = 2;
inline constexpr std::uint32_t kActionReplaced = 3;

// HostCopy options.
inline constexpr std::uint32_t kCopyReplace = 0x01;
inline constexpr std::uint32_t kCopyFailIfEasLost = 0x04;
// A file appears whole under the target's name or not at all (the host's own option).
inline constexpr std::uint32_t kCopyWholeOrOld = 0x10;

// One pair of files of HostCompareFiles and (written by the host) what it found: the same
// bytes, or the first byte at which they differ (the end of the shorter when one holds all of
// the other's), or the status of the open or read that failed and of which file.
struct FileCompareRequest {
  const char* first = nullptr;
  const char* second = nullptr;
  // The bytes the caller expects each file to hold, 0 when it does not know: the host shares
  // out among its threads only what is worth starting them for.
  std::uint64_t expectedSize = 0;
  HostStatus status = 0;
  bool failedOnSecond = false;  // a failing status: of the second file (else the first)
  bool failedReading = false;   // a failing status: of a read (else of the open)
  bool same = false;
  std::uint64_t differsAt = 0;  // not the same: the first byte that differs
};

// One file of HostCopyFiles: its source, the full path of its copy, what the copy takes other
// than its source's attributes, and (written by the host) the status of this one copy.
inline constexpr std::uint32_t kSourceAttributes = 0xFFFFFFFF;
struct FileCopyRequest {
  const char* source = nullptr;
  const char* target = nullptr;
  // The attribute word the copy takes (its directory bit ignored); kSourceAttributes: the
  // source's word, as HostCopy gives it.
  std::uint32_t attributes = kSourceAttributes;
  // Null, or an attribute list (host/ea_list.h) set on the copy over its source's attributes;
  // an entry with an empty value leaves that attribute out of the copy.
  const void* eaChanges = nullptr;
  HostStatus status = 0;
};

using FileHandle = std::uint32_t;
using SearchHandle = std::uint32_t;
using ModuleHandle = std::uint32_t;
using UiAnchor = std::uint32_t;  // 0 means the window system did not start

// 16-bit date: day in bits 0-4, month in 5-8, years since 1980 in 9-15.
using PackedDate = std::uint16_t;
// 16-bit time: seconds / 2 in bits 0-4, minutes in 5-10, hours in 11-15.
using PackedTime = std::uint16_t;

// Dates, times, sizes and attributes of one entry.
struct FileStatus {
  PackedDate creationDate = 0;
  PackedTime creationTime = 0;
  PackedDate lastAccessDate = 0;
  PackedTime lastAccessTime = 0;
  PackedDate lastWriteDate = 0;
  PackedTime lastWriteTime = 0;
  std::uint32_t size = 0;           // bytes; files over 4 GiB report 0xFFFFFFFF
  std::uint32_t allocatedSize = 0;  // bytes the file system holds for it, same clamp
  std::uint32_t attributes = 0;
};

// One directory-search result: an entry's status and its name in the code page.
struct FindEntry {
  FileStatus status;
  std::uint8_t nameLength = 0;
  char name[256] = {};
};
// Callers take search buffers of this many bytes; a FindEntry fits in one.
inline constexpr std::size_t kFindEntryBufferSize = 286;
static_assert(sizeof(FindEntry) <= kFindEntryBufferSize);

// A moment as the host tells it.
struct DateAndTime {
  std::uint8_t hours = 0;
  std::uint8_t minutes = 0;
  std::uint8_t seconds = 0;
  std::uint8_t hundredths = 0;
  std::uint8_t day = 0;
  std::uint8_t month = 0;
  std::uint16_t year = 0;
  std::int16_t timeZone = 0;  // minutes west of UTC
  std::uint8_t weekday = 0;   // 0 is Sunday
};
// Bytes a DateAndTime takes inside on-disk records.
inline constexpr std::size_t kDateAndTimeBytes = 11;

}  // namespace vyr
