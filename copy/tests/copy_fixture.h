// Two drives for copy tests: C takes long names, D takes only 8.3 names; both keep extended
// attributes. Helpers reach the Linux side directly to set up and check what a copy left.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/fault_host.h"
#include "tests/support/test_support.h"

namespace vyr::copytest {

// The `.LONGNAME` value bytes for `text`: type FD FF, little-endian length, the text.
inline std::string LongNameValue(const std::string& text) {
  std::string value = "\xFD\xFF";
  value += static_cast<char>(text.size() & 0xFF);
  value += static_cast<char>((text.size() >> 8) & 0xFF);
  return value + text;
}

inline constexpr const char* kLongNameXattr = "user..LONGNAME";

class CopyTest : public ::testing::Test {
 protected:
  explicit CopyTest(std::vector<std::string> extra = {}) : host(MakeDrives(std::move(extra))) {}

  testing::TempDir longDrive;   // C:
  testing::TempDir shortDrive;  // D:
  std::unique_ptr<linuxhost::LinuxHost> host;
  FaultHost fault{*host};

  // Linux path of a file on C: or D:.
  std::string OnC(const std::string& relative) const { return longDrive / relative; }
  std::string OnD(const std::string& relative) const { return shortDrive / relative; }

  std::vector<std::string> TreeOfC(const std::string& relative = "") const {
    return testing::ListTree(relative.empty() ? longDrive.path() : OnC(relative));
  }
  std::vector<std::string> TreeOfD(const std::string& relative = "") const {
    return testing::ListTree(relative.empty() ? shortDrive.path() : OnD(relative));
  }

  void SetAttributes(const char* path, std::uint32_t word) {
    testing::SetAttributes(*host, path, word);
  }
  std::uint32_t Attributes(const char* path) { return testing::Attributes(*host, path); }
  // The long name recorded on a Linux file, or "<none>".
  std::string RecordedLongName(const std::string& linuxPath) const {
    const auto value = testing::GetXattr(linuxPath, kLongNameXattr);
    if (!value) return "<none>";
    if (value->size() < 4 || value->substr(0, 2) != "\xFD\xFF") return "<bad type>";
    return value->substr(4);
  }

 private:
  std::unique_ptr<linuxhost::LinuxHost> MakeDrives(std::vector<std::string> extra) {
    extra.push_back("VYR_DRIVE_C=" + longDrive.path());
    extra.push_back("VYR_DRIVE_D=" + shortDrive.path());
    extra.push_back("VYR_DRIVE_D_OPTIONS=shortnames");
    return testing::MakeHost(extra);
  }
};

}  // namespace vyr::copytest
