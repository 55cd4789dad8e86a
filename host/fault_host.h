// A host for tests that makes chosen operations fail, on top of any other host.
//
// Operations are counted per operation from 1, and those that change a disk (host/operations.h
// says which) are also counted together. Every call is recorded in calls() so that a test can
// first run cleanly, then sweep each point.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/forwarding_host.h"
#include "host/operations.h"

namespace vyr {

class FaultHost : public ForwardingHost {
 public:
  // Exit code of a process ended by CrashBeforeChange.
  static constexpr int kCrashExitCode = 86;

  struct Call {
    Operation operation;
    std::string path;  // first path argument as passed, empty when the call has none
    bool changesDisk;
  };

  explicit FaultHost(Host& target);

  // ShellAlloc call number n (counted from 1) gives null; 0 turns it off. With `andAfter`
  // every call from n on gives null.
  void FailAllocAt(std::uint64_t n, bool andAfter = false);

  // Operation `operation` gives `status` without running. Only calls whose path contains
  // `pathContains` (when given) are considered; of those, only the nth (from 1), or every one
  // when nth is 0. Several rules may be set; the first that matches applies.
  void FailOperation(Operation operation, HostStatus status, std::uint64_t nth = 0,
                     std::string pathContains = {});

  // Once `bytes` bytes have been written through HostWrite in all (counted from this call),
  // every write writes only what is left of that allowance and reports status 112 with the
  // short count.
  void ShortWritesAfter(std::uint64_t bytes);

  // Ends the process with _exit(kCrashExitCode) right before the nth changing operation
  // (from 1); 0 turns it off.
  void CrashBeforeChange(std::uint64_t n);

  // Clears every rule; counters and the call record stay.
  void ClearFaults();

  const std::vector<Call>& calls() const { return calls_; }
  std::uint64_t allocCalls() const { return allocCalls_; }
  // Blocks handed out by ShellAlloc and not yet given back to ShellFree.
  std::int64_t outstandingBlocks() const { return outstandingBlocks_; }
  std::uint64_t changeCalls() const { return changeCalls_; }
  std::uint64_t operationCalls(Operation operation) const;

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
  // Goes on one pair at a time, as HostCopyFiles does.
  HostStatus HostCompareFiles(FileCompareRequest* requests, std::uint32_t count) override;
  HostStatus HostCopyFiles(FileCopyRequest* requests, std::uint32_t count,
                           std::uint32_t options) override;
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
  std::uint32_t ShellQueryDesktopPath(char* buffer, std::uint32_t capacity) override;
  std::int32_t ShellFormatDateTime(PackedDate date, PackedTime time, char* place) override;
  UiAnchor UiInitialize(std::uint32_t options) override;
  std::int32_t UiLoadString(UiAnchor anchor, ModuleHandle module, std::uint32_t id,
                            std::int32_t capacity, char* buffer) override;
  bool UiTerminate(UiAnchor anchor) override;

  // Rules for HostFindFirst, HostScanEnv, HostLoadModule and the rest work the same way; the
  // path of HostScanEnv and HostLoadModule is the variable's or the module's name, that of
  // HostCopy and HostMove their source (a rule's path filter also looks at their target), that
  // of HostSetLinkBase its new tree (the filter also looks at the earlier one).
  // HostCopyFiles goes on one request at a time, each call a HostCopyFiles of one file
  // recorded, counted and failed (every request of it given the rule's status) as HostCopy
  // is, so that a sweep stops or fails it between any two of its files. A
  // failed UiInitialize gives anchor 0, a failed UiLoadString 0 characters, a failed
  // ShellQueryDesktopPath no desktop, a failed UiTerminate false (set with
  // FailOperation(operation, any status)). ShellFree and ShellFormatDateTime are recorded but never
  // fail; ShellNextChar, pure text stepping, is neither recorded nor failed.

 private:
  struct Rule {
    Operation operation;
    HostStatus status;
    std::uint64_t nth;
    std::string pathContains;
    std::uint64_t seen = 0;
  };
  // Records the call and applies the rules; true with *status set when the call must fail.
  // `secondPath` (HostCopy's and HostMove's target) is matched by path rules too;
  // `openActions` are HostOpen's, which decide whether it changes a disk.
  bool Intercept(Operation operation, const char* path, HostStatus* status,
                 const char* secondPath = nullptr, std::uint32_t openActions = 0);

  std::vector<Call> calls_;
  std::vector<Rule> rules_;
  std::uint64_t allocCalls_ = 0;
  std::int64_t outstandingBlocks_ = 0;
  std::uint64_t failAllocAt_ = 0;
  bool failAllocAfter_ = false;
  std::uint64_t changeCalls_ = 0;
  std::uint64_t crashAt_ = 0;
  std::uint64_t writeAllowance_ = 0;
  bool writeLimited_ = false;
  std::uint64_t bytesWritten_ = 0;
};

}  // namespace vyr
