// HostCopyFiles: many files, each whole or not at all, on the copy threads. Every request is
// checked and its copy made under an invisible name beside its target; one flush puts all of
// the copies on stable storage; then each is renamed onto its target and a last flush makes
// the renames durable. So a run of N files costs two flushes, not two per file. Each rename
// that replaces a file holds a descriptor of it, so that the freeing of its blocks (on a file
// system mounted with `discard`, a discard each) is left to the release threads
// (durability.h) instead of the rename.
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "host/ea_list.h"
#include "host/linux/copying/copy_pool.h"
#include "host/linux/errno_status.h"
#include "host/linux/copying/file_copier.h"
#include "host/linux/file_state.h"
#include "host/linux/copying/link_base.h"
#include "host/linux/linux_host.h"
#include "host/linux/paths/path_resolver.h"
#include "host/linux/durability/work_names.h"
#include "host/linux/attributes/xattr_list.h"

namespace vyr::linuxhost {
namespace {

constexpr std::size_t kMaxXattrKey = 255;

// A name in the target's directory that no drive shows, named in the drive's record of
// working entries first (synced for all the requests at once, before the copies).
std::string InvisibleName(const Location& dst) {
  if (dst.drive->work != nullptr) dst.drive->work->Enter(*dst.dir, false);
  return WorkName("files");
}

// One request on its way: where its source and target lie and what its copy takes.
struct Job {
  FileCopyRequest* request = nullptr;
  Location source;
  Location target;
  std::optional<DirEntry> existing;  // the file the copy replaces
  DirEntry newEntry;                 // the entry it becomes when there is none
  std::string temporary;             // the copy's Linux name until it is renamed
  CopyRules rules;
  std::optional<std::uint32_t> word;  // the word the copy takes, when not its source's
  std::vector<Xattr> extra;           // attributes set over its source's (empty: left out)
  EarlierDirPtr earlier;              // the target directory's counterpart (HostSetLinkBase)
  UniqueFd replaced;                  // the file the rename replaced, for Release
  bool made = false;                  // a copy was attempted: the temporary may stand
  bool renamed = false;               // the copy stands under the target's name
  HostStatus status = status::kOk;
};

// The word and attribute changes of a request, the attributes by their Linux keys; 254 for a
// name the host refuses, 87 for a malformed list.
HostStatus ReadChanges(const FileCopyRequest& request, Job* job) {
  if (request.attributes != kSourceAttributes) job->word = request.attributes & ~kAttrDirectory;
  if (request.eaChanges == nullptr) return status::kOk;
  const auto* list = static_cast<const unsigned char*>(request.eaChanges);
  HostStatus nameStatus = status::kOk;
  const bool wellFormed = ea::ForEachEntry(list, le::Get32(list), [&](const ea::EntryView& e) {
    std::string key = "user.";
    key.append(e.name);
    if (e.name.find('\0') != std::string_view::npos || key.size() > kMaxXattrKey ||
        IsDosAttribKey(key)) {
      nameStatus = status::kInvalidEaName;
      return;
    }
    job->extra.push_back(
        {std::move(key), std::string(reinterpret_cast<const char*>(e.value), e.valueLength)});
  });
  if (!wellFormed) return status::kInvalidParameter;
  return nameStatus;
}

// Checks one request and fills its job; nothing on disk changes.
HostStatus Prepare(FileState& fs, std::uint32_t options, Job* job) {
  const FileCopyRequest& r = *job->request;
  if (r.source == nullptr || r.target == nullptr) return status::kInvalidParameter;
  CheckedPath sourcePath;
  CheckedPath targetPath;
  if (HostStatus s = CheckPath(fs, r.source, &sourcePath); s != status::kOk) return s;
  if (HostStatus s = CheckPath(fs, r.target, &targetPath); s != status::kOk) return s;
  if (HostStatus s = Resolve(fs, std::move(sourcePath), &job->source); s != status::kOk) return s;
  if (!job->source.Visible()) return status::kFileNotFound;
  if (!job->source.IsFile()) return status::kAccessDenied;
  if (HostStatus s = Resolve(fs, std::move(targetPath), &job->target); s != status::kOk) return s;
  Location& dst = job->target;
  if (HostStatus s = dst.drive->BeginChange(); s != status::kOk) return s;
  if (dst.isRoot) return status::kAccessDenied;
  if (dst.entry) {
    if (dst.entry->kind != EntryKind::kFile || (options & kCopyReplace) == 0) {
      return status::kAccessDenied;
    }
    // A file copied onto itself stays as it is.
    struct stat a;
    struct stat b;
    const Location& src = job->source;
    if (fstatat(src.dirFd(), src.entry->linuxName.c_str(), &a, AT_SYMLINK_NOFOLLOW) == 0 &&
        fstatat(dst.dirFd(), dst.entry->linuxName.c_str(), &b, AT_SYMLINK_NOFOLLOW) == 0 &&
        a.st_dev == b.st_dev && a.st_ino == b.st_ino) {
      return status::kAccessDenied;
    }
    job->existing = *dst.entry;
  } else {
    if (HostStatus s = NewLinuxName(fs, dst, &job->newEntry.linuxName); s != status::kOk) return s;
    job->newEntry.name = dst.name;
    job->newEntry.folded = dst.folded;
    job->newEntry.kind = EntryKind::kFile;
  }
  if (HostStatus s = ReadChanges(r, job); s != status::kOk) return s;
  job->rules.sourceNoEas = job->source.drive->noEas;
  job->rules.targetNoEas = dst.drive->noEas;
  job->rules.failIfEasLost = (options & kCopyFailIfEasLost) != 0;
  job->rules.targetRemovals = dst.drive->removals.get();
  job->temporary = InvisibleName(dst);
  job->earlier = EarlierDirOf(fs, dst);
  return status::kOk;
}

// The work on the jobs that threads share: each copy made under its temporary name, then each
// renamed onto its target. `threads` threads do it (the caller's and tasks of the host's
// pool), on batches of
// consecutive jobs of one target directory (at most kFilesPerBatch), each batch in its order
// by the thread that takes it: entries created or replaced in one directory from several
// threads at once wait for each other on the directory's lock. A rename that replaces a file
// would free that file's blocks, which on a file system mounted with `discard` is a discard
// the rename waits for; with more than one thread it holds a descriptor of the file instead
// (as far as `releases` allows), which the release threads close later. One thread (the
// caller's alone) runs no other, and frees the files as it renames.
class Workers {
 public:
  enum class Phase { kCopy, kRename };

