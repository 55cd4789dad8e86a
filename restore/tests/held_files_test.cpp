// Files that another process holds open while the programs replace or remove them: a second run
// of vyr-mkarchive replacing the archive's desktop copy and key copies, and vyr-restore putting
// live files back and removing added ones. Each descriptor and each shared mapping keeps reading
// the bytes of its own file as they were, and what is written through them reaches no file of
// the drives: every file the programs make is a new one.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "inspector/tests/store_bytes.h"
#include "restore/tests/restore_fixture.h"
#include "tests/e2e/e2e_support.h"

namespace vyr::restore {
namespace {

namespace fs = std::filesystem;

// `size` bytes that tell `seed` apart from every other seed at any offset.
std::string Pattern(const std::string& seed, std::size_t size) {
  std::string bytes;
  while (bytes.size() < size) bytes += seed + ";" + std::to_string(bytes.size()) + "|";
  bytes.resize(size);
  return bytes;
}

// One file held open for reading and writing, and mapped shared, by this process.
class HeldFile {
 public:
  explicit HeldFile(const std::string& path) : path_(path) {
    fd_ = open(path.c_str(), O_RDWR | O_CLOEXEC);
    EXPECT_GE(fd_, 0) << path << ": " << std::strerror(errno);
    struct stat st {};
    if (fd_ >= 0) fstat(fd_, &st);
    size_ = static_cast<std::size_t>(st.st_size);
    bytes_ = vyr::testing::ReadFile(path).value_or("");
    if (fd_ >= 0 && size_ > 0) {
      map_ = mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, 0);
      EXPECT_NE(map_, MAP_FAILED) << path << ": " << std::strerror(errno);
    }
  }
  ~HeldFile() {
    if (map_ != MAP_FAILED) munmap(map_, size_);
    if (fd_ >= 0) close(fd_);
  }
  HeldFile(const HeldFile&) = delete;
  HeldFile& operator=(const HeldFile&) = delete;

  // Whether the descriptor and the mapping both read what the file held when it was opened.
  void ExpectOwnBytes() const {
    std::string read(bytes_.size() + 1, '\0');
    const ssize_t got = pread(fd_, read.data(), read.size(), 0);
    read.resize(got < 0 ? 0 : static_cast<std::size_t>(got));
    EXPECT_EQ(read, bytes_) << path_ << ": its descriptor reads another file's bytes";
    if (map_ != MAP_FAILED) {
      EXPECT_EQ(std::string(static_cast<const char*>(map_), size_), bytes_.substr(0, size_))
          << path_ << ": its mapping shows another file's bytes";
    }
  }

  // Writes through the descriptor (over its start and past its end) and the mapping (its last
  // byte), and flushes both; what it holds from now on is its own bytes so changed.
  void WriteThrough() {
    const std::string mark = Pattern("written through " + path_, std::min<std::size_t>(size_, 64));
    const std::size_t end = bytes_.size();
    EXPECT_EQ(pwrite(fd_, mark.data(), mark.size(), 0), static_cast<ssize_t>(mark.size()));
    EXPECT_EQ(pwrite(fd_, mark.data(), mark.size(), static_cast<off_t>(end + 100)),
              static_cast<ssize_t>(mark.size()));
    bytes_.replace(0, mark.size(), mark);
    bytes_ += std::string(100, '\0') + mark;
    EXPECT_EQ(fdatasync(fd_), 0);
    if (map_ != MAP_FAILED) {
      static_cast<char*>(map_)[size_ - 1] = '#';
      bytes_[size_ - 1] = '#';
      EXPECT_EQ(msync(map_, size_, MS_SYNC), 0);
    }
  }

