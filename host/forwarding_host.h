// A host that passes every operation on to another host. Tracing and fault injection are built
// on it by overriding the operations they watch.
#pragma once

#include "host/host.h"

namespace vyr {

// Each override hands its arguments unchanged to the wrapped host and returns that host's answer,
// so the class adds no checks, buffering or translation of its own. A derived class replaces the
// operations it cares about and calls the ForwardingHost version to let a call through. Layers can
// be stacked, each wrapping the next. Calls travel inward only: an operation the wrapped host
// performs as part of another one does not come back through the outer layer's overrides.
class ForwardingHost : public Host {
 public:
  // Keeps a reference and takes no ownership, so `target` must outlive this object.
  explicit ForwardingHost(Host& target) : target_(target) {}

  // Calls made on the returned host skip this layer, and with it whatever a derived class records
  // or changes.
  Host& target() { return target_; }

  using Host::ShellNextChar;
  // The handle stored is the target's own number, not remapped, so later reads, writes and closes
  // must reach the same target.
  HostStatus HostOpen(const char* path, std::uint32_t actions, std::uint32_t mode,
                      FileHandle* handle, std::uint32_t* actionTaken) override {
    return target_.HostOpen(path, actions, mode, handle, actionTaken);
  }
  HostStatus HostRead(FileHandle handle, void* buffer, std::uint32_t length,
                      std::uint32_t* bytesRead) override {
    return target_.HostRead(handle, buffer, length, bytesRead);
  }
  // A short count comes back as the target gave it, with status 112 or 0; nothing here retries the
  // rest.
  HostStatus HostWrite(FileHandle handle, const void* buffer, std::uint32_t length,
                       std::uint32_t* bytesWritten) override {
    return target_.HostWrite(handle, buffer, length, bytesWritten);
  }
  HostStatus HostClose(FileHandle handle) override { return target_.HostClose(handle); }
  HostStatus HostFindFirst(const char* pattern, std::uint32_t mask, SearchHandle* handle,
                           FindEntry* entry) override {
    return target_.HostFindFirst(pattern, mask, handle, entry);
  }
  HostStatus HostFindNext(SearchHandle handle, FindEntry* entry) override {
    return target_.HostFindNext(handle, entry);
  }
  HostStatus HostFindClose(SearchHandle handle) override { return target_.HostFindClose(handle); }
  HostStatus HostQueryPathInfo(const char* path, FileStatus* status) override {
    return target_.HostQueryPathInfo(path, status);
  }
  HostStatus HostSetPathInfo(const char* path, const FileStatus& status) override {
    return target_.HostSetPathInfo(path, status);
  }
  HostStatus HostQueryEas(const char* path, const void* nameList, void* list,
                          std::uint32_t capacity, std::uint32_t* needed) override {
    return target_.HostQueryEas(path, nameList, list, capacity, needed);
  }
  HostStatus HostSetEas(const char* path, const void* list, bool writeThrough) override {
    return target_.HostSetEas(path, list, writeThrough);
  }
  HostStatus HostCopy(const char* source, const char* target, std::uint32_t options) override {
    return target_.HostCopy(source, target, options);
  }
  // The batch goes on as one call, so a derived class's HostCopy override sees none of its files.
  // One that must act per file has to split the batch itself. The target puts each request's
  // status straight into the caller's array.
  HostStatus HostCopyFiles(FileCopyRequest* requests, std::uint32_t count,
                           std::uint32_t options) override {
    return target_.HostCopyFiles(requests, count, options);
  }
  HostStatus HostCompareFiles(FileCompareRequest* requests, std::uint32_t count) override {
    return target_.HostCompareFiles(requests, count);
  }
  // Callers choose between HostCopyLater and HostCopy by this number, so it has to come from the
  // host that does the copying.
  std::uint32_t HostQueryCopyThreads() override { return target_.HostQueryCopyThreads(); }
  HostStatus HostCopyLater(const char* source, const char* target, std::uint32_t options,
                           const void* eas) override {
    return target_.HostCopyLater(source, target, options, eas);
  }
  // The statuses follow the order in which files reached the target. A HostCopyLater that a
  // derived class answers without passing on therefore has no slot here.
  HostStatus HostCopyWait(HostStatus* statuses, std::uint32_t count) override {
    return target_.HostCopyWait(statuses, count);
  }
  // The link base is kept by the target, not here, and affects later copies that reach it by any
  // route.
  HostStatus HostSetLinkBase(const char* newTree, const char* earlierTree) override {
    return target_.HostSetLinkBase(newTree, earlierTree);
  }
  HostStatus HostMove(const char* from, const char* to) override {
    return target_.HostMove(from, to);
  }
  HostStatus HostExchange(const char* first, const char* second) override {
    return target_.HostExchange(first, second);
  }
  HostStatus HostDelete(const char* path) override { return target_.HostDelete(path); }
  HostStatus HostDeleteDir(const char* path) override { return target_.HostDeleteDir(path); }
  // A refusal with 5 is returned as is. When the caller then removes entry by entry, those arrive
  // as separate HostDelete and HostDeleteDir calls.
  HostStatus HostDeleteTree(const char* path) override { return target_.HostDeleteTree(path); }
  HostStatus HostCreateDir(const char* path) override { return target_.HostCreateDir(path); }
  HostStatus HostQueryCurrentDisk(std::uint32_t* drive) override {
    return target_.HostQueryCurrentDisk(drive);
  }
  // `length` is capacity on entry and needed size on a 111, so the caller's own variable is passed
  // through.
  HostStatus HostQueryCurrentDir(std::uint32_t drive, char* buffer,
                                 std::uint32_t* length) override {
    return target_.HostQueryCurrentDir(drive, buffer, length);
  }
  HostStatus HostSetCurrentDir(const char* path) override {
    return target_.HostSetCurrentDir(path);
  }
  HostStatus HostQueryBootDrive(std::uint32_t* drive) override {
    return target_.HostQueryBootDrive(drive);
  }
  HostStatus HostQueryDateTime(DateAndTime* now) override { return target_.HostQueryDateTime(now); }
  // The text belongs to the target and stays valid for the target's life, not this object's.
  HostStatus HostScanEnv(const char* name, const char** value) override {
    return target_.HostScanEnv(name, value);
  }
  HostStatus HostLoadModule(char* failureName, std::uint32_t failureNameSize, const char* name,
                            ModuleHandle* module) override {
    return target_.HostLoadModule(failureName, failureNameSize, name, module);
  }
  HostStatus HostFreeModule(ModuleHandle module) override { return target_.HostFreeModule(module); }
  void* ShellAlloc(std::uint32_t size, std::uint32_t flags) override {
    return target_.ShellAlloc(size, flags);
  }
  // Blocks come from the target's ShellAlloc, so they must go back to that same target.
  void ShellFree(void* block) override { return target_.ShellFree(block); }
  // Overriding this name would hide the `char*` overload of Host; the using declaration above
  // keeps it visible, and that overload ends up here through the virtual call.
  const char* ShellNextChar(const char* text) override { return target_.ShellNextChar(text); }
  std::uint32_t ShellQueryDesktopPath(char* buffer, std::uint32_t capacity) override {
    return target_.ShellQueryDesktopPath(buffer, capacity);
  }
  std::int32_t ShellFormatDateTime(PackedDate date, PackedTime time, char* place) override {
    return target_.ShellFormatDateTime(date, time, place);
  }
  UiAnchor UiInitialize(std::uint32_t options) override { return target_.UiInitialize(options); }
  std::int32_t UiLoadString(UiAnchor anchor, ModuleHandle module, std::uint32_t id,
                            std::int32_t capacity, char* buffer) override {
    return target_.UiLoadString(anchor, module, id, capacity, buffer);
  }
  bool UiTerminate(UiAnchor anchor) override { return target_.UiTerminate(anchor); }
  // Host gives this one a default body that drops the text, so without this override the class
  // would still compile but notes would never reach a tracing host further in.
  void HostTraceNote(const char* text) override { target_.HostTraceNote(text); }

 private:
  // Being a reference, it cannot be null or pointed at another host later.
  Host& target_;
};

}  // namespace vyr
