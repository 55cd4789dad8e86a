/*
 * Wraps another Host and makes chosen calls fail, run short or end the process before they reach
 * it. Faults are armed first; the overrides then pass through Intercept, which logs the call,
 * counts those that change the disk and consults the rules. A call that isn't intercepted goes on
 * to ForwardingHost. Allocation and write limits are applied in ShellAlloc and HostWrite on top of
 * the rules. ClearFaults disarms everything but keeps the log and the running counts.
 */
#include "host/fault_host.h"

#include <unistd.h>

#include <string_view>
#include <utility>

namespace vyr {
namespace {

// A null path matches nothing; the test comes first because a string_view can't be built from
// null.
bool Contains(const char* path, const std::string& part) {
  return path != nullptr && std::string_view(path).find(part) != std::string_view::npos;
}

}  // namespace

FaultHost::FaultHost(Host& target) : ForwardingHost(target) {}

// `n` is compared with the running count of ShellAlloc calls, which isn't reset here: with 5
// already counted, 7 fails the second one from now. Zero disarms the fault.
void FaultHost::FailAllocAt(std::uint64_t n, bool andAfter) {
  failAllocAt_ = n;
  failAllocAfter_ = andAfter;
}

// An `nth` of 0 fails every matching call, any other value just that one match. An empty
// `pathContains` matches all calls of the operation, including those without a path. When several
// rules hit the same call, the one added first supplies the status.
void FaultHost::FailOperation(Operation operation, HostStatus status, std::uint64_t nth,
                              std::string pathContains) {
  rules_.push_back(Rule{operation, status, nth, std::move(pathContains)});
}

// The allowance is shared by all handles and starts afresh here, so bytes written earlier don't
// count against it.
void FaultHost::ShortWritesAfter(std::uint64_t bytes) {
  writeLimited_ = true;
  writeAllowance_ = bytes;
  bytesWritten_ = 0;
}

// `n` refers to the running count of disk-changing calls, which neither this nor ClearFaults
// resets; 0 disarms.
void FaultHost::CrashBeforeChange(std::uint64_t n) {
  crashAt_ = n;
}

// The call log and the allocation and change counts stay, so a fault armed afterwards must still
// reckon with the old totals.
void FaultHost::ClearFaults() {
  rules_.clear();
  failAllocAt_ = 0;
  failAllocAfter_ = false;
  crashAt_ = 0;
  writeLimited_ = false;
}

// Includes calls that were made to fail, since Intercept logs before it looks at the rules. Batch
// operations count once per request.
std::uint64_t FaultHost::operationCalls(Operation operation) const {
  std::uint64_t n = 0;
  for (const Call& call : calls_) n += call.operation == operation ? 1u : 0u;
  return n;
}

// Returns true when the call must fail, and only then sets `*status`. Callers pass an
// uninitialised variable, so they may read it only after true.
bool FaultHost::Intercept(Operation operation, const char* path, HostStatus* status,
                          const char* secondPath, std::uint32_t openActions) {
  const bool changesDisk = ChangesDisk(operation, openActions);
  // A null path is logged as empty text, since a std::string can't be built from null.
  const std::string_view shownPath = path != nullptr ? std::string_view(path) : std::string_view();
  calls_.push_back(Call{operation, std::string(shownPath), changesDisk});
  if (changesDisk) {
    ++changeCalls_;
    // _exit runs no destructors or exit handlers and flushes no stdio buffers, much like a sudden
    // stop. The call being counted hasn't been forwarded yet: with 3, the third change never
    // reaches the target.
    if (crashAt_ != 0 && changeCalls_ == crashAt_) _exit(kCrashExitCode);
  }
  // Every rule that this call concerns counts it, so that each rule's nth is its own.
  bool fail = false;
  for (Rule& rule : rules_) {
    if (rule.operation != operation) continue;
    // A match on either path is enough, so a rule can pick a copy by its target alone.
    if (!rule.pathContains.empty() && !Contains(path, rule.pathContains) &&
        !Contains(secondPath, rule.pathContains))
      continue;
    ++rule.seen;
    // With two rules for one operation, nth 1 and nth 2, the first call fails by the first rule
    // and the second call by the second, which had counted both.
    if (!fail && (rule.nth == 0 || rule.seen == rule.nth)) {
      fail = true;
      *status = rule.status;
    }
  }
  return fail;
}

// On an injected failure `handle` and `actionTaken` are left untouched. This is the one override
// that passes its open actions on, for ChangesDisk to judge.
HostStatus FaultHost::HostOpen(const char* path, std::uint32_t actions, std::uint32_t mode,
                               FileHandle* handle, std::uint32_t* actionTaken) {
  HostStatus s;
  if (Intercept(Operation::kHostOpen, path, &s, nullptr, actions)) return s;
  return ForwardingHost::HostOpen(path, actions, mode, handle, actionTaken);
}

// Calls on a handle carry no path, so only rules with an empty `pathContains` can hit them.
HostStatus FaultHost::HostRead(FileHandle handle, void* buffer, std::uint32_t length,
                               std::uint32_t* bytesRead) {
  HostStatus s;
  if (Intercept(Operation::kHostRead, nullptr, &s)) return s;
  return ForwardingHost::HostRead(handle, buffer, length, bytesRead);
}

HostStatus FaultHost::HostWrite(FileHandle handle, const void* buffer, std::uint32_t length,
                                std::uint32_t* bytesWritten) {
  HostStatus s;
  if (Intercept(Operation::kHostWrite, nullptr, &s)) return s;
  if (!writeLimited_) return ForwardingHost::HostWrite(handle, buffer, length, bytesWritten);
  // The comparison keeps the unsigned difference from wrapping. With an allowance of 10 and 8
  // written, 2 are left: a write of 5 stores 2 bytes, reports 2 and returns kDiskFull.
  const std::uint64_t left = writeAllowance_ > bytesWritten_ ? writeAllowance_ - bytesWritten_ : 0;
  // A write of length 0 always fits, even when the allowance is used up.
  if (length <= left) {
    s = ForwardingHost::HostWrite(handle, buffer, length, bytesWritten);
    if (s == status::kOk && bytesWritten != nullptr) bytesWritten_ += *bytesWritten;
    return s;
  }
  // What is left of the allowance is written; the rest finds the disk full.
  std::uint32_t written = 0;
  if (left != 0) {
    s = ForwardingHost::HostWrite(handle, buffer, static_cast<std::uint32_t>(left), &written);
    // An error of the target itself takes precedence over the simulated full disk.
    if (s != status::kOk) return s;
    bytesWritten_ += written;
  }
  if (bytesWritten != nullptr) *bytesWritten = written;
  return status::kDiskFull;
}

// An injected failure returns before forwarding, so the target still holds the handle open.
HostStatus FaultHost::HostClose(FileHandle handle) {
  HostStatus s;
  if (Intercept(Operation::kHostClose, nullptr, &s)) return s;
  return ForwardingHost::HostClose(handle);
}

HostStatus FaultHost::HostFindFirst(const char* pattern, std::uint32_t mask, SearchHandle* handle,
                                    FindEntry* entry) {
  HostStatus s;
  if (Intercept(Operation::kHostFindFirst, pattern, &s)) return s;
  return ForwardingHost::HostFindFirst(pattern, mask, handle, entry);
}

HostStatus FaultHost::HostFindNext(SearchHandle handle, FindEntry* entry) {
  HostStatus s;
  if (Intercept(Operation::kHostFindNext, nullptr, &s)) return s;
  return ForwardingHost::HostFindNext(handle, entry);
}

// As with HostClose, the search stays open in the target when the failure is injected.
HostStatus FaultHost::HostFindClose(SearchHandle handle) {
  HostStatus s;
  if (Intercept(Operation::kHostFindClose, nullptr, &s)) return s;
  return ForwardingHost::HostFindClose(handle);
}

HostStatus FaultHost::HostQueryPathInfo(const char* path, FileStatus* status) {
  HostStatus s;
  if (Intercept(Operation::kHostQueryPathInfo, path, &s)) return s;
  return ForwardingHost::HostQueryPathInfo(path, status);
}

HostStatus FaultHost::HostSetPathInfo(const char* path, const FileStatus& status) {
  HostStatus s;
  if (Intercept(Operation::kHostSetPathInfo, path, &s)) return s;
  return ForwardingHost::HostSetPathInfo(path, status);
}

HostStatus FaultHost::HostQueryEas(const char* path, const void* nameList, void* list,
                                   std::uint32_t capacity, std::uint32_t* needed) {
  HostStatus s;
  if (Intercept(Operation::kHostQueryEas, path, &s)) return s;
  return ForwardingHost::HostQueryEas(path, nameList, list, capacity, needed);
}

HostStatus FaultHost::HostSetEas(const char* path, const void* list, bool writeThrough) {
  HostStatus s;
  if (Intercept(Operation::kHostSetEas, path, &s)) return s;
  return ForwardingHost::HostSetEas(path, list, writeThrough);
}

// The log keeps only the source; the target is passed along so that rules can match it.
HostStatus FaultHost::HostCopy(const char* source, const char* target, std::uint32_t options) {
  HostStatus s;
  if (Intercept(Operation::kHostCopy, source, &s, target)) return s;
  return ForwardingHost::HostCopy(source, target, options);
}

// Splits the batch into single requests, so that each pair is logged and matched on its own. A
// failure doesn't stop the loop: if the second of three fails, the third is still compared. A
// count of 0 returns kOk.
HostStatus FaultHost::HostCompareFiles(FileCompareRequest* requests, std::uint32_t count) {
  HostStatus first = status::kOk;
  for (std::uint32_t i = 0; i < count; ++i) {
    FileCompareRequest& r = requests[i];
    HostStatus s;
    if (Intercept(Operation::kHostCompareFiles, r.first, &s, r.second)) {
      r.status = s;
      // The target never sees this request, so its result fields are filled here; otherwise old
      // values would remain.
      r.failedOnSecond = false;
      r.failedReading = false;
    } else {
      s = ForwardingHost::HostCompareFiles(&r, 1);
    }
    // Keeps the first failure in request order; later ones show only in their own request.
    if (first == status::kOk) first = s;
  }
  return first;
}

// Split up like HostCopyFiles' comparing counterpart, which also lets a single copy inside a batch
// fail while its neighbours go through.
HostStatus FaultHost::HostCopyFiles(FileCopyRequest* requests, std::uint32_t count,
                                    std::uint32_t options) {
  HostStatus first = status::kOk;
  for (std::uint32_t i = 0; i < count; ++i) {
    FileCopyRequest& r = requests[i];
    HostStatus s;
    if (Intercept(Operation::kHostCopyFiles, r.source, &s, r.target)) {
      r.status = s;
    } else {
      s = ForwardingHost::HostCopyFiles(&r, 1, options);
    }
    if (first == status::kOk) first = s;
  }
  return first;
}

// An injected failure shows at once, and the copy is never handed to the target, so a later
// HostCopyWait on the target knows nothing of it.
HostStatus FaultHost::HostCopyLater(const char* source, const char* target, std::uint32_t options,
                                    const void* eas) {
  HostStatus s;
  if (Intercept(Operation::kHostCopyLater, source, &s, target)) return s;
  return ForwardingHost::HostCopyLater(source, target, options, eas);
}

// On an injected failure `statuses` isn't filled and the target isn't asked to wait.
HostStatus FaultHost::HostCopyWait(HostStatus* statuses, std::uint32_t count) {
  HostStatus s;
  if (Intercept(Operation::kHostCopyWait, nullptr, &s)) return s;
  return ForwardingHost::HostCopyWait(statuses, count);
}

HostStatus FaultHost::HostSetLinkBase(const char* newTree, const char* earlierTree) {
  HostStatus s;
  if (Intercept(Operation::kHostSetLinkBase, newTree, &s, earlierTree)) return s;
  return ForwardingHost::HostSetLinkBase(newTree, earlierTree);
}

// Rules can match the old or the new path, but the log shows the old one.
HostStatus FaultHost::HostMove(const char* from, const char* to) {
  HostStatus s;
  if (Intercept(Operation::kHostMove, from, &s, to)) return s;
  return ForwardingHost::HostMove(from, to);
}

HostStatus FaultHost::HostExchange(const char* first, const char* second) {
  HostStatus s;
  if (Intercept(Operation::kHostExchange, first, &s, second)) return s;
  return ForwardingHost::HostExchange(first, second);
}

HostStatus FaultHost::HostDelete(const char* path) {
  HostStatus s;
  if (Intercept(Operation::kHostDelete, path, &s)) return s;
  return ForwardingHost::HostDelete(path);
}

HostStatus FaultHost::HostDeleteDir(const char* path) {
  HostStatus s;
  if (Intercept(Operation::kHostDeleteDir, path, &s)) return s;
  return ForwardingHost::HostDeleteDir(path);
}

// One call and one log entry, however much the tree holds, so a crash can be placed before the
// removal but not within it.
HostStatus FaultHost::HostDeleteTree(const char* path) {
  HostStatus s;
  if (Intercept(Operation::kHostDeleteTree, path, &s)) return s;
  return ForwardingHost::HostDeleteTree(path);
}

HostStatus FaultHost::HostCreateDir(const char* path) {
  HostStatus s;
  if (Intercept(Operation::kHostCreateDir, path, &s)) return s;
  return ForwardingHost::HostCreateDir(path);
}

HostStatus FaultHost::HostQueryCurrentDisk(std::uint32_t* drive) {
  HostStatus s;
  if (Intercept(Operation::kHostQueryCurrentDisk, nullptr, &s)) return s;
  return ForwardingHost::HostQueryCurrentDisk(drive);
}

HostStatus FaultHost::HostQueryCurrentDir(std::uint32_t drive, char* buffer,
                                          std::uint32_t* length) {
  HostStatus s;
  if (Intercept(Operation::kHostQueryCurrentDir, nullptr, &s)) return s;
  return ForwardingHost::HostQueryCurrentDir(drive, buffer, length);
}

HostStatus FaultHost::HostSetCurrentDir(const char* path) {
  HostStatus s;
  if (Intercept(Operation::kHostSetCurrentDir, path, &s)) return s;
  return ForwardingHost::HostSetCurrentDir(path);
}

HostStatus FaultHost::HostQueryBootDrive(std::uint32_t* drive) {
  HostStatus s;
  if (Intercept(Operation::kHostQueryBootDrive, nullptr, &s)) return s;
  return ForwardingHost::HostQueryBootDrive(drive);
}

HostStatus FaultHost::HostQueryDateTime(DateAndTime* now) {
  HostStatus s;
  if (Intercept(Operation::kHostQueryDateTime, nullptr, &s)) return s;
  return ForwardingHost::HostQueryDateTime(now);
}

// The variable's name stands in the path field, so that a rule can pick one variable.
HostStatus FaultHost::HostScanEnv(const char* name, const char** value) {
  HostStatus s;
  if (Intercept(Operation::kHostScanEnv, name, &s)) return s;
  return ForwardingHost::HostScanEnv(name, value);
}

// The module's name stands in the path field; a failure names the module, as the host does.
HostStatus FaultHost::HostLoadModule(char* failureName, std::uint32_t failureNameSize,
                                     const char* name, ModuleHandle* module) {
  HostStatus s;
  if (Intercept(Operation::kHostLoadModule, name, &s)) {
    if (failureName != nullptr && failureNameSize != 0) {
      std::uint32_t i = 0;
      // Leaves room for the terminator: a size of 4 and the name "ABCDEF" give "ABC". A null name
      // gives empty text.
      for (; name != nullptr && name[i] != '\0' && i + 1 < failureNameSize; ++i)
        failureName[i] = name[i];
      failureName[i] = '\0';
    }
    return s;
  }
  return ForwardingHost::HostLoadModule(failureName, failureNameSize, name, module);
}

HostStatus FaultHost::HostFreeModule(ModuleHandle module) {
  HostStatus s;
  if (Intercept(Operation::kHostFreeModule, nullptr, &s)) return s;
  return ForwardingHost::HostFreeModule(module);
}

// The attempt is counted before any fault is considered, so allocations refused by a rule also
// advance the count that FailAllocAt uses. A rule's status is dropped, as null is the only sign of
// failure.
void* FaultHost::ShellAlloc(std::uint32_t size, std::uint32_t flags) {
  ++allocCalls_;
  HostStatus s;
  if (Intercept(Operation::kShellAlloc, nullptr, &s)) return nullptr;
  // With 3, only the third allocation fails; with `andAfter`, the third and all later ones do.
  if (failAllocAt_ != 0 &&
      (allocCalls_ == failAllocAt_ || (failAllocAfter_ && allocCalls_ > failAllocAt_)))
    return nullptr;
  void* block = ForwardingHost::ShellAlloc(size, flags);
  // Refused allocations don't count, so the balance reflects blocks really handed out.
  if (block != nullptr) ++outstandingBlocks_;
  return block;
}

void FaultHost::ShellFree(void* block) {
  HostStatus s;
  Intercept(Operation::kShellFree, nullptr, &s);  // a free always runs: it cannot fail
  // Mirrors ShellAlloc, where null was never counted; freeing null must not lower the balance.
  if (block != nullptr) --outstandingBlocks_;
  ForwardingHost::ShellFree(block);
}

// The result isn't a HostStatus, so a rule's status is dropped and 0 stands for failure, with the
// buffer untouched.
std::uint32_t FaultHost::ShellQueryDesktopPath(char* buffer, std::uint32_t capacity) {
  HostStatus s;
  if (Intercept(Operation::kShellQueryDesktopPath, nullptr, &s)) return 0;
  return ForwardingHost::ShellQueryDesktopPath(buffer, capacity);
}

std::int32_t FaultHost::ShellFormatDateTime(PackedDate date, PackedTime time, char* place) {
  HostStatus s;
  Intercept(Operation::kShellFormatDateTime, nullptr, &s);  // recorded; it has no failure
  return ForwardingHost::ShellFormatDateTime(date, time, place);
}

UiAnchor FaultHost::UiInitialize(std::uint32_t options) {
  HostStatus s;
  if (Intercept(Operation::kUiInitialize, nullptr, &s)) return 0;
  return ForwardingHost::UiInitialize(options);
}

// Failure is a length of 0; the buffer isn't written, not even with a terminator.
std::int32_t FaultHost::UiLoadString(UiAnchor anchor, ModuleHandle module, std::uint32_t id,
                                     std::int32_t capacity, char* buffer) {
  HostStatus s;
  if (Intercept(Operation::kUiLoadString, nullptr, &s)) return 0;
  return ForwardingHost::UiLoadString(anchor, module, id, capacity, buffer);
}

// When failure is injected, the target's anchor isn't terminated.
bool FaultHost::UiTerminate(UiAnchor anchor) {
  HostStatus s;
  if (Intercept(Operation::kUiTerminate, nullptr, &s)) return false;
  return ForwardingHost::UiTerminate(anchor);
}

}  // namespace vyr
