// The one interface between the tool and the system it runs on: the VYR kernel's file services
// (Host*), the desktop shell library (Shell*) and the window system (Ui*).
//
// Every subsystem takes a Host& and calls these operations by name; none of them knows how a
// drive is kept. LinuxHost (host/linux/) keeps drives in Linux directories; ForwardingHost
// (host/forwarding_host.h) passes every call on, and the tracing and fault-injecting hosts are
// built on it.
//
// Conventions of every operation:
// - Paths and names are zero-terminated bytes in the host code page, at most 259 characters,
//   `\` or `/` separating names. A path without a drive is on the current drive; one without a
//   leading separator is relative to that drive's current directory. Letter case of ASCII
//   letters does not count when names are matched.
// - The result is a HostStatus, 0 for success (types.h, docs/statuses.md). On failure no output
//   parameter is written unless the operation says otherwise.
// - Handles are small integers that stay valid until closed; a closed or unknown handle gives
//   status 6.
#pragma once

#include <cstdint>

#include "host/types.h"

namespace vyr {

class Host {
 public:
  virtual ~Host() = default;

  // ---- Files --------------------------------------------------------------------------------

  // Opens or creates the file `path`. `actions` combines kOpenIfExists or kReplaceIfExists
  // (what to do when the file exists) with kCreateIfNew (create it when absent); kCreateIfNew
  // alone fails with 5 on an existing file, and no create bit fails with 2 on a missing one. A
  // new or replaced file is empty, has the archived attribute alone and no extended
  // attributes. `mode` is one access value plus one sharing value; an open that the sharing mode
  // of another open of the same file in this process forbids gives 32. Opening a read-only file
  // for writing, or replacing it, gives 5. On success *handle is the open file and *actionTaken
  // is kActionExisted, kActionCreated or kActionReplaced.
  virtual HostStatus HostOpen(const char* path, std::uint32_t actions, std::uint32_t mode,
                              FileHandle* handle, std::uint32_t* actionTaken) = 0;

  // Reads up to `length` bytes at the file position into `buffer`. *bytesRead is the count read;
  // at the end of the file the status is 0 and the count short (0 when nothing is left).
  virtual HostStatus HostRead(FileHandle handle, void* buffer, std::uint32_t length,
                              std::uint32_t* bytesRead) = 0;

  // Writes `length` bytes at the file position. *bytesWritten is the count written; a count
  // short of `length` means the disk is full (status 112 or 0 with the short count).
  virtual HostStatus HostWrite(FileHandle handle, const void* buffer, std::uint32_t length,
                               std::uint32_t* bytesWritten) = 0;

  // Closes the file. A file written through this handle is on stable storage, with its
  // directory entry and everything written before it, when this returns.
  virtual HostStatus HostClose(FileHandle handle) = 0;

  // ---- Directory searches ---------------------------------------------------------------------

  // Starts a search for `pattern` (wildcards `*` and `?` in the last name; `*.*` matches every
  // name) and returns its first entry. The directory is taken as it stands now and returned in
  // the host's sort order. Entries with the hidden, system or directory bit are returned only
  // when `mask` has that bit; kMustHaveDirectory returns directories only. A wildcard pattern
  // with the directory bit returns `.` and `..` first, except in a drive's root. No match gives
  // 2 (or 18) and no handle to close; a missing directory gives 3.
  virtual HostStatus HostFindFirst(const char* pattern, std::uint32_t mask, SearchHandle* handle,
                                   FindEntry* entry) = 0;
  // Returns the next entry of the search, or 18 when none is left.
  virtual HostStatus HostFindNext(SearchHandle handle, FindEntry* entry) = 0;
  virtual HostStatus HostFindClose(SearchHandle handle) = 0;

  // ---- Path information ---------------------------------------------------------------------

  // Gives the dates, times, sizes and attribute word of a file or directory.
  virtual HostStatus HostQueryPathInfo(const char* path, FileStatus* status) = 0;
  // Sets the attribute word (the directory bit is ignored) and the three dates and times. A
  // date or time equal to the entry's own packed value leaves that time untouched; 0 leaves it
  // too. Sizes are ignored.
  virtual HostStatus HostSetPathInfo(const char* path, const FileStatus& status) = 0;

  // ---- Extended attributes (layouts in host/ea_list.h) ----------------------------------------

