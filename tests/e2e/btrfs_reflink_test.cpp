// A desktop archived onto btrfs shares its data with the desktop instead of holding a copy of
// it, with the number of copy threads the tool takes there and with eight: every extent of an
// archived file is the desktop file's own (FIEMAP: the same place on the disk, marked shared).
// A second run leaves nothing of the earlier copy behind.
// Needs root, loop devices, btrfs-progs and a mount namespace of its own (the image's mount
// vanishes with the test process, and its loop device detaches with the mount); skipped
// otherwise.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fiemap.h>
#include <linux/fs.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/e2e/e2e_support.h"
#include "tests/support/test_support.h"

namespace vyr::e2e {
namespace {

using testing::MakeDirs;
using testing::ReadFile;
using testing::SetXattr;
using testing::TempDir;
using testing::WriteFile;

struct Extent {
  std::uint64_t logical = 0;
  std::uint64_t physical = 0;
  std::uint64_t length = 0;
  bool shared = false;
};

// The extents of the file `path` as the kernel maps them; none when it cannot tell.
std::vector<Extent> Extents(const std::string& path) {
  constexpr unsigned kMost = 64;
  alignas(struct fiemap) unsigned char
      storage[sizeof(struct fiemap) + kMost * sizeof(struct fiemap_extent)] = {};
  auto* map = reinterpret_cast<struct fiemap*>(storage);
  map->fm_length = FIEMAP_MAX_OFFSET;
  map->fm_flags = FIEMAP_FLAG_SYNC;
  map->fm_extent_count = kMost;
  std::vector<Extent> out;
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return out;
  if (ioctl(fd, FS_IOC_FIEMAP, map) == 0) {
    for (unsigned i = 0; i < map->fm_mapped_extents; ++i) {
      const struct fiemap_extent& e = map->fm_extents[i];
      out.push_back(
          {e.fe_logical, e.fe_physical, e.fe_length, (e.fe_flags & FIEMAP_EXTENT_SHARED) != 0});
    }
  }
  close(fd);
  return out;
}

std::string WhyNotHere() {
  if (geteuid() != 0) return "needs root (a loop device and a mount)";
  if (access("/dev/loop-control", F_OK) != 0) return "needs loop devices";
  const ToolRun found = RunCommand({"/bin/sh", "-c", "command -v mkfs.btrfs"},
                                   {"PATH=/usr/sbin:/usr/bin:/sbin:/bin"});
  if (found.exitCode != 0) return "needs mkfs.btrfs (btrfs-progs)";
  return {};
}

class BtrfsReflinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const std::string why = WhyNotHere(); !why.empty()) GTEST_SKIP() << why;
    // Mounts made from here on are this process's alone.
    static const bool own = unshare(CLONE_NEWNS) == 0 &&
                            mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    if (!own) GTEST_SKIP() << "needs a mount namespace of its own: " << std::strerror(errno);
    const std::string image = dir_ / "btrfs.img";
    const ToolRun made =
        RunCommand({"/bin/sh", "-c",
                    "truncate -s 256M \"$0\" && mkfs.btrfs -q -f \"$0\" && mkdir \"$1\" && "
                    "mount -o loop \"$0\" \"$1\"",
                    image, mount_},
                   {"PATH=/usr/sbin:/usr/bin:/sbin:/bin"});
    ASSERT_EQ(made.exitCode, 0) << made.output;
    mounted_ = true;
  }
  void TearDown() override {
    if (mounted_) {
      EXPECT_EQ(umount2(mount_.c_str(), 0), 0) << std::strerror(errno);
    }
  }

  TempDir dir_;
  std::string mount_ = dir_ / "mnt";
  bool mounted_ = false;
};

TEST_F(BtrfsReflinkTest, TheArchivedDesktopSharesEveryExtentWithTheDesktop) {
  WriteFile(mount_ + "/CONFIG.SYS", "MEMORY=AUTO\r\n");
  std::vector<std::string> files;
  for (std::size_t i = 0; i < 24; ++i) {
    const std::string name = std::string(i % 2 == 0 ? "Photos" : "Scans/Older") + "/picture " +
                             std::to_string(i) + ".jpg";
    MakeDirs(mount_ + "/Desktop/" + name.substr(0, name.rfind('/')));
    std::string bytes(8192 + i * 40000, '\0');
    for (std::size_t b = 0; b < bytes.size(); ++b) bytes[b] = static_cast<char>((b * 31 + i) % 251);
    WriteFile(mount_ + "/Desktop/" + name, bytes);
    if (i % 3 == 0) SetXattr(mount_ + "/Desktop/" + name, "user.DOSATTRIB", "0x21");
    files.push_back(name);
  }
  WriteFile(mount_ + "/Desktop/note.txt", "small enough to lie inside the tree\n");
  sync();

  for (const char* threads : {"", "VYR_COPY_THREADS=8"}) {
    SCOPED_TRACE(*threads != '\0' ? threads : "the default number of threads");
    std::filesystem::remove_all(mount_ + "/VYR");
    std::vector<std::string> env = {"VYR_DRIVE_C=" + mount_, "VYR_DESKTOP=C:\\Desktop"};
    if (*threads != '\0') env.push_back(threads);
    const ToolRun run = RunTool(env);
    ASSERT_EQ(run.exitCode, 0) << run.output;
    const std::string archive = mount_ + "/VYR/ARCHIVES/0X/DESKTOP/";
    EXPECT_EQ(ReadFile(archive + "note.txt"), ReadFile(mount_ + "/Desktop/note.txt"));
    for (const std::string& name : files) {
      SCOPED_TRACE(name);
      EXPECT_EQ(ReadFile(archive + name), ReadFile(mount_ + "/Desktop/" + name));
      const std::vector<Extent> source = Extents(mount_ + "/Desktop/" + name);
      const std::vector<Extent> copy = Extents(archive + name);
      ASSERT_FALSE(source.empty());
      ASSERT_EQ(copy.size(), source.size());
      for (std::size_t e = 0; e < copy.size(); ++e) {
        EXPECT_EQ(copy[e].logical, source[e].logical);
        EXPECT_EQ(copy[e].physical, source[e].physical);
        EXPECT_EQ(copy[e].length, source[e].length);
        EXPECT_TRUE(copy[e].shared);
      }
    }
  }
  // A second run replaces the archive: the earlier desktop copy goes whole, nothing of it left
  // in the drive's root under a name no drive shows.
  const ToolRun second = RunTool({"VYR_DRIVE_C=" + mount_, "VYR_DESKTOP=C:\\Desktop"});
  ASSERT_EQ(second.exitCode, 0) << second.output;
  for (const std::string& name : files) {
    EXPECT_EQ(ReadFile(mount_ + "/VYR/ARCHIVES/0X/DESKTOP/" + name),
              ReadFile(mount_ + "/Desktop/" + name));
  }
  for (const std::string& name : ListDirectory(mount_)) {
    EXPECT_FALSE(name.starts_with("\x01")) << "left behind: " << name;
  }
}

}  // namespace
}  // namespace vyr::e2e
