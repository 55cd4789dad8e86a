// A host that lets only reading operations through: every operation that could change a disk
// (those host/operations.h marks so; its test holds it to that table) is refused with status
// 19 (write-protected) before it reaches the real host. The inspector
// runs on it, so whatever it finds, nothing on any drive is created, changed or deleted.
#pragma once

#include "host/forwarding_host.h"

namespace vyr {

class ReadOnlyHost final : public ForwardingHost {
 public:
  explicit ReadOnlyHost(Host& target) : ForwardingHost(target) {}

  // Opens are let through only to read an existing file.
  HostStatus HostOpen(const char* path, std::uint32_t actions, std::uint32_t mode,
                      FileHandle* handle, std::uint32_t* actionTaken) override {
    constexpr std::uint32_t kAccessMask = 0x0F;
    if (actions != kOpenIfExists || (mode & kAccessMask) != kAccessReadOnly) return kRefused;
    return ForwardingHost::HostOpen(path, actions, mode, handle, actionTaken);
  }
  HostStatus HostWrite(FileHandle, const void*, std::uint32_t, std::uint32_t*) override {
    return kRefused;
  }
  HostStatus HostSetPathInfo(const char*, const FileStatus&) override { return kRefused; }
  HostStatus HostSetEas(const char*, const void*, bool) override { return kRefused; }
  HostStatus HostCopy(const char*, const char*, std::uint32_t) override { return kRefused; }
  HostStatus HostCopyFiles(FileCopyRequest* requests, std::uint32_t count, std::uint32_t) override {
    for (std::uint32_t i = 0; i < count; ++i) requests[i].status = kRefused;
    return count == 0 ? status::kOk : kRefused;
  }
  HostStatus HostCopyLater(const char*, const char*, std::uint32_t, const void*) override {
    return kRefused;
  }
  // Nothing is copied through this host, so there is nothing to link: accepted, and not passed
  // on.
  HostStatus HostSetLinkBase(const char*, const char*) override { return status::kOk; }
  HostStatus HostMove(const char*, const char*) override { return kRefused; }
  HostStatus HostExchange(const char*, const char*) override { return kRefused; }
  HostStatus HostDelete(const char*) override { return kRefused; }
  HostStatus HostDeleteDir(const char*) override { return kRefused; }
  HostStatus HostDeleteTree(const char*) override { return kRefused; }
  HostStatus HostCreateDir(const char*) override { return kRefused; }

 private:
  static constexpr HostStatus kRefused = status::kWriteProtect;
};

}  // namespace vyr