  // Fills `list` (capacity bytes) with the entry's attributes: all of them when `nameList` is
  // null, else the one it names (given back with an empty value when the entry lacks it). When
  // they do not fit, gives 111 and sets *needed to the size that would. A drive that keeps none
  // gives 282. `needed` may be null.
  virtual HostStatus HostQueryEas(const char* path, const void* nameList, void* list,
                                  std::uint32_t capacity, std::uint32_t* needed) = 0;
  // Sets every attribute of `list` on the entry; an empty value removes that attribute. A list
  // filled by HostQueryEas is accepted unchanged. `writeThrough` asks for the change on stable
  // storage; a host may leave it to its next sync (the Linux host syncs at the next HostMove or
  // close of a written file, or a HostDelete of another file).
  virtual HostStatus HostSetEas(const char* path, const void* list, bool writeThrough) = 0;

  // ---- Copies, moves, deletion, directories -------------------------------------------------

  // Copies the file or the whole directory tree `source` to the full path `target`: data,
  // attribute word, extended attributes, permission bits and last-write time. kCopyReplace
  // replaces existing files, whatever their attributes; kCopyFailIfEasLost fails (282) when the
  // target cannot keep the source's extended attributes. A directory onto an existing one
  // merges; a tree copy stops at the first entry that fails, with its status; a target inside
  // its own source gives 5 before anything is copied. A name a `shortnames` target cannot hold
  // gives 206. kCopyWholeOrOld, for a file: the copy is made under a name no drive shows, put on
  // stable storage and only then renamed onto the target, so that at any instant the target's
  // name holds its earlier file (or nothing, when there was none) or the whole copy. For a
  // tree the same holds of its name: it is copied whole under a name no drive shows and then
  // renamed there; its target must not exist (5).
  virtual HostStatus HostCopy(const char* source, const char* target, std::uint32_t options) = 0;
  // Copies each file of `requests` (`count` of them) to its target whole or not at all, as
  // HostCopy does with kCopyWholeOrOld: each copy is made under a name no drive shows beside
  // its target, takes the request's attribute word and attribute changes there, and is renamed
  // onto the target only when every copy of the call is on stable storage, so that at any
  // instant each target's name holds its earlier file (or nothing) or its whole copy, with
  // the word and attributes asked for. `options`: kCopyReplace (else an existing target gives
  // 5) and kCopyFailIfEasLost. The copies may be made by several threads at once. Each request
  // gets its own status; a failing one changes nothing of its target and stops none of the
  // others. Gives 0 when every copy was made, else the status of the first that failed.
  virtual HostStatus HostCopyFiles(FileCopyRequest* requests, std::uint32_t count,
                                   std::uint32_t options) = 0;
  // Compares the bytes of each pair of files of `requests` (`count` of them), as opening each
  // with HostOpen (kOpenIfExists, read-only, deny none) and reading both to where they first
  // differ would, on several threads at once (as many as copy files). Each request gets its
  // own outcome; gives 0 when every pair was compared, else the status of the first that
  // failed. Changes nothing.
  virtual HostStatus HostCompareFiles(FileCompareRequest* requests, std::uint32_t count) = 0;
  // The number of copy threads that may fill the files handed out by HostCopyLater; 1 when
  // the host fills them all on the caller's thread, where the caller may as well use
  // HostCopy. Changes nothing and is not traced.
  virtual std::uint32_t HostQueryCopyThreads() = 0;
  // Copies the file `source` to the full path `target` as HostCopy does with `options`, then
  // sets the attributes of `eas` (a list as HostSetEas takes; null for none) on the copy over
  // those of its source; a target that keeps none takes none of them. The copy may be filled
  // later, on a copy thread: the name is taken now, and what HostCopy would refuse at once
  // (the name, the source, a directory at the target) is refused now. From then on every call
  // sees the target as the whole copy; HostCopyWait tells how the filling ended, and a file
  // whose filling failed is gone then, as a failed HostCopy leaves none.
  virtual HostStatus HostCopyLater(const char* source, const char* target, std::uint32_t options,
                                   const void* eas) = 0;
  // Waits until every file handed out by HostCopyLater is whole and on stable storage. Gives
  // the status of the first whose filling failed, in the order they were handed out, or 0.
  // `statuses` (null, or `count` of them) receives the status of each file handed out since
  // the last wait, in that order.
  virtual HostStatus HostCopyWait(HostStatus* statuses, std::uint32_t count) = 0;
  // From now on, until it is called again (null and null to stop), a file that HostCopy,
  // HostCopyLater or HostCopyFiles makes at a path below `newTree` is made a hard link of the file
  // at the same path relative to `earlierTree` instead of a copy, when that file is an unchanged
  // copy of the source: it stands under the very name the copy takes (the final one, as the copy
  // engine chose it) in directories of the same names; it is a regular file with one link, owned
  // by this process's user, on the file system of the new target; it has the size, the
  // last-write time (to the nanosecond), the permission bits and exactly the extended attributes
  // (the attribute word and `.LONGNAME` among them) that the copy would be given, the source's
  // with the call's word and attribute changes applied; and the source's last change of any kind
  // (its Linux change time) is strictly older than the earlier file's. What the check cannot vouch
  // for (a read error, an attribute of another kind than the user attributes, a source whose
  // change times are kept by another file system than the earlier file's and not by a local disk
  // file system, a FIFO) is copied as without this call. A link keeps every promise of the copy
  // that it stands for: under kCopyWholeOrOld and in HostCopyFiles it is made under the working
  // name and renamed as the copy would be, and it is on stable storage when the copy would be.
  // Directories are always made anew. Neither tree is looked at until a copy is made below
  // `newTree`, so neither need exist yet. 87 when one path is null; 2, 15, 123 or 206 for a path
  // whose text cannot name a directory (as HostCopy gives); a refused call leaves linking off.
  // Changes nothing on any disk.
  virtual HostStatus HostSetLinkBase(const char* newTree, const char* earlierTree) = 0;
  // Renames `from` to `to` (any drive-relative path on the same drive); `to` must not exist (5).
  // Everything written before is on stable storage before the name changes, and the rename
  // when this returns.
  virtual HostStatus HostMove(const char* from, const char* to) = 0;
  // Swaps the entries `first` and `second` (files or directories, on the same drive) in one step
  // that no crash or power cut can split: afterwards each name holds what the other held, and
  // at no instant does either name hold nothing. Both must exist (2, or 3 for a missing
  // directory on the way); a drive's root, or a directory swapped with an entry below it, gives
  // 5; two drives give 17. Everything written before is on stable storage before the names
  // change, and the swap when this returns.
  virtual HostStatus HostExchange(const char* first, const char* second) = 0;
  // Deletes one file; a read-only file gives 5. Everything written before (but for attribute
  // changes of this file) is on stable storage before the name goes; the removal itself is
  // before the next operation that writes data or creates an entry, moves or closes a written
  // file, and before the host ends, so that a run of deletes needs no sync each.
  virtual HostStatus HostDelete(const char* path) = 0;
  // Removes one empty directory. 5 when it still holds entries (those the host cannot show
  // count: it then stays whatever a search of it gives), is read-only, is a drive's root or is
  // a file; 2 when it is missing. Durable as HostDelete is.
  virtual HostStatus HostDeleteDir(const char* path) = 0;
  // Removes the directory `path` with everything below it in one step, read-only entries
  // included, where the host can: 5, with nothing changed, where it cannot (an entry below is
  // one that no search shows, or the tree cannot be moved out of sight in one step), and the
  // caller then removes entry by entry. What the tree held may be freed after the call returns,
  // never reused for a copy. 5 also for a file or a drive's root, 2 or 3 when
  // it is missing, 19 on a write-protected drive. Durable as HostDelete is.
  virtual HostStatus HostDeleteTree(const char* path) = 0;
  // Creates one directory; an existing name gives 5.
  virtual HostStatus HostCreateDir(const char* path) = 0;

