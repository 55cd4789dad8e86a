// A host that passes every operation on to its target and writes one line per operation, with
// its arguments and its outcome. VYR_TRACE switches it on (host/host_factory.h).
//
// Line format: the operation's name, its arguments, " -> ", the status (or result), then what
// the operation gave back, for example
//   HostOpen C:\VYR\VYR.KEY actions=0x10 mode=0x42 -> 0 handle=3 action=2
// Numbers that are bit sets (actions, modes, masks, attributes, options) are hexadecimal, all
// others decimal. Texts (paths, names, values) are shown as UTF-8 when the code page given can
// convert them, with control bytes and bytes that cannot be shown written as \xNN; free text
// (environment values, loaded strings, formatted dates) stands in double quotes.
//
// Every status is shown with its name (host/status_names.h): "-> 19 write-protected". A copy
// that found its file system full tells how much more space it wanted, where the host can say
// (SetSpaceWanted): "-> 112 disk-full (wanted 8192 more bytes)".
//
// ShellNextChar, ShellAlloc and ShellFree are too frequent for a line each: they are counted
// and told in one summary line when the run ends (End) or the tracing host is destroyed.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/forwarding_host.h"

namespace vyr {

// Shows the host's code-page text as UTF-8 in `utf8`; false when the bytes are not valid in the
// code page. The Linux host's code page provides it (host/host_factory.cpp).
using TextToUtf8 = std::function<bool(std::string_view text, std::string* utf8)>;

// How many bytes more than the target's file system has free a copy of `source` onto `target`
// that failed for want of space wants; `targetStays`: the copy leaves the target as it was
// until it is complete (kCopyWholeOrOld, HostCopyFiles), else what stands at the target is what
// the copy got done. None when the host cannot tell. The Linux host provides it
// (host/host_factory.cpp).
using SpaceWanted = std::function<std::optional<std::uint64_t>(
    const char* source, const char* target, bool targetStays)>;

class TracingHost : public ForwardingHost {
 public:
  // Traces calls to `target` into file descriptor `fd`, which is closed at destruction when
  // `closeFd`. `toUtf8` renders texts; when empty, non-ASCII bytes are escaped.
  TracingHost(Host& target, int fd, bool closeFd, TextToUtf8 toUtf8);
  // The same, owning its target.
  TracingHost(std::unique_ptr<Host> target, int fd, bool closeFd, TextToUtf8 toUtf8);
  ~TracingHost() override;
  TracingHost(const TracingHost&) = delete;
  TracingHost& operator=(const TracingHost&) = delete;

  // Writes one line of free text (a configuration note) with a line end; control bytes in it
  // are written as \xNN.
  void Note(std::string_view line);
  // Asked when a copy ends with status 112, for the figure its line gives.
  void SetSpaceWanted(SpaceWanted spaceWanted) { spaceWanted_ = std::move(spaceWanted); }

  // Ends the trace of a run: the summary line, then a last line with the exit code and, when
  // it is not 0, the line of the last operation that failed, "exit 1: HostCreateDir
  // C:\VYR\ARCHIVES -> 19 write-protected" (or "exit 1: no host operation failed"). A search
  // that ends finding nothing (more) and a query answered with the size it needs are no
  // failures; a null ShellAlloc and a zero UiInitialize are. Nothing is written after it.
  void End(int exitCode);