  Workers(Executor& executor, std::vector<Job>& jobs, unsigned threads, Releases& releases)
      : executor_(executor),
        jobs_(jobs),
        threads_(threads),
        releases_(threads > 1 ? &releases : nullptr) {
    for (std::size_t begin = 0; begin < jobs.size();) {
      std::size_t end = begin + 1;
      while (end < jobs.size() && end - begin < kFilesPerBatch &&
             jobs[end].target.dirId == jobs[begin].target.dirId)
        ++end;
      batches_.push_back({begin, end});
      begin = end;
    }
  }

  void Run(Phase phase) {
    phase_ = phase;
    next_ = 0;
    TaskGroup group(executor_, threads_ > 1 ? threads_ - 1 : 0);
    for (unsigned i = 1; i < threads_ && i < batches_.size(); ++i) {
      // Tasks that no thread can take leave the work to those that run, and to the caller.
      if (!group.Submit({&Workers::Task, this, 0})) break;
    }
    Work(false);
    group.Wait();
  }

 private:
  static void Task(void* self, std::size_t) { static_cast<Workers*>(self)->Work(true); }

  void Work(bool worker) {
    // One copier per kind of rules, each keeping its buffer between copies.
    std::array<std::optional<FileCopier>, 8> copiers;
    for (;;) {
      const std::size_t b = next_.fetch_add(1);
      if (b >= batches_.size()) return;
      for (std::size_t i = batches_[b].first; i < batches_[b].second; ++i) {
        if (phase_ == Phase::kCopy)
          Copy(jobs_[i], copiers, worker);
        else
          Rename(jobs_[i], releases_);
      }
    }
  }

  static void Copy(Job& job, std::array<std::optional<FileCopier>, 8>& copiers, bool worker) {
    if (job.status != status::kOk) return;
    const std::size_t kind = (job.rules.sourceNoEas ? 1u : 0u) | (job.rules.targetNoEas ? 2u : 0u) |
                             (job.rules.failIfEasLost ? 4u : 0u);
    try {
      if (!copiers[kind]) {
        copiers[kind].emplace(job.rules);
        if (worker) copiers[kind]->StartWritebackOfCopies();
      }
      UniqueFd in;
      job.status =
          FileCopier::OpenSource(job.source.dirFd(), job.source.entry->linuxName.c_str(), &in);
      if (job.status != status::kOk) return;
      job.made = true;
      // An unchanged file is linked under the temporary name, from the name it ends under.
      const std::string& name = job.existing ? job.existing->linuxName : job.newEntry.linuxName;
      const EarlierFile earlier{job.earlier ? job.earlier->get() : -1, name.c_str()};
      job.status =
          copiers[kind]->CopyFrom(in.get(), job.target.dirFd(), job.temporary.c_str(), false,
                                  job.extra, job.word, nullptr, job.earlier ? &earlier : nullptr);
    } catch (const std::bad_alloc&) {
      job.status = status::kNotEnoughMemory;
    }
  }