  // ---- Current drive and directories --------------------------------------------------------

  // The current drive's number, 1 for A.
  virtual HostStatus HostQueryCurrentDisk(std::uint32_t* drive) = 0;
  // The current directory of drive `drive` (0: the current drive), without drive and without a
  // leading `\` (empty at the root). *length is the buffer's capacity on entry; 111 with
  // *length set to the size needed when it does not fit.
  virtual HostStatus HostQueryCurrentDir(std::uint32_t drive, char* buffer,
                                         std::uint32_t* length) = 0;
  // Makes `path` the current directory of the drive it names (else of the current drive); the
  // current drive stays. A missing directory gives 3.
  virtual HostStatus HostSetCurrentDir(const char* path) = 0;

  // ---- System information -------------------------------------------------------------------

  // The boot drive's number, 1 for A.
  virtual HostStatus HostQueryBootDrive(std::uint32_t* drive) = 0;
  // Local date and time.
  virtual HostStatus HostQueryDateTime(DateAndTime* now) = 0;
  // The value of environment variable `name` (exact name), as text in the code page, valid for
  // the life of the host; 203 when it is not set.
  virtual HostStatus HostScanEnv(const char* name, const char** value) = 0;

  // ---- Resource modules ---------------------------------------------------------------------

  // Loads resource module `name`. On failure the name of what could not be loaded is written,
  // zero-terminated and cut to fit, into `failureName` (failureNameSize bytes).
  virtual HostStatus HostLoadModule(char* failureName, std::uint32_t failureNameSize,
                                    const char* name, ModuleHandle* module) = 0;
  virtual HostStatus HostFreeModule(ModuleHandle module) = 0;