  using Host::ShellNextChar;
  HostStatus HostOpen(const char* path, std::uint32_t actions, std::uint32_t mode,
                      FileHandle* handle, std::uint32_t* actionTaken) override;
  HostStatus HostRead(FileHandle handle, void* buffer, std::uint32_t length,
                      std::uint32_t* bytesRead) override;
  HostStatus HostWrite(FileHandle handle, const void* buffer, std::uint32_t length,
                       std::uint32_t* bytesWritten) override;
  HostStatus HostClose(FileHandle handle) override;
  HostStatus HostFindFirst(const char* pattern, std::uint32_t mask, SearchHandle* handle,
                           FindEntry* entry) override;
  HostStatus HostFindNext(SearchHandle handle, FindEntry* entry) override;
  HostStatus HostFindClose(SearchHandle handle) override;
  HostStatus HostQueryPathInfo(const char* path, FileStatus* status) override;
  HostStatus HostSetPathInfo(const char* path, const FileStatus& status) override;
  HostStatus HostQueryEas(const char* path, const void* nameList, void* list,
                          std::uint32_t capacity, std::uint32_t* needed) override;
  HostStatus HostSetEas(const char* path, const void* list, bool writeThrough) override;
  HostStatus HostCopy(const char* source, const char* target, std::uint32_t options) override;
  // One line per pair, "HostCompareFiles 3/20 FIRST SECOND -> same", and one for the call.
  HostStatus HostCompareFiles(FileCompareRequest* requests, std::uint32_t count) override;
  // One line per request, "HostCopyFiles 3/20 SOURCE TARGET ...", and one for the call.
  HostStatus HostCopyFiles(FileCopyRequest* requests, std::uint32_t count,
                           std::uint32_t options) override;
  // A file handed out has its line when HostCopyWait tells how its filling ended: one line
  // each, in the order they were handed out, then the wait's own.
  HostStatus HostCopyLater(const char* source, const char* target, std::uint32_t options,
                           const void* eas) override;
  HostStatus HostCopyWait(HostStatus* statuses, std::uint32_t count) override;
  HostStatus HostSetLinkBase(const char* newTree, const char* earlierTree) override;
  HostStatus HostMove(const char* from, const char* to) override;
  HostStatus HostExchange(const char* first, const char* second) override;
  HostStatus HostDelete(const char* path) override;
  HostStatus HostDeleteDir(const char* path) override;
  HostStatus HostDeleteTree(const char* path) override;
  HostStatus HostCreateDir(const char* path) override;
  HostStatus HostQueryCurrentDisk(std::uint32_t* drive) override;
  HostStatus HostQueryCurrentDir(std::uint32_t drive, char* buffer, std::uint32_t* length) override;
  HostStatus HostSetCurrentDir(const char* path) override;
  HostStatus HostQueryBootDrive(std::uint32_t* drive) override;
  HostStatus HostQueryDateTime(DateAndTime* now) override;
  HostStatus HostScanEnv(const char* name, const char** value) override;
  HostStatus HostLoadModule(char* failureName, std::uint32_t failureNameSize, const char* name,
                            ModuleHandle* module) override;
  HostStatus HostFreeModule(ModuleHandle module) override;
  void* ShellAlloc(std::uint32_t size, std::uint32_t flags) override;
  void ShellFree(void* block) override;
  const char* ShellNextChar(const char* text) override;
  std::uint32_t ShellQueryDesktopPath(char* buffer, std::uint32_t capacity) override;
  std::int32_t ShellFormatDateTime(PackedDate date, PackedTime time, char* place) override;
  UiAnchor UiInitialize(std::uint32_t options) override;
  std::int32_t UiLoadString(UiAnchor anchor, ModuleHandle module, std::uint32_t id,
                            std::int32_t capacity, char* buffer) override;
  bool UiTerminate(UiAnchor anchor) override;
  // Written as "note: " and the text.
  void HostTraceNote(const char* text) override;

 private:
  // A text argument as it is shown in a line.
  std::string Text(const char* text) const;
  std::string Quoted(const char* text) const;
  void WriteLine(const std::string& line);
  // Writes the line of an operation; `failed` keeps it as the last failure End tells.
  void Report(const std::string& line, bool failed);
  void WriteSummary();
  // The outcome of a copy of `source` onto `target`: with status 112, the space it wanted.
  std::string CopyOutcome(HostStatus s, const std::string& source, const std::string& target,
                          bool targetStays);

  std::unique_ptr<Host> owned_;
  int fd_;
  bool closeFd_;
  TextToUtf8 toUtf8_;
  std::uint64_t allocCalls_ = 0;
  std::uint64_t allocFailures_ = 0;
  std::uint64_t freeCalls_ = 0;
  std::uint64_t nextCharCalls_ = 0;
  SpaceWanted spaceWanted_;
  // Files handed out, awaiting their ends: each one's line, source and target.
  struct HandedOut {
    std::string line;
    std::string source;
    std::string target;
    bool targetStays = false;
  };
  std::vector<HandedOut> handedOut_;
  std::string lastFailure_;
  bool ended_ = false;
};

}  // namespace vyr
