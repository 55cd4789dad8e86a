// A search of a directory kept open while the entries it found are compared. Until it is
// closed the host resolves names in that directory against the listing the search read, so
// that opening or querying each entry there reads the directory no second time, however
// wide it is. Closed when it goes; moves, never copies.
#pragma once

#include <utility>

#include "host/host.h"

namespace vyr::compare {

class HeldSearch {
 public:
  HeldSearch() = default;
  HeldSearch(Host& host, SearchHandle handle) : host_(&host), handle_(handle) {}
  HeldSearch(HeldSearch&& other) noexcept
      : host_(std::exchange(other.host_, nullptr)), handle_(other.handle_) {}
  HeldSearch& operator=(HeldSearch&& other) noexcept {
    if (this != &other) {
      Close();
      host_ = std::exchange(other.host_, nullptr);
      handle_ = other.handle_;
    }
    return *this;
  }
  HeldSearch(const HeldSearch&) = delete;
  HeldSearch& operator=(const HeldSearch&) = delete;
  ~HeldSearch() { Close(); }

  void Close() {
    if (host_ != nullptr) host_->HostFindClose(handle_);
    host_ = nullptr;
  }

 private:
  Host* host_ = nullptr;
  SearchHandle handle_ = 0;
};

}  // namespace vyr::compare
