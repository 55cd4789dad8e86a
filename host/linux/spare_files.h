// Files that HostDelete removed, kept whole for files that the host makes later in the run.
//
// On a file system mounted with `discard`, every freed block costs a discard that the freeing
// call waits for, one after another on the device: removing a large tree before a new copy
// takes its place (a second run over the archive's desktop copy) took longer than the copy.
// So HostDelete of a file moves it into its drive's spare directory instead of unlinking it,
// and a copy that makes a new file there later takes a spare of about the size it needs and
// writes over its blocks: nothing is freed and nothing allocated anew. What no copy takes goes
// when the host ends, and at once when a write finds the file system full (the caller then
// tries again with the space back).
//
// A spare is a regular file of one link that this process's user and group own, so nothing is
// ever changed through a link from elsewhere and a file made from a spare has the owner that a
// new file would have. The spare directory is a name of the drive root that no drive shows,
// locked (flock) while its host lives; one that a host left behind (a kill, a power cut) is
// emptied and removed by the next host that keeps spares on that drive.
//
// Copy threads take spares side by side: a spare is linked under its new name and then
// unlinked from the spare directory (a rename between directories would hold the file
// system's one rename lock), and the spares lie in several subdirectories, so that the threads
// seldom wait for the same directory.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "host/linux/spare_tree.h"
#include "host/linux/unique_fd.h"

namespace vyr::linuxhost {

class SpareFiles {
 public:
  // The spares of the drive whose root is the open directory `rootFd` (kept open by the
  // caller for the life of this object). The spare directory is made when the first file is
  // to be kept, after those that ended hosts left behind are removed: a run that removes
  // nothing changes nothing. Without one (the root cannot be written), nothing is kept.
  // Removals run on at most `threads` threads, the caller's included (0: as many as help).
  SpareFiles(int rootFd, unsigned threads);
  // Unlinks the spares left and removes the spare directory.
  ~SpareFiles();
  SpareFiles(const SpareFiles&) = delete;
  SpareFiles& operator=(const SpareFiles&) = delete;

  // The most threads a removal may run, the caller's included.
  std::size_t threads() const { return threads_; }

  // Whether there is a spare directory to keep files in (made now if need be).
  bool CanPark();

  // Moves the file `linuxName` of `dirFd`, of status `st`, into the spare directory. True when
  // the name is gone that way; false when the file is not kept (another link, another owner,
  // another file system, no spare directory): the caller then unlinks it.
  bool Park(int dirFd, const char* linuxName, const struct stat& st);

  // Links the file `linuxName` of `dirFd`, which a rename is about to replace, into the spare
  // directory, so that the rename frees nothing. Not a spare yet: Adopt makes it one once the
  // rename is done, Unkeep takes the link back when it failed. None when it is not kept.
  struct Replaced {
    std::uint64_t number;
    long long size;
    mode_t mode;
  };
  std::optional<Replaced> KeepReplaced(int dirFd, const char* linuxName);
  void Adopt(const Replaced& replaced);
  void Unkeep(const Replaced& replaced);

  // Whether a file of status `st` may be kept as a spare: a regular file of one link that this
  // process's user and group own, which it may open for writing.
  bool Keepable(const struct stat& st) const;

  // Moves the directory `linuxName` of `dirFd`, with everything below it, into the spare
  // directory in one rename; the files of it in `files` (the keepable ones, by their paths
  // below that directory) become spares. False when the rename fails: nothing changed.
  bool ParkTree(int dirFd, const char* linuxName, SpareTree files);

  struct Taken {
    UniqueFd fd;     // open for writing, at offset 0
    long long size;  // the spare's size: bytes past the new data must be cut off
    mode_t mode;     // its permission bits
  };
  // Moves a spare, of `size` bytes or the nearest size, into `targetDir` as `targetName`, a
  // name that must be free, and opens it for writing. None when no spare can be taken there
  // (none left, another file system, the name taken): the caller creates the file anew.
  std::optional<Taken> Take(int targetDir, const char* targetName, long long size);

  // Unlinks every spare, giving their space back. True when there was one.
  bool Release();

 private:
  // A file kept alone, at "<number % kShards>/<number>".
  struct Single {
    std::uint64_t number;
    mode_t mode;
  };
  using Singles = std::multimap<long long, Single>;
  // A tree kept whole, at "t<number>", and those of its files that are spares.
  struct KeptTree {
    std::uint64_t number;
    SpareTree files;
  };
  using Trees = std::vector<std::shared_ptr<KeptTree>>;
  // The spare that Take chose, taken out of the records until it is put back.
  struct Chosen {
    Singles::node_type single;
    std::shared_ptr<KeptTree> tree;  // holds an emptied tree while the choice may go back
    std::size_t file = 0;
    long long size = 0;
    mode_t mode = 0;
  };

  static constexpr std::size_t kShards = 32;
  // Threads that unlink the spares left, side by side, unless fewer are asked for.
  static constexpr std::size_t kReleaseThreads = 16;
  // The longest path below the spare directory.
  static constexpr std::size_t kPlaceBytes = 4096;

  void RemoveLeftBehind();
  // Makes the spare directory once; whether there is one. Under mutex_.
  bool OpenDirectory();
  void Keep(long long size, const Single& single);
  // The subdirectory of spare `number`, made when its first spare comes; -1 when it cannot be.
  // Under mutex_.
  int ShardFor(std::uint64_t number);
  // Takes the spare of `size` bytes or the nearest size out of the records, with its path
  // below the spare directory in `place`; false when there is none. Under mutex_.
  bool Choose(long long size, Chosen* chosen, char (&place)[kPlaceBytes]);
  // Records a chosen spare again. Under mutex_.
  void PutBack(Chosen chosen);

  const int rootFd_;
  const std::size_t threads_;  // of a removal, the caller's included
  const uid_t user_;
  const gid_t group_;
  std::mutex mutex_;
  bool tried_ = false;  // the spare directory was made, or could not be
  UniqueFd directory_;  // none until made, or when it could not be
  std::string directoryName_;
  std::array<UniqueFd, kShards> shards_;
  dev_t dev_ = 0;
  std::uint64_t nextNumber_ = 0;  // of the next file kept alone
  std::uint64_t nextTree_ = 0;    // of the next tree kept
  Singles singles_;
  Trees trees_;  // those with spares left
};

// The names that spare directories take in a drive root.
inline constexpr char kSpareDirectoryPrefix[] = "\x01vyr-spare.";

}  // namespace vyr::linuxhost
