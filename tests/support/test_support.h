// Helpers for tests: temporary directories that become drives, hosts made from an environment,
// and direct Linux access to files and extended attributes for checking what a run left.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/linux/linux_host.h"

namespace vyr::testing {

// A fresh directory under $TMPDIR (or /tmp), or under `base` when given, removed with
// everything below it at destruction.
class TempDir {
 public:
  TempDir();
  explicit TempDir(const std::string& base);
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  // path() + "/" + relative
  std::string operator/(const std::string& relative) const { return path_ + "/" + relative; }

 private:
  std::string path_;
};

// A LinuxHost configured from "NAME=value" strings, exactly as the environment configures it.
std::unique_ptr<linuxhost::LinuxHost> MakeHost(const std::vector<std::string>& environment);

// An entry's attribute word through the host: set (the entry's times kept) or read. Each
// records a test failure when the host refuses.
void SetAttributes(Host& host, const char* path, std::uint32_t word);
std::uint32_t Attributes(Host& host, const char* path);

// Direct Linux access (paths are Linux paths). Each aborts the test on failure where noted.
void MakeDirs(const std::string& path);                             // mkdir -p
void WriteFile(const std::string& path, const std::string& bytes);  // creates or replaces
std::optional<std::string> ReadFile(const std::string& path);       // none when unreadable
bool Exists(const std::string& path);                               // lstat succeeds
std::optional<std::string> GetXattr(const std::string& path, const std::string& name);
void SetXattr(const std::string& path, const std::string& name, const std::string& value);
std::vector<std::string> ListXattrs(const std::string& path);  // sorted
// `size` bytes that seed `seed` always gives, and no other seed: file contents that do not
// compress and that a test can tell apart.
std::string RandomBytes(std::size_t size, unsigned seed);
// Every entry below `root` as relative paths, sorted; directories end with '/'.
std::vector<std::string> ListTree(const std::string& root);

// Fields of the store's fixed-size records: a little-endian number of `width` bytes (2 or 4) at
// `offset`, and the zero-terminated text of a `width`-byte field, none when it lacks its
// terminator or a byte behind it is not 0.
std::uint32_t LeField(const std::string& bytes, std::size_t offset, std::size_t width);
std::optional<std::string> TextField(const std::string& bytes, std::size_t offset,
                                     std::size_t width);

}  // namespace vyr::testing
