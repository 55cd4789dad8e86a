// Path, attribute, deletion, tree-removal and directory-creation helpers shared by every
// subsystem, written over the host interface alone. Paths are zero-terminated,
// drive-qualified, at most 259 characters; callers keep every path they pass within that
// limit. Truth values: 1 yes, 0 no.
#pragma once

#include <cstdint>

#include "host/host.h"

namespace vyr {

// Appends `\` to `path` (a buffer with room for one more character) unless its last character
// is `\` or `:`. Characters are those of the host's code page: a double-byte character whose
// second byte is 0x5C is a character of its own, not a `\`. When `appended` is given it is set
// to 1 when a separator was appended, else 0. An empty path is left empty.
void AddPathSeparator(Host& host, char* path, std::uint32_t* appended = nullptr);
// True when AddPathSeparator would append a separator to `path`.
bool NeedsPathSeparator(Host& host, const char* path);

// Writes all `length` bytes through `handle` with one HostWrite: true only when the host took
// every byte (a short count, a full disk included, is a failure).
bool WriteAll(Host& host, FileHandle handle, const void* bytes, std::uint32_t length);

// Deletes a file whatever its protection bits. 1 when the file is gone or was never there
// (status 2 or 3), else 0.
std::uint32_t DeleteFileForced(Host& host, const char* path);

// Creates every missing directory of `path` (`X:\...`), walking it from the root with the
// current directory of the current drive and putting that directory back before it returns.
// 1 when the directory exists at the end.
std::uint32_t CreatePath(Host& host, const char* path);

// Adds the read-only bit, keeping every other bit; does not write when already set.
std::uint32_t SetReadOnly(Host& host, const char* path);
// Clears read-only, hidden and system, keeping every other bit; does not write when none set.
std::uint32_t ClearProtection(Host& host, const char* path);
// Sets the attribute word to read-only alone (always writes).
std::uint32_t SetOnlyReadOnly(Host& host, const char* path);
// 1 and *attributes set, or 0 with *attributes untouched.
std::uint32_t QueryAttributes(Host& host, const char* path, std::uint32_t* attributes);

// Deletes every file directly inside `directory` (with or without trailing `\`), whatever its
// attributes; leaves subdirectories and everything below them. Nothing when it is missing.
void EmptyDirectory(Host& host, const char* directory);
// Removes the directory `directory` (without trailing `\`) and everything below it that the
// host shows, whatever the protection bits (a read-only directory loses them just before it is
// removed). A directory that still holds entries the host does not show stays, and so do the
// directories above it. It walks the tree on a stack of its own, its working memory from
// ShellAlloc, so no depth of tree exhausts the C++ stack. A file of that name is deleted as
// DeleteFileForced does. 1 when nothing else stays (also when nothing has the name); 0 when an
// entry could not be removed, a directory could not be searched or memory was short.
std::uint32_t RemoveTree(Host& host, const char* directory);

// 1 when `path` names an existing directory that is neither hidden nor system.
std::uint32_t IsDirectory(Host& host, const char* path);
// 1 when `path` names any file or directory, hidden, system and read-only ones included.
std::uint32_t PathExists(Host& host, const char* path);
// 1 when `path` names a file, hidden, system and read-only ones included; 0 for a directory.
std::uint32_t FileExists(Host& host, const char* path);
// 1 only when the host says that nothing has the path (not found); 0 when something has it or
// the search failed otherwise, so that a caller about to take the name never replaces an entry
// it merely could not see.
std::uint32_t PathIsFree(Host& host, const char* path);

}  // namespace vyr
