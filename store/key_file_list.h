// Key-file lists: the `*.KEY` text files of the archive store that name the key files every
// archive takes a copy of.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/host.h"

namespace vyr {

inline constexpr std::uint16_t kMaxKeyFiles = 100;

// Up to 100 key paths. Slots 0..count-1 own a zero-terminated path of at most 259 characters,
// taken from ShellAlloc; ReleaseKeyFileList gives them back.
struct KeyFileList {
  std::uint16_t count = 0;
  char* entries[kMaxKeyFiles] = {};
};

// Fills `list` from every `*.KEY` file of `<boot>\VYR\ARCHIVES\`. Always returns 1.
std::uint32_t ReadKeyFileLists(Host& host, const char* bootDrive, KeyFileList* list);
// Cuts one list's text into CR LF lines and hands each to ParseKeyFileLine.
void ParseKeyFileBuffer(Host& host, const char* text, std::uint32_t length, KeyFileList* list);
// Adds at most one entry for a zero-terminated line.
void ParseKeyFileLine(Host& host, const char* line, KeyFileList* list);
// Write the user or system profile path (USER_INI / SYSTEM_INI as it stands, empty included,
// else the default) into a buffer of 260 bytes. A value over 259 characters is written empty,
// and a profile line then adds no entry.
void ResolveUserProfilePath(Host& host, char* buffer);
void ResolveSystemProfilePath(Host& host, char* buffer);
// Gives every entry back to ShellFree and empties the list.
void ReleaseKeyFileList(Host& host, KeyFileList* list);

}  // namespace vyr
