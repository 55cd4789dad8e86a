// The host's operations in one table: each one's name, as the trace and the fault host's call
// record show it, and whether it may change a disk. The fault host counts and fails calls by
// it, the tracing host names its lines from it, and the read-only host refuses what it marks
// as changing (its test holds it to the table).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "host/types.h"

namespace vyr {

enum class Operation : std::uint8_t {
  kHostOpen,
  kHostRead,
  kHostWrite,
  kHostClose,
  kHostFindFirst,
  kHostFindNext,
  kHostFindClose,
  kHostQueryPathInfo,
  kHostSetPathInfo,
  kHostQueryEas,
  kHostSetEas,
  kHostCopy,
  kHostCopyFiles,
  kHostCompareFiles,
  kHostCopyLater,
  kHostCopyWait,
  kHostSetLinkBase,
  kHostMove,
  kHostExchange,
  kHostDelete,
  kHostDeleteDir,
  kHostDeleteTree,
  kHostCreateDir,
  kHostQueryCurrentDisk,
  kHostQueryCurrentDir,
  kHostSetCurrentDir,
  kHostQueryBootDrive,
  kHostQueryDateTime,
  kHostScanEnv,
  kHostLoadModule,
  kHostFreeModule,
  kShellAlloc,
  kShellFree,
  kShellNextChar,
  kShellQueryDesktopPath,
  kShellFormatDateTime,
  kUiInitialize,
  kUiLoadString,
  kUiTerminate,
};

// Whether an operation changes a disk: never, always, or (HostOpen) when its actions may
// create or replace a file.
enum class DiskChange : std::uint8_t { kNever, kAlways, kWhenCreatingOrReplacing };

struct OperationInfo {
  Operation operation;
  const char* name;
  DiskChange change;
};

inline constexpr OperationInfo kOperations[] = {
    {Operation::kHostOpen, "HostOpen", DiskChange::kWhenCreatingOrReplacing},
    {Operation::kHostRead, "HostRead", DiskChange::kNever},
    {Operation::kHostWrite, "HostWrite", DiskChange::kAlways},
    {Operation::kHostClose, "HostClose", DiskChange::kNever},
    {Operation::kHostFindFirst, "HostFindFirst", DiskChange::kNever},
    {Operation::kHostFindNext, "HostFindNext", DiskChange::kNever},
    {Operation::kHostFindClose, "HostFindClose", DiskChange::kNever},
    {Operation::kHostQueryPathInfo, "HostQueryPathInfo", DiskChange::kNever},
    {Operation::kHostSetPathInfo, "HostSetPathInfo", DiskChange::kAlways},
    {Operation::kHostQueryEas, "HostQueryEas", DiskChange::kNever},
    {Operation::kHostSetEas, "HostSetEas", DiskChange::kAlways},
    {Operation::kHostCopy, "HostCopy", DiskChange::kAlways},
    {Operation::kHostCopyFiles, "HostCopyFiles", DiskChange::kAlways},
    {Operation::kHostCompareFiles, "HostCompareFiles", DiskChange::kNever},
    {Operation::kHostCopyLater, "HostCopyLater", DiskChange::kAlways},
    {Operation::kHostCopyWait, "HostCopyWait", DiskChange::kNever},
    {Operation::kHostSetLinkBase, "HostSetLinkBase", DiskChange::kNever},
    {Operation::kHostMove, "HostMove", DiskChange::kAlways},
    {Operation::kHostExchange, "HostExchange", DiskChange::kAlways},
    {Operation::kHostDelete, "HostDelete", DiskChange::kAlways},
    {Operation::kHostDeleteDir, "HostDeleteDir", DiskChange::kAlways},
    {Operation::kHostDeleteTree, "HostDeleteTree", DiskChange::kAlways},
    {Operation::kHostCreateDir, "HostCreateDir", DiskChange::kAlways},
    {Operation::kHostQueryCurrentDisk, "HostQueryCurrentDisk", DiskChange::kNever},
    {Operation::kHostQueryCurrentDir, "HostQueryCurrentDir", DiskChange::kNever},
    {Operation::kHostSetCurrentDir, "HostSetCurrentDir", DiskChange::kNever},
    {Operation::kHostQueryBootDrive, "HostQueryBootDrive", DiskChange::kNever},
    {Operation::kHostQueryDateTime, "HostQueryDateTime", DiskChange::kNever},
    {Operation::kHostScanEnv, "HostScanEnv", DiskChange::kNever},
    {Operation::kHostLoadModule, "HostLoadModule", DiskChange::kNever},
    {Operation::kHostFreeModule, "HostFreeModule", DiskChange::kNever},
    {Operation::kShellAlloc, "ShellAlloc", DiskChange::kNever},
    {Operation::kShellFree, "ShellFree", DiskChange::kNever},
    {Operation::kShellNextChar, "ShellNextChar", DiskChange::kNever},
    {Operation::kShellQueryDesktopPath, "ShellQueryDesktopPath", DiskChange::kNever},
    {Operation::kShellFormatDateTime, "ShellFormatDateTime", DiskChange::kNever},
    {Operation::kUiInitialize, "UiInitialize", DiskChange::kNever},
    {Operation::kUiLoadString, "UiLoadString", DiskChange::kNever},
    {Operation::kUiTerminate, "UiTerminate", DiskChange::kNever},
};

inline constexpr std::size_t kOperationCount = std::size(kOperations);

// The table is in the enum's order, so an operation is its own index.
constexpr bool OperationsInOrder() {
  for (std::size_t i = 0; i < kOperationCount; ++i) {
    if (static_cast<std::size_t>(kOperations[i].operation) != i) return false;
  }
  return true;
}
static_assert(OperationsInOrder());
static_assert(kOperationCount == static_cast<std::size_t>(Operation::kUiTerminate) + 1);

constexpr const OperationInfo& InfoOf(Operation operation) {
  return kOperations[static_cast<std::size_t>(operation)];
}
constexpr const char* OperationName(Operation operation) {
  return InfoOf(operation).name;
}

// Whether a call of `operation` changes a disk; `openActions` are HostOpen's actions.
constexpr bool ChangesDisk(Operation operation, std::uint32_t openActions = 0) {
  switch (InfoOf(operation).change) {
    case DiskChange::kNever:
      return false;
    case DiskChange::kAlways:
      return true;
    case DiskChange::kWhenCreatingOrReplacing:
      return (openActions & (kCreateIfNew | kReplaceIfExists)) != 0;
  }
  return true;
}

// The operation of that name; none for a name the host has no operation of.
inline std::optional<Operation> OperationNamed(std::string_view name) {
  for (const OperationInfo& info : kOperations) {
    if (name == info.name) return info.operation;
  }
  return std::nullopt;
}

}  // namespace vyr