 private:
  std::string path_;
  int fd_ = -1;
  void* map_ = MAP_FAILED;
  std::size_t size_ = 0;
  std::string bytes_;
};

using HeldFiles = std::vector<std::unique_ptr<HeldFile>>;

class HeldFilesTest : public RestoreFixture {
 protected:
  // Files of the desktop in one folder, all of one size, so that any reuse of one file's blocks
  // for another's copy would fit.
  static constexpr int kFiles = 24;
  static constexpr std::size_t kSize = 6000;
  std::string Numbered(int i) { return "Held/file " + std::to_string(i) + ".txt"; }
  void WriteDesktop(const std::string& round) {
    for (int i = 0; i < kFiles; ++i) File(Desk(Numbered(i)), Pattern(round + " " + Numbered(i), kSize));
  }

  // Holds `path` when it has bytes to map.
  void Hold(const std::string& path, HeldFiles* held) {
    struct stat st {};
    if (stat(path.c_str(), &st) == 0 && st.st_size > 0) held->push_back(std::make_unique<HeldFile>(path));
  }

  // Every held file reads its own bytes; then writes through each change no file of the drives
  // (the store included), and leave no entry of the programs behind.
  void ExpectNothingShared(HeldFiles& held) {
    for (const auto& h : held) h->ExpectOwnBytes();
    const std::map<std::string, std::string> before = Everything();
    for (const auto& [path, text] : before)
      EXPECT_EQ(path.find('\x01'), std::string::npos) << "left behind: " << path;
    for (const auto& h : held) h->WriteThrough();
    e2e::ExpectSame(Everything(), before);
  }
};

TEST_F(HeldFilesTest, ReplacedAndRemovedFilesKeepTheirBytesForWhoeverHoldsThem) {
  LayOut({"Plain", Kind::kPlain});
  WriteDesktop("first");
  File(Desk("Gone/inner/gone.txt"), Pattern("gone", kSize));
  testing::ProcessResult r = MkArchive();
  ASSERT_EQ(r.exitCode, 0) << r.err;

  // The second run replaces the desktop copy (whole folders and single files) and the key
  // copies directly in 0X.
  HeldFiles archived;
  const std::string copy = L("VYR/ARCHIVES/0X/DESKTOP");
  for (int i = 0; i < kFiles; ++i) Hold(copy + "/" + Numbered(i), &archived);
  Hold(copy + "/Gone/inner/gone.txt", &archived);
  Hold(copy + "/README", &archived);
  for (const std::string& name : e2e::ListDirectory(L("VYR/ARCHIVES/0X"))) {
    if (!name.ends_with('/')) Hold(L("VYR/ARCHIVES/0X/" + name), &archived);
  }
  ASSERT_GT(archived.size(), static_cast<std::size_t>(kFiles + 3));
  fs::remove_all(Desk("Gone"));
  WriteDesktop("second");
  // Every held copy is of a file that changed: an unchanged one is taken over by the new archive
  // as it stands (a link), so what its holder writes is the archive's anyway.
  File(Desk("README"), "read me, second");
  vyr::testing::WriteFile(L("CONFIG.SYS"), Pattern("config, second", 40));
  r = MkArchive();
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(e2e::Snapshot(copy), e2e::Snapshot(Desk("")));
  ExpectNothingShared(archived);
  EXPECT_EQ(e2e::Snapshot(copy), e2e::Snapshot(Desk(""))) << "the archive took a write";

  // The restore replaces changed live files and removes added ones, a folder among them.
  const std::map<std::string, std::string> archivedLive = Live();
  HeldFiles live;
  for (int i = 0; i < kFiles; ++i) {
    File(Desk(Numbered(i)), Pattern("changed " + Numbered(i), kSize));
    Hold(Desk(Numbered(i)), &live);
  }
  File(Desk("added.txt"), Pattern("added", kSize));
  File(Desk("Added/inner/added.txt"), Pattern("added inside", kSize));
  Hold(Desk("added.txt"), &live);
  Hold(Desk("Added/inner/added.txt"), &live);
  r = Restore({"--remove-added", "-q"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  e2e::ExpectSame(Live(), archivedLive);
  ExpectNothingShared(live);
  e2e::ExpectSame(Live(), archivedLive);
  // What the first round held still reads its own bytes after the restore's copies.
  for (const auto& h : archived) h->ExpectOwnBytes();
}

}  // namespace
}  // namespace vyr::restore