  static void Rename(Job& job, Releases* releases) {
    if (job.status != status::kOk) return;
    const int dir = job.target.dirFd();
    if (job.existing && releases != nullptr && releases->Reserve()) {
      job.replaced.Reset(openat(dir, job.existing->linuxName.c_str(),
                                O_PATH | O_NOFOLLOW | O_CLOEXEC));
      if (!job.replaced.valid()) releases->Drop();
    }
    const int r = job.existing
                      ? renameat(dir, job.temporary.c_str(), dir, job.existing->linuxName.c_str())
                      : renameat2(dir, job.temporary.c_str(), dir, job.newEntry.linuxName.c_str(),
                                  RENAME_NOREPLACE);
    if (r != 0) {
      job.status = StatusFromErrno(errno);
      if (job.replaced.valid()) {
        job.replaced.Reset();
        releases->Drop();
      }
    } else {
      job.renamed = true;
    }
  }

  Executor& executor_;
  std::vector<Job>& jobs_;
  unsigned threads_;
  Releases* releases_;  // null: the renames free what they replace
  Phase phase_ = Phase::kCopy;
  std::vector<std::pair<std::size_t, std::size_t>> batches_;  // [begin, end) of jobs
  std::atomic<std::size_t> next_{0};
};

// Tells the host's listing of a renamed job's directory what stands there now.
void Listed(FileState& fs, Job& job) {
  Location& dst = job.target;
  try {
    if (!job.existing) dst.listing->Add(job.newEntry);
    DirCache::Changed(dst.listing);
  } catch (const std::bad_alloc&) {
    // The copy stands; the listing is read again when next needed.
    DirCache::ReadAgain(dst.listing.get());
  }
  fs.durability.Wrote(dst.dirId.first, dst.dirFd());
  if (job.replaced.valid())
    fs.durability.Release(dst.dirId.first, dst.dirFd(), std::move(job.replaced));
}

HostStatus CopyFiles(FileState& fs, FileCopyRequest* requests, std::uint32_t count,
                     std::uint32_t options) {
  std::vector<Job> jobs(count);
  std::size_t ready = 0;
  for (std::uint32_t i = 0; i < count; ++i) {
    jobs[i].request = &requests[i];
    jobs[i].status = Prepare(fs, options, &jobs[i]);
    if (jobs[i].status == status::kOk) ++ready;
  }
  if (ready != 0) {
    // Whatever the copies make is left for the flush below; a removal before it is flushed
    // first.
    HostStatus flushed = fs.durability.BeforeWrite();
    const Job* first = nullptr;
    for (Job& job : jobs) {
      if (job.status != status::kOk) continue;
      if (flushed != status::kOk) {
        job.status = flushed;
        continue;
      }
      fs.durability.Wrote(job.target.dirId.first, job.target.dirFd());
      if (first == nullptr) first = &job;
    }
    if (first != nullptr) {
      for (Job& job : jobs)
        if (job.status == status::kOk && job.target.drive->work != nullptr)
          job.target.drive->work->Sync();
      const unsigned threads =
          fs.copyThreads != 0 ? fs.copyThreads : DefaultCopyThreads(first->target.dirFd());
      Workers workers(fs.executor, jobs, threads, fs.durability.releases());
      workers.Run(Workers::Phase::kCopy);
      // Every copy is on stable storage before any of them takes its target's name.
      flushed = fs.durability.FlushAll();
      for (Job& job : jobs)
        if (job.status == status::kOk && flushed != status::kOk) job.status = flushed;
      workers.Run(Workers::Phase::kRename);
      for (Job& job : jobs) {
        if (job.renamed) {
          Listed(fs, job);
        } else if (job.made) {
          unlinkat(job.target.dirFd(), job.temporary.c_str(), 0);
          DirCache::Changed(job.target.listing);
        }
      }
    }
  }
  // The renames are on stable storage when the call returns; the files they replaced are
  // freed meanwhile (durability.h).
  const HostStatus flushed = fs.durability.FlushAllButReleases();
  HostStatus result = status::kOk;
  for (Job& job : jobs) {
    job.request->status = job.status;
    if (result == status::kOk) result = job.status;
  }
  return result != status::kOk ? result : flushed;
}

}  // namespace

HostStatus LinuxHost::HostCopyFiles(FileCopyRequest* requests, std::uint32_t count,
                                    std::uint32_t options) {
  if (requests == nullptr && count != 0) return status::kInvalidParameter;
  // A shortage of the host's own memory can only come before any copy is made (the copies
  // and renames meet theirs one request at a time), so it changes nothing.
  try {
    return CopyFiles(*files_, requests, count, options);
  } catch (const std::bad_alloc&) {
    for (std::uint32_t i = 0; i < count; ++i) requests[i].status = status::kNotEnoughMemory;
    return status::kNotEnoughMemory;
  }
}

}  // namespace vyr::linuxhost
