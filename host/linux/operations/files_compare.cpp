// HostCompareFiles: pairs of files compared byte for byte, side by side on as many threads as
// copy files. Each name is resolved on the caller's thread, as HostOpen resolves one to read;
// the opening, checking, reading and comparing run on the threads, a group of pairs at a time
// so that few files are open at once.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include "host/linux/errno_status.h"
#include "host/linux/file_state.h"
#include "host/linux/linux_host.h"
#include "host/linux/threads/on_threads.h"
#include "host/linux/paths/path_resolver.h"
#include "host/linux/unique_fd.h"

namespace vyr::linuxhost {
namespace {

// Pairs resolved and then compared together; at most twice as many files are open at once.
constexpr std::size_t kCompareGroup = 256;
// Bytes read of each file at a time, by each thread.
constexpr std::size_t kCompareChunk = 256 * 1024;
// A thread is started for every so many pairs of a group or bytes of them (by the sizes the
// caller expects): a few small files are compared on the caller's thread alone.
constexpr std::size_t kPairsPerThread = 8;
constexpr std::uint64_t kBytesPerThread = 256 * 1024;

// Where one file of a pair was found: resolved, or the status HostOpen would give.
struct Found {
  HostStatus status = status::kOk;
  Location loc;
};

// Resolves `path` as HostOpen does a file to open for reading.
void Find(FileState& fs, const char* path, Found* f) {
  f->loc = Location{};
  if (path == nullptr) {
    f->status = status::kInvalidParameter;
    return;
  }
  f->status = Resolve(fs, path, &f->loc);
  if (f->status != status::kOk) return;
  if (f->loc.isRoot || (f->loc.entry && f->loc.entry->kind == EntryKind::kDirectory))
    f->status = status::kAccessDenied;
  else if (!f->loc.IsFile())
    f->status = status::kFileNotFound;
}

// Opens the file found as HostOpen opens an existing one to read: a regular file, never a
// link followed nor a FIFO waited for (the listing found a file there; what stands there now
// is checked on the descriptor), its share modes asked of the files the host holds open.
HostStatus OpenFound(const FileState& fs, const Found& f, UniqueFd* fd, struct stat* st) {
  if (f.status != status::kOk) return f.status;
  const char* name = f.loc.entry->linuxName.c_str();
  fd->Reset(openat(f.loc.dirFd(), name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!fd->valid() && errno == ELOOP) return status::kAccessDenied;
  if (!fd->valid()) return StatusFromErrno(errno);
  if (fstat(fd->get(), st) != 0) return StatusFromErrno(errno);
  if (!S_ISREG(st->st_mode)) return status::kAccessDenied;
  if (!fs.openFiles.SharingAllows(st->st_dev, st->st_ino, true, false, kDenyNone))
    return status::kSharingViolation;
  return status::kOk;
}

// Reads up to `length` bytes; fewer only at the end of the file (a regular file reads short
// nowhere else).
ssize_t ReadChunk(int fd, char* buffer, std::size_t length) {
  for (;;) {
    const ssize_t n = read(fd, buffer, length);
    if (n >= 0 || errno != EINTR) return n;
  }
}

// Compares the pair whose files were found as `first` and `second` into `r`, reading through
// `left` and `right` (`chunk` bytes each).
void ComparePair(const FileState& fs, const Found& first, const Found& second,
                 FileCompareRequest* r, char* left, char* right, std::size_t chunk) {
  r->same = false;
  r->differsAt = 0;
  r->failedOnSecond = false;
  r->failedReading = false;
  UniqueFd a;
  UniqueFd b;
  struct stat st;
  if ((r->status = OpenFound(fs, first, &a, &st)) != status::kOk) return;
  if ((r->status = OpenFound(fs, second, &b, &st)) != status::kOk) {
    r->failedOnSecond = true;
    return;
  }
  std::uint64_t offset = 0;
  for (;;) {
    const ssize_t gotLeft = ReadChunk(a.get(), left, chunk);
    if (gotLeft < 0) {
      r->status = StatusFromErrno(errno);
      r->failedReading = true;
      return;
    }
    const ssize_t gotRight = ReadChunk(b.get(), right, chunk);
    if (gotRight < 0) {
      r->status = StatusFromErrno(errno);
      r->failedReading = true;
      r->failedOnSecond = true;
      return;
    }
    const auto common = static_cast<std::size_t>(std::min(gotLeft, gotRight));
    if (std::memcmp(left, right, common) != 0 || gotLeft != gotRight) {
      r->differsAt = offset + static_cast<std::uint64_t>(
                                  std::mismatch(left, left + common, right).first - left);
      return;
    }
    offset += common;
    if (common < chunk) break;
  }
  r->same = true;
}

}  // namespace

HostStatus LinuxHost::HostCompareFiles(FileCompareRequest* requests, std::uint32_t count) {
  if (count != 0 && requests == nullptr) return status::kInvalidParameter;
  FileState& fs = *files_;
  const std::size_t threads = HostQueryCopyThreads();
  HostStatus firstFailure = status::kOk;
  std::vector<Found> found;
  for (std::uint32_t start = 0; start < count; start += kCompareGroup) {
    const std::size_t n = std::min<std::size_t>(kCompareGroup, count - start);
    FileCompareRequest* group = requests + start;
    // Names are resolved here, where the host's state is; what the threads use of it (the
    // directories' descriptors, the open files' share modes) stands still meanwhile.
    found.assign(2 * n, Found{});
    std::uint64_t bytes = 0;
    std::uint64_t largest = 0;
    for (std::size_t i = 0; i < n; ++i) {
      Find(fs, group[i].first, &found[2 * i]);
      Find(fs, group[i].second, &found[2 * i + 1]);
      bytes += group[i].expectedSize;
      largest = std::max<std::uint64_t>(largest, group[i].expectedSize);
    }
    // Files smaller than a chunk are read whole, with the byte past the expected end that
    // tells a file grown since; the buffers are left unfilled, as every read fills them.
    const auto chunk = static_cast<std::size_t>(
        std::min<std::uint64_t>(kCompareChunk, (largest + 1 + 4095) / 4096 * 4096));
    const std::size_t parts = static_cast<std::size_t>(std::max<std::uint64_t>(
        1, std::min<std::uint64_t>(
               {threads, n, n / kPairsPerThread + bytes / kBytesPerThread})));
    std::atomic<std::size_t> next{0};
    OnThreads(fs.executor, parts, [&](std::size_t) {
      std::unique_ptr<char[]> left;
      std::unique_ptr<char[]> right;
      try {
        left.reset(new char[chunk]);
        right.reset(new char[chunk]);
      } catch (const std::bad_alloc&) {
        for (std::size_t i; (i = next.fetch_add(1)) < n;) group[i].status = status::kNotEnoughMemory;
        return;
      }
      for (std::size_t i; (i = next.fetch_add(1)) < n;)
        ComparePair(fs, found[2 * i], found[2 * i + 1], &group[i], left.get(), right.get(),
                    chunk);
    });
    for (std::size_t i = 0; i < n && firstFailure == status::kOk; ++i)
      firstFailure = group[i].status;
  }
  return firstFailure;
}

}  // namespace vyr::linuxhost
