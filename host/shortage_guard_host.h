// A host that turns every exception of the host beneath it into the status of a failed
// operation, so that no shortage of the host's own memory (listings, caches, buffers, trace
// lines) ever ends the program: std::bad_alloc and std::length_error give 8, anything else
// 1117. Operations without a status give their failure value (UiInitialize 0). Programs get it
// from NewHostFromEnvironment, around everything else.
#pragma once

#include <memory>
#include <new>
#include <stdexcept>

#include "host/forwarding_host.h"

namespace vyr {

// Each override calls the ForwardingHost version of itself inside a try block and adds nothing
// else, so a status the inner host returns passes through as it is and only a thrown exception is
// translated. An operation is covered by having an override here; one that is merely inherited
// reaches the inner host with no catch around it.
class ShortageGuardHost final : public ForwardingHost {
 public:
  // `inner` must not be null, as it is dereferenced at once. Bases are initialised before members,
  // so the reference is taken while `inner` still owns the host; moving the pointer into `inner_`
  // afterwards leaves the host at the same address.
  explicit ShortageGuardHost(std::unique_ptr<Host> inner)
      : ForwardingHost(*inner), inner_(std::move(inner)) {}

  HostStatus HostOpen(const char* path, std::uint32_t actions, std::uint32_t mode,
                      FileHandle* handle, std::uint32_t* actionTaken) override {
    // The call is qualified with the base's name because a plain HostOpen would be dispatched back
    // to this override and recurse without end. Capturing by reference is enough, since Guard runs
    // the lambda before it returns. After an exception `handle` and `actionTaken` hold whatever
    // they held when it was thrown.
    return Guard(
        [&] { return ForwardingHost::HostOpen(path, actions, mode, handle, actionTaken); });
  }
  HostStatus HostRead(FileHandle handle, void* buffer, std::uint32_t length,
                      std::uint32_t* bytesRead) override {
    // `bytesRead` is not reset when the read throws, so a caller must look at the status before it
    // uses the count.
    return Guard([&] { return ForwardingHost::HostRead(handle, buffer, length, bytesRead); });
  }
  HostStatus HostWrite(FileHandle handle, const void* buffer, std::uint32_t length,
                       std::uint32_t* bytesWritten) override {
    return Guard([&] { return ForwardingHost::HostWrite(handle, buffer, length, bytesWritten); });
  }
  HostStatus HostClose(FileHandle handle) override {
    return Guard([&] { return ForwardingHost::HostClose(handle); });
  }
  HostStatus HostFindFirst(const char* pattern, std::uint32_t mask, SearchHandle* handle,
                           FindEntry* entry) override {
    return Guard([&] { return ForwardingHost::HostFindFirst(pattern, mask, handle, entry); });
  }
  HostStatus HostFindNext(SearchHandle handle, FindEntry* entry) override {
    // The end of a listing is a returned status, not an exception, so it comes through unchanged
    // and a search loop can tell it from a listing cut short by 8 or 1117.
    return Guard([&] { return ForwardingHost::HostFindNext(handle, entry); });
  }
  HostStatus HostFindClose(SearchHandle handle) override {
    return Guard([&] { return ForwardingHost::HostFindClose(handle); });
  }
  HostStatus HostQueryPathInfo(const char* path, FileStatus* status) override {
    return Guard([&] { return ForwardingHost::HostQueryPathInfo(path, status); });
  }
  HostStatus HostSetPathInfo(const char* path, const FileStatus& status) override {
    return Guard([&] { return ForwardingHost::HostSetPathInfo(path, status); });
  }
  HostStatus HostQueryEas(const char* path, const void* nameList, void* list,
                          std::uint32_t capacity, std::uint32_t* needed) override {
    return Guard(
        [&] { return ForwardingHost::HostQueryEas(path, nameList, list, capacity, needed); });
  }
  HostStatus HostSetEas(const char* path, const void* list, bool writeThrough) override {
    return Guard([&] { return ForwardingHost::HostSetEas(path, list, writeThrough); });
  }
  HostStatus HostCopyLater(const char* source, const char* target, std::uint32_t options,
                           const void* eas) override {
    return Guard([&] { return ForwardingHost::HostCopyLater(source, target, options, eas); });
  }
  HostStatus HostCopyWait(HostStatus* statuses, std::uint32_t count) override {
    // An exception gives one status for the whole call. The guard writes nothing to `statuses`, so
    // the entries may be unset after 8 or 1117.
    return Guard([&] { return ForwardingHost::HostCopyWait(statuses, count); });
  }
  HostStatus HostCopy(const char* source, const char* target, std::uint32_t options) override {
    return Guard([&] { return ForwardingHost::HostCopy(source, target, options); });
  }
  HostStatus HostCompareFiles(FileCompareRequest* requests, std::uint32_t count) override {
    return Guard([&] { return ForwardingHost::HostCompareFiles(requests, count); });
  }
  HostStatus HostCopyFiles(FileCopyRequest* requests, std::uint32_t count,
                           std::uint32_t options) override {
    return Guard([&] { return ForwardingHost::HostCopyFiles(requests, count, options); });
  }
  HostStatus HostSetLinkBase(const char* newTree, const char* earlierTree) override {
    return Guard([&] { return ForwardingHost::HostSetLinkBase(newTree, earlierTree); });
  }
  HostStatus HostMove(const char* from, const char* to) override {
    return Guard([&] { return ForwardingHost::HostMove(from, to); });
  }
  HostStatus HostExchange(const char* first, const char* second) override {
    return Guard([&] { return ForwardingHost::HostExchange(first, second); });
  }
  HostStatus HostDelete(const char* path) override {
    return Guard([&] { return ForwardingHost::HostDelete(path); });
  }
  HostStatus HostDeleteTree(const char* path) override {
    return Guard([&] { return ForwardingHost::HostDeleteTree(path); });
  }
  HostStatus HostDeleteDir(const char* path) override {
    return Guard([&] { return ForwardingHost::HostDeleteDir(path); });
  }
  HostStatus HostCreateDir(const char* path) override {
    return Guard([&] { return ForwardingHost::HostCreateDir(path); });
  }
  HostStatus HostQueryCurrentDisk(std::uint32_t* drive) override {
    return Guard([&] { return ForwardingHost::HostQueryCurrentDisk(drive); });
  }
  HostStatus HostQueryCurrentDir(std::uint32_t drive, char* buffer,
                                 std::uint32_t* length) override {
    return Guard([&] { return ForwardingHost::HostQueryCurrentDir(drive, buffer, length); });
  }
  HostStatus HostSetCurrentDir(const char* path) override {
    return Guard([&] { return ForwardingHost::HostSetCurrentDir(path); });
  }
  HostStatus HostQueryBootDrive(std::uint32_t* drive) override {
    return Guard([&] { return ForwardingHost::HostQueryBootDrive(drive); });
  }
  HostStatus HostQueryDateTime(DateAndTime* now) override {
    return Guard([&] { return ForwardingHost::HostQueryDateTime(now); });
  }
  HostStatus HostScanEnv(const char* name, const char** value) override {
    return Guard([&] { return ForwardingHost::HostScanEnv(name, value); });
  }
  HostStatus HostLoadModule(char* failureName, std::uint32_t failureNameSize, const char* name,
                            ModuleHandle* module) override {
    return Guard(
        [&] { return ForwardingHost::HostLoadModule(failureName, failureNameSize, name, module); });
  }
  HostStatus HostFreeModule(ModuleHandle module) override {
    return Guard([&] { return ForwardingHost::HostFreeModule(module); });
  }
  // The return type is a pointer, which Guard cannot give, so the try block is written out here. A
  // shortage and any other exception both end as null.
  void* ShellAlloc(std::uint32_t size, std::uint32_t flags) override {
    try {
      return ForwardingHost::ShellAlloc(size, flags);
    } catch (...) {
      return nullptr;
    }
  }
  // The caller gets 0, the same answer as for a desktop path that does not fit the buffer; the
  // contents of `buffer` are left as they were at the throw.
  std::uint32_t ShellQueryDesktopPath(char* buffer, std::uint32_t capacity) override {
    try {
      return ForwardingHost::ShellQueryDesktopPath(buffer, capacity);
    } catch (...) {
      return 0;
    }
  }
  std::int32_t ShellFormatDateTime(PackedDate date, PackedTime time, char* place) override {
    try {
      return ForwardingHost::ShellFormatDateTime(date, time, place);
    } catch (...) {
      // An exception may come when part of the text is already written. Ending the string at its
      // first character gives a caller that ignores the 0 an empty text instead of a fragment.
      if (place != nullptr) *place = '\0';
      return 0;
    }
  }
  UiAnchor UiInitialize(std::uint32_t options) override {
    try {
      return ForwardingHost::UiInitialize(options);
    } catch (...) {
      return 0;
    }
  }
  std::int32_t UiLoadString(UiAnchor anchor, ModuleHandle module, std::uint32_t id,
                            std::int32_t capacity, char* buffer) override {
    try {
      return ForwardingHost::UiLoadString(anchor, module, id, capacity, buffer);
    } catch (...) {
      // `capacity` is signed, and with 0 or a negative value there is no room even for the
      // terminator, so the buffer is then left alone.
      if (buffer != nullptr && capacity > 0) *buffer = '\0';
      return 0;
    }
  }
  bool UiTerminate(UiAnchor anchor) override {
    try {
      return ForwardingHost::UiTerminate(anchor);
    } catch (...) {
      return false;
    }
  }

 private:
  // Takes the lambda by its own type, so no std::function is built, which could itself allocate
  // before the try block is entered. Being static, it depends on no state of the object.
  template <typename Operation>
  static HostStatus Guard(Operation operation) {
    // The two named types come before the catch-all, which has to be last. A std::vector asked for
    // more than its max_size throws std::length_error and gives 8, as does
    // std::bad_array_new_length, which derives from std::bad_alloc; a std::system_error gives
    // 1117.
    try {
      return operation();
    } catch (const std::bad_alloc&) {
      return status::kNotEnoughMemory;
    } catch (const std::length_error&) {
      return status::kNotEnoughMemory;
    } catch (...) {
      return status::kIoError;
    }
  }

  // Owns the host that the base was given by reference, so it has to be kept for as long as
  // operations are called. It is destroyed before the base's destructor runs.
  std::unique_ptr<Host> inner_;
};

}  // namespace vyr
