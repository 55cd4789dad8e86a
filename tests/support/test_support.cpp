/*
 * Provides temporary trees, hosts built from environment strings, and plain Linux calls that look
 * at files without going through the host. Failures surface in three ways: setup helpers throw,
 * the attribute helpers record a gtest failure, and the optional-returning readers give none. The
 * existence and extended attribute helpers act on a symbolic link itself, not on its target.
 */
#include "tests/support/test_support.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

#include "host/le_bytes.h"

namespace vyr::testing {
namespace fs = std::filesystem;

namespace {
std::string TempBase() {
  const char* base = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset; otherwise the directory would be made directly below the
  // root.
  return base != nullptr && *base != '\0' ? base : "/tmp";
}
}  // namespace

TempDir::TempDir() : TempDir(TempBase()) {}

TempDir::TempDir(const std::string& base) {
  std::string pattern = base + "/vyr-test-XXXXXX";
  // mkdtemp replaces the six X in place, so the pattern must be a writable string, and it holds
  // the final path afterwards.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ec;
  // Read-only files and directories must not keep the tree alive.
  for (auto it = fs::recursive_directory_iterator(path_, fs::directory_options::none, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    // The mode is set before the increment descends, so a directory without read permission can
    // still be entered. Links are left out because chmod would follow them and change a target
    // that may lie outside the tree.
    if (!it->is_symlink()) chmod(it->path().c_str(), 0700);
  }
  fs::remove_all(path_, ec);
}

std::unique_ptr<linuxhost::LinuxHost> MakeHost(const std::vector<std::string>& environment) {
  std::vector<const char*> envp;
  for (const std::string& s : environment) envp.push_back(s.c_str());
  // The array needs a closing null pointer, like the envp of a process.
  envp.push_back(nullptr);
  return std::make_unique<linuxhost::LinuxHost>(linuxhost::ParseHostConfig(envp.data()));
}

void SetAttributes(Host& host, const char* path, std::uint32_t word) {
  FileStatus status;
  ASSERT_EQ(host.HostQueryPathInfo(path, &status), 0u) << path;
  // Only this field changes in the status just read, so the write puts the others back as they
  // were.
  status.attributes = word;
  ASSERT_EQ(host.HostSetPathInfo(path, status), 0u) << path;
}

std::uint32_t Attributes(Host& host, const char* path) {
  FileStatus status;
  EXPECT_EQ(host.HostQueryPathInfo(path, &status), 0u) << path;
  return status.attributes;
}

void MakeDirs(const std::string& path) {
  fs::create_directories(path);
}

std::string RandomBytes(std::size_t size, unsigned seed) {
  // The standard fixes the output of mt19937, so a seed gives the same bytes with every library;
  // each draw contributes its low 8 bits.
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(random());
  return bytes;
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) throw std::runtime_error("cannot write " + path);
  out << bytes;
}

std::optional<std::string> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream s;
  // An empty file gives an empty string, not none: inserting nothing only sets the fail bit of
  // `s`.
  s << in.rdbuf();
  return s.str();
}

bool Exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

std::optional<std::string> GetXattr(const std::string& path, const std::string& name) {
  const ssize_t n = lgetxattr(path.c_str(), name.c_str(), nullptr, 0);
  if (n < 0) return std::nullopt;
  std::string value(static_cast<std::size_t>(n), '\0');
  // The first call only asks for the size. A value that shrank in between is cut to the new length
  // below, and one that grew makes this call fail and gives none.
  const ssize_t m = lgetxattr(path.c_str(), name.c_str(), value.data(), value.size());
  if (m < 0) return std::nullopt;
  value.resize(static_cast<std::size_t>(m));
  return value;
}

void SetXattr(const std::string& path, const std::string& name, const std::string& value) {
  if (lsetxattr(path.c_str(), name.c_str(), value.data(), value.size(), 0) != 0)
    throw std::runtime_error("setxattr failed on " + path);
}

std::vector<std::string> ListXattrs(const std::string& path) {
  std::vector<std::string> names;
  const ssize_t n = llistxattr(path.c_str(), nullptr, 0);
  if (n <= 0) return names;
  std::string buffer(static_cast<std::size_t>(n), '\0');
  const ssize_t m = llistxattr(path.c_str(), buffer.data(), buffer.size());
  // Names lie end to end, each with its zero byte: for names of 1 and 2 characters m is 5, and
  // `at` goes 0, 2, 5.
  for (std::size_t at = 0; m > 0 && at < static_cast<std::size_t>(m);) {
    std::string name(buffer.c_str() + at);
    at += name.size() + 1;
    names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> ListTree(const std::string& root) {
  std::vector<std::string> out;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    std::string rel = fs::relative(it->path(), root).string();
    if (it->is_directory() && !it->is_symlink()) rel += "/";
    out.push_back(rel);
  }
  std::sort(out.begin(), out.end());
  return out;
}

std::uint32_t LeField(const std::string& bytes, std::size_t offset, std::size_t width) {
  // Any width other than 2 reads four bytes, and the whole field must lie within `bytes`.
  const auto* at = reinterpret_cast<const unsigned char*>(bytes.data() + offset);
  return width == 2 ? le::Get16(at) : le::Get32(at);
}

std::optional<std::string> TextField(const std::string& bytes, std::size_t offset,
                                     std::size_t width) {
  const std::string field = bytes.substr(offset, width);
  // For width 4, A B 0 0 gives "AB", four zeros give an empty text, and both A B C D and A B 0 C
  // give none.
  const std::size_t end = field.find('\0');
  if (end == std::string::npos) return std::nullopt;
  if (field.find_first_not_of('\0', end) != std::string::npos) return std::nullopt;
  return field.substr(0, end);
}

}  // namespace vyr::testing