  // ---- Shell library ------------------------------------------------------------------------

  // A block of at least `size` bytes, or null when memory is short. `flags` is always 0. The
  // block's content is unspecified: callers fill what they read.
  virtual void* ShellAlloc(std::uint32_t size, std::uint32_t flags) = 0;
  // Gives back a block from ShellAlloc; null is ignored.
  virtual void ShellFree(void* block) = 0;
  // The position of the character after the one at `text`; a double-byte character of the code
  // page counts as one. Never steps past a terminator: at one it gives `text` itself, and a
  // lead byte right before one counts as a character of its own.
  virtual const char* ShellNextChar(const char* text) = 0;
  char* ShellNextChar(char* text) {
    return const_cast<char*>(ShellNextChar(static_cast<const char*>(text)));
  }
  // Writes the full path of the active desktop directory into `buffer` and gives nonzero; gives
  // 0, buffer unspecified, when there is none or it does not fit `capacity`.
  virtual std::uint32_t ShellQueryDesktopPath(char* buffer, std::uint32_t capacity) = 0;
  // Writes the date and the time in the national format as zero-terminated text at `place`;
  // gives the number of characters written. At most kMaxDateTimeText characters are written.
  virtual std::int32_t ShellFormatDateTime(PackedDate date, PackedTime time, char* place) = 0;
  static constexpr std::uint32_t kMaxDateTimeText = 64;

  // ---- Window system ------------------------------------------------------------------------

  // Starts the window system; gives its anchor, 0 when it cannot start.
  virtual UiAnchor UiInitialize(std::uint32_t options) = 0;
  // Copies string `id` of `module` into `buffer`, cut at a character boundary to fit `capacity`
  // bytes with its terminator. Gives its length in characters; 0 or less when there is none.
  virtual std::int32_t UiLoadString(UiAnchor anchor, ModuleHandle module, std::uint32_t id,
                                    std::int32_t capacity, char* buffer) = 0;
  // Releases the anchor; true on success.
  virtual bool UiTerminate(UiAnchor anchor) = 0;

  // ---- Diagnostics -------------------------------------------------------------------------

  // Hands the trace one line of text in the code page about something the tool passed over
  // without a failing operation (a file left out of a copy, and why). It changes nothing; a
  // host that keeps no trace drops it.
  virtual void HostTraceNote(const char* text) { static_cast<void>(text); }

  // ---- Text and number operations (code-page bytes; pure, so not virtual) --------------------

  // First occurrence of `c` in `text`, or null.
  static const char* ShellFindChar(const char* text, char c);
  static char* ShellFindChar(char* text, char c);
  // Last occurrence of `c` in `text`, or null.
  static const char* ShellFindLastChar(const char* text, char c);
  static char* ShellFindLastChar(char* text, char c);
  // Copies at most `n` bytes of `source`; adds a terminator only when `source` ends first.
  static void ShellCopyCounted(char* destination, const char* source, std::uint32_t n);
  // Appends at most `n` bytes of `source` to `destination` and terminates it.
  static void ShellAppendCounted(char* destination, const char* source, std::uint32_t n);
  // Compares whole texts, ASCII letter case ignored: 0 when equal, <0 or >0 as for strcmp.
  static std::int16_t ShellCompareNoCase(const char* a, const char* b);
  // Compares at most `n` leading bytes exactly: 0 when equal.
  static std::int16_t ShellCompareCounted(const char* a, const char* b, std::uint32_t n);
  // Writes the decimal digits of `value`, without leading zeros, zero-terminated (at most 11
  // bytes).
  static void ShellUnsignedToText(std::uint32_t value, char* buffer);
};

// HostScanEnv's status for a variable that is not set.
inline constexpr HostStatus kEnvVarNotFound = 203;

}  // namespace vyr
