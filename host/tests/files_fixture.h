// A host with drives in temporary directories, and short ways to call it in tests.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "host/host.h"
#include "tests/support/test_support.h"

namespace vyr::testing {

// Drive C (long names) always; more drives and options through Add before Start.
class FilesTest : public ::testing::Test {
 protected:
  void SetUp() override { env_.push_back("VYR_DRIVE_C=" + c_.path()); }

  // Maps drive `letter` to a fresh directory with the given options ("" for none).
  const TempDir& AddDrive(char letter, const std::string& options) {
    extra_.push_back(std::make_unique<TempDir>());
    env_.push_back(std::string("VYR_DRIVE_") + letter + "=" + extra_.back()->path());
    if (!options.empty())
      env_.push_back(std::string("VYR_DRIVE_") + letter + "_OPTIONS=" + options);
    return *extra_.back();
  }
  void AddEnv(const std::string& s) { env_.push_back(s); }

  Host& host() {
    if (!host_) host_ = MakeHost(env_);
    return *host_;
  }
  // Ends the host; the next call of host() starts a new one.
  void ResetHost() { host_.reset(); }

  // Creates (or replaces) a file through the host with these bytes; gives the status.
  HostStatus Put(const std::string& path, const std::string& bytes) {
    FileHandle h;
    std::uint32_t taken;
    HostStatus s = host().HostOpen(path.c_str(), kReplaceIfExists | kCreateIfNew,
                                   kAccessReadWrite | kDenyReadWrite, &h, &taken);
    if (s != status::kOk) return s;
    std::uint32_t written = 0;
    s = host().HostWrite(h, bytes.data(), static_cast<std::uint32_t>(bytes.size()), &written);
    const HostStatus c = host().HostClose(h);
    return s != status::kOk ? s : c;
  }
  // Reads a whole file through the host; status in *s.
  std::string Get(const std::string& path, HostStatus* s) {
    FileHandle h;
    std::uint32_t taken;
    *s = host().HostOpen(path.c_str(), kOpenIfExists, kAccessReadOnly | kDenyNone, &h, &taken);
    if (*s != status::kOk) return {};
    std::string out;
    char buffer[4096];
    std::uint32_t n = 0;
    while ((*s = host().HostRead(h, buffer, sizeof buffer, &n)) == status::kOk && n > 0) {
      out.append(buffer, n);
    }
    host().HostClose(h);
    return out;
  }
  std::uint32_t Attributes(const std::string& path) {
    FileStatus st;
    if (host().HostQueryPathInfo(path.c_str(), &st) != status::kOk) return 0xFFFFFFFF;
    return st.attributes;
  }
  HostStatus SetAttributes(const std::string& path, std::uint32_t word) {
    FileStatus st;
    if (HostStatus s = host().HostQueryPathInfo(path.c_str(), &st); s != status::kOk) return s;
    st.attributes = word;
    return host().HostSetPathInfo(path.c_str(), st);
  }
  // Names a search gives, in order.
  std::vector<std::string> Find(const std::string& pattern, std::uint32_t mask,
                                HostStatus* first = nullptr) {
    std::vector<std::string> names;
    SearchHandle h;
    FindEntry e;
    const HostStatus s = host().HostFindFirst(pattern.c_str(), mask, &h, &e);
    if (first != nullptr) *first = s;
    if (s != status::kOk) return names;
    do names.emplace_back(e.name, e.nameLength);
    while (host().HostFindNext(h, &e) == status::kOk);
    host().HostFindClose(h);
    return names;
  }

  TempDir c_;

 private:
  std::vector<std::string> env_;
  std::vector<std::unique_ptr<TempDir>> extra_;
  std::unique_ptr<linuxhost::LinuxHost> host_;
};

}  // namespace vyr::testing
