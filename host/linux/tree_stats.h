// The statuses of the files of a tree that HostDeleteTree reads, taken on threads while its
// walk goes on. A status is most of the cost of reading a large tree (about 3 microseconds a
// file, all of it in the kernel), and the files' statuses need nothing of one another: the walk
// reads each directory's names and hands its files out in groups; threads read their statuses
// and record those that may be spares.
#pragma once

#include <sys/types.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "host/linux/spare_files.h"
#include "host/linux/spare_tree.h"
#include "host/linux/unique_fd.h"
#include "host/types.h"

namespace vyr::linuxhost {

class TreeStats {
 public:
  // Files of directory `number` of `files`, open as `dir`, to be looked at.
  struct Group {
    std::shared_ptr<UniqueFd> dir;
    std::uint32_t number = 0;
    std::vector<std::string> names;
  };

  // Records into `files` the files that `spares` may keep; every file must be a regular file
  // on device `dev`. Up to `threads` look at them besides the caller (none: the caller alone),
  // started as groups come.
  TreeStats(const SpareFiles& spares, SpareTree* files, dev_t dev, unsigned threads);
  // Waits for the groups handed out.
  ~TreeStats();
  TreeStats(const TreeStats&) = delete;
  TreeStats& operator=(const TreeStats&) = delete;

  // Adds the directory `name` below directory `parent` to the record; its number. Throws
  // std::bad_alloc.
  std::uint32_t AddDirectory(std::uint32_t parent, std::string_view name);
  // Hands a group out; the caller looks at it itself when many wait already or there are no
  // threads. Throws std::bad_alloc.
  void Look(Group group);
  // Whether a file was found that is not as it must be (or could not be looked at).
  bool Failed();
  // Waits for every group: kOk, or the status of the first failure met (5 for a file that is
  // not a regular file on `dev`, 8 for a shortage, a Linux failure's status).
  HostStatus Finish();

  // Groups of at most this many names, so that a large directory is shared out.
  static constexpr std::size_t kGroupFiles = 1024;

 private:
  void Work();
  // Looks at `group` and records what it found. Outside mutex_.
  void LookAt(const Group& group);
  void Fail(HostStatus status);

  const SpareFiles& spares_;
  SpareTree* const files_;
  const dev_t dev_;
  std::mutex mutex_;  // guards what follows, and *files_
  std::size_t wanted_;  // threads to start at most
  std::condition_variable work_;  // a group waits, or the end
  std::condition_variable done_;  // a group is done
  std::deque<Group> waiting_;
  std::size_t running_ = 0;  // handed out and not done, waiting ones included
  bool stopping_ = false;
  HostStatus status_ = status::kOk;
  std::vector<std::thread> threads_;
};

}  // namespace vyr::linuxhost
