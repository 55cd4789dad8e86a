// The host on Linux: drives are directories, attributes and extended attributes are Linux
// extended attributes, modules are .msg files or built in. See README.md (configuration) and
// docs/statuses.md (every status and the Linux condition behind it).
//
// The file services live in files_*.cpp and the files they use (state in FileState); the
// shell, window-system, environment, time and module services in shell.cpp (state in
// ShellState).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "host/host.h"
#include "host/linux/config.h"

namespace vyr::linuxhost {

struct FileState;   // host/linux/file_state.h
struct ShellState;  // host/linux/operations/shell_state.h

class LinuxHost final : public Host {
 public:
  explicit LinuxHost(HostConfig config);
  ~LinuxHost() override;
  LinuxHost(const LinuxHost&) = delete;
  LinuxHost& operator=(const LinuxHost&) = delete;

  const HostConfig& config() const { return config_; }
  // Where notes of entries passed over go (host/linux/host_notes.h); none by default.
  void SetNoteSink(std::function<void(std::string_view)> sink);
  // For the trace of a copy that found its file system full (space_wanted.cpp): how many bytes
  // more than the target's file system has free the copy of `source` onto `target` wants
  // (host/tracing_host.h, SpaceWanted).
  std::optional<std::uint64_t> SpaceWanted(const char* source, const char* target,
                                           bool targetStays);
  // Takes the run lock of drive `drive` (1 = A; 0: the boot drive, C when it cannot be told),
  // an advisory flock on its Linux root, held until the host ends: exclusive for a program that
  // changes the store there, shared for one that only reads it. 32 when another program holds
  // it in a way that excludes this one (`holder`, when given, then names the programs that
  // hold it, e.g. "vyr-restore (process 4711)", or is empty when they cannot be told), 15 when
  // the drive is not mapped; a note says why.
  HostStatus TakeRunLock(unsigned drive, bool exclusive, std::string* holder = nullptr);
  // Removes now the working entries that ended hosts left on the drives this host may change,
  // as its first change would: for a program about to write that may find nothing to change.
  void RemoveLeftovers();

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
  HostStatus HostCopyFiles(FileCopyRequest* requests, std::uint32_t count,
                           std::uint32_t options) override;
  HostStatus HostCompareFiles(FileCompareRequest* requests, std::uint32_t count) override;
  std::uint32_t HostQueryCopyThreads() override;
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
  using Host::ShellNextChar;
  const char* ShellNextChar(const char* text) override;
  std::uint32_t ShellQueryDesktopPath(char* buffer, std::uint32_t capacity) override;
  std::int32_t ShellFormatDateTime(PackedDate date, PackedTime time, char* place) override;

  UiAnchor UiInitialize(std::uint32_t options) override;
  std::int32_t UiLoadString(UiAnchor anchor, ModuleHandle module, std::uint32_t id,
                            std::int32_t capacity, char* buffer) override;
  bool UiTerminate(UiAnchor anchor) override;

 private:
  HostConfig config_;
  std::unique_ptr<FileState> files_;
  std::unique_ptr<ShellState> shell_;
};

}  // namespace vyr::linuxhost
