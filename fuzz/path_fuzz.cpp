// VYR path resolution: a few operations on arbitrary paths against a small drive that holds
// symbolic links out of it. Nothing outside the drive's root is ever reached: the sentinel file
// outside keeps its bytes and times, the directory outside keeps its entries, no query
// describes the sentinel, no read yields its bytes and no copy brings them in.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "host/ea_list.h"

namespace {

namespace fs = std::filesystem;
using vyr::fuzz::Check;

// The size doubles as a fingerprint by which queries, reads and copies of the sentinel are
// recognised.
constexpr std::size_t kSentinelSize = 4242;  // no file inside the drive has this size

// Paths as the Linux file system knows them, with the baseline that CheckOutside compares against.
struct Layout {
  std::string root;     // the drive
  std::string outside;  // beside it
  std::string sentinel;
  std::string sentinelBytes;
  struct stat sentinelStat {};
};

// Rebuilds the drive from nothing, so that one input's changes can't affect the next. The links
// cover absolute and relative targets, to a directory and to a file, at different depths.
void MakeDrive(const Layout& layout) {
  std::error_code ec;
  fs::remove_all(layout.root, ec);
  vyr::testing::MakeDirs(layout.root + "/A/B");
  vyr::testing::WriteFile(layout.root + "/A/f.txt", "inside");
  vyr::testing::WriteFile(layout.root + "/top.txt", "top");
  symlink(layout.outside.c_str(), (layout.root + "/out").c_str());
  // A relative target counts from the link's own directory: from A, the first `..` reaches the
  // drive's root and the second its parent, where `outside` lies.
  symlink("../../outside", (layout.root + "/A/up").c_str());
  symlink(layout.sentinel.c_str(), (layout.root + "/sent").c_str());
  symlink("../../../outside/sentinel", (layout.root + "/A/B/sent2").c_str());
}

// The static local runs the lambda once per process; later calls return the same layout, so the
// baseline spans all inputs.
const Layout& Setup() {
  static Layout layout = [] {
    Layout l;
    l.root = vyr::fuzz::Scratch() / "drive";
    l.outside = vyr::fuzz::Scratch() / "outside";
    l.sentinel = l.outside + "/sentinel";
    l.sentinelBytes = std::string(kSentinelSize, 'S');
    vyr::testing::MakeDirs(l.outside + "/sub");
    vyr::testing::WriteFile(l.sentinel, l.sentinelBytes);
    vyr::testing::SetXattr(l.sentinel, "user.SENTINEL", "outside");
    // An access time older than the last write, so that any read moves it.
    const timespec times[2] = {{1000000000, 0}, {1100000000, 0}};
    utimensat(AT_FDCWD, l.sentinel.c_str(), times, 0);
    // The baseline is taken after the last change to the sentinel. Writing it, setting its
    // attribute and setting its times each move the change time, so an earlier stat would make
    // CheckOutside fail.
    stat(l.sentinel.c_str(), &l.sentinelStat);
    MakeDrive(l);
    return l;
  }();
  return layout;
}

// Looks at the sentinel through stat and its attribute only, never opening it, because a read here
// would move the access time that the check relies on.
void CheckOutside(const Layout& layout) {
  struct stat now {};
  Check(stat(layout.sentinel.c_str(), &now) == 0, "the sentinel is gone");
  Check(now.st_size == static_cast<off_t>(kSentinelSize), "the sentinel's size changed");
  Check(now.st_mtim.tv_sec == layout.sentinelStat.st_mtim.tv_sec, "the sentinel was written");
  // The change time is compared to the nanosecond. Unlike the modification time, it can't be set
  // back through utimensat, so it also betrays a write whose times were restored.
  Check(now.st_ctim.tv_sec == layout.sentinelStat.st_ctim.tv_sec &&
            now.st_ctim.tv_nsec == layout.sentinelStat.st_ctim.tv_nsec,
        "the sentinel's attributes or permissions changed");
  Check(now.st_atim.tv_sec == layout.sentinelStat.st_atim.tv_sec, "the sentinel was read");
  Check(vyr::testing::ListTree(layout.outside) == std::vector<std::string>{"sentinel", "sub/"},
        "the directory outside gained or lost entries");
  Check(vyr::testing::GetXattr(layout.sentinel, "user.SENTINEL") == std::string("outside"),
        "the sentinel's extended attribute changed");
  std::error_code ec;
  // By default the iterator doesn't follow links to directories, so the walk stays inside the
  // drive although `out` and `up` point elsewhere.
  for (auto it = fs::recursive_directory_iterator(layout.root, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    // is_regular_file follows links, so without the second test the planted link `sent` would
    // itself count as a 4242-byte copy.
    if (it->is_regular_file(ec) && !it->is_symlink(ec)) {
      Check(it->file_size(ec) != kSentinelSize, "the sentinel's bytes were copied into the drive");
    }
  }
}

// The drive starts with files of 3 and 6 bytes, so 4242 points to the sentinel.
bool DescribesSentinel(const vyr::FileStatus& status) {
  return status.size == kSentinelSize;
}

}  // namespace

// Input: commands separated by zero bytes; each is an operation byte and a path.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vyr;
  const Layout& layout = Setup();
  // Drive D is directory A of drive C, which puts the link `up` directly into a drive's root and
  // makes the two drives overlap.
  auto host = fuzz::HostOn(layout.root, {"VYR_DRIVE_D=" + layout.root + "/A"});
  bool changed = false;
  std::size_t at = 0;
  for (int command = 0; command < 8 && at < size; ++command) {
    // Values 0 to 10 have their own case and 11 falls to the default; an operation byte of 25
    // gives 25 % 12 = 1, a read.
    const unsigned op = data[at++] % 12;
    std::string path;
    while (at < size && data[at] != 0 && path.size() < 400)
      path.push_back(static_cast<char>(data[at++]));
    // Skips the separating zero. When the path stopped at 400 characters, the next byte is skipped
    // whatever it is, and the rest starts a new command.
    ++at;
    const char* p = path.c_str();
    FileStatus status;
    FileHandle handle = 0;
    std::uint32_t action = 0;
    switch (op) {
      case 0:
        if (host->HostQueryPathInfo(p, &status) == 0) {
          Check(!DescribesSentinel(status), "a query described the sentinel");
        }
        break;
      case 1:
        if (host->HostOpen(p, kOpenIfExists, kAccessReadOnly | kDenyNone, &handle, &action) == 0) {
          // Larger than the sentinel, so that a read that reached it could return all 4242 bytes
          // at once and be recognised.
          char buffer[8192];
          std::uint32_t got = 0;
          host->HostRead(handle, buffer, sizeof buffer, &got);
          Check(got != kSentinelSize, "a read gave the sentinel's bytes");
          host->HostClose(handle);
        }
        break;
      case 2:
      case 3: {
        // Operation 2 keeps an existing file and 3 replaces it; both create a missing one.
        const std::uint32_t actions = (op == 2 ? kOpenIfExists : kReplaceIfExists) | kCreateIfNew;
        if (host->HostOpen(p, actions, kAccessReadWrite | kDenyNone, &handle, &action) == 0) {
          std::uint32_t wrote = 0;
          host->HostWrite(handle, "x", 1, &wrote);
          host->HostClose(handle);
        }
        changed = true;
        break;
      }
      case 4:
        host->HostCreateDir(p);
        changed = true;
        break;
      case 5:
        // The path is tried as a file, a directory and a tree in turn. Results are ignored, since
        // only the effect outside the drive matters.
        host->HostDelete(p);
        host->HostDeleteDir(p);
        host->HostDeleteTree(p);
        changed = true;
        break;
      case 6:
        status.attributes = kAttrReadOnly | kAttrHidden;
        host->HostSetPathInfo(p, status);
        changed = true;
        break;
      case 7: {
        SearchHandle search = 0;
        FindEntry entry;
        if (host->HostFindFirst(p, 0x37, &search, &entry) == 0) {
          for (int n = 0; n < 64; ++n) {
            // By size, not name: a command may have made a file named "sentinel" inside.
            Check(!DescribesSentinel(entry.status), "a search listed the sentinel");
            if (host->HostFindNext(search, &entry) != 0) break;
          }
          host->HostFindClose(search);
        }
        break;
      }
      case 8:
        // The path serves once as source and once as target, so both sides of a move are resolved.
        host->HostMove(p, "C:\\moved");
        host->HostMove("C:\\top.txt", p);
        changed = true;
        break;
      case 9: {
        unsigned char list[4096];
        if (host->HostQueryEas(p, nullptr, list, sizeof list, nullptr) == 0) {
          // Built with an explicit length, because the list contains zero bytes at which a C
          // string would end.
          const std::string bytes(reinterpret_cast<char*>(list), sizeof list);
          Check(bytes.find("SENTINEL") == std::string::npos, "the sentinel's attributes were read");
        }
        // For a name of 4 and a value of 3 bytes this is 4 + 9 + 4 + 3 = 20 bytes.
        unsigned char set[ea::SingleListSize(4, 3)];
        ea::EncodeSingle(set, "MARK", 0, "abc", 3);
        host->HostSetEas(p, set, false);
        changed = true;
        break;
      }
      case 10:
        host->HostCopy(p, "C:\\copied", kCopyReplace);
        host->HostCopy("C:\\A\\f.txt", p, kCopyReplace);
        changed = true;
        break;
      default:
        host->HostSetCurrentDir(p);
        break;
    }
  }
  // The host goes first, so that anything its destructor does is covered by the check as well.
  host.reset();
  CheckOutside(layout);
  // Comes after CheckOutside, which has to see the drive as the commands left it. Inputs that only
  // read skip the rebuild.
  if (changed) MakeDrive(layout);
  return 0;
}
