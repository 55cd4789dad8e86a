/*
 * Passes each copy call on to the run's host first and then, for copies that succeeded and went
 * into the working directory, adds entries and bytes to the progress line. The host's status goes
 * back to the caller whatever happens to the counting. Copies handed out for later are queued and
 * counted when the wait reports them. The setup runs a preview first, since the line and the
 * wrapper are built from its amounts.
 */
#include "driver/copy_progress.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "copy/naming.h"
#include "host/host_factory.h"
#include "host/host_setup.h"
#include "host/read_only_host.h"
#include "store/layout.h"

namespace vyr::mkarchive {
namespace {

// `path` without a trailing separator (a key directory is copied as `C:\ETC\`).
std::string WithoutTrailingSeparator(Host& host, std::string path) {
  // `C:\` is 3 characters long and keeps its separator; `C:\ETC\` has 7 and an empty last name, so
  // it becomes `C:\ETC`.
  if (path.size() > 3 && naming::LastName(host, path).empty()) path.pop_back();
  return path;
}

// Runs `count`, the line's bookkeeping: a shortage of memory there costs the line a step,
// never the run.
template <typename Count>
void Quietly(Count count) {
  try {
    count();
  } catch (...) {
  }
}

}  // namespace

CopyProgressHost::CopyProgressHost(Host& target, Host& sizes, const std::string& workingDirectory,
                                   std::map<std::string, Amount> trees, display::ProgressLine& line)
    : ForwardingHost(target),
      sizes_(sizes),
      working_(naming::FoldPath(sizes, workingDirectory) + "\\"),
      trees_(std::move(trees)),
      line_(line) {}

// A prefix test anchored at position 0. As `working_` ends in a separator, neither the directory
// itself nor a sibling whose name merely starts the same matches.
bool CopyProgressHost::Into(const char* path) {
  return naming::FoldPath(sizes_, path).rfind(working_, 0) == 0;
}

std::uint64_t CopyProgressHost::SizeOf(const char* path) {
  FileStatus info;
  return sizes_.HostQueryPathInfo(path, &info) == status::kOk ? info.size : 0;
}

HostStatus CopyProgressHost::HostCopy(const char* source, const char* target,
                                      std::uint32_t options) {
  const HostStatus s = ForwardingHost::HostCopy(source, target, options);
  if (s != status::kOk) return s;
  Quietly([&] {
    if (!Into(target)) return;
    // A source found here is a directory copied in one call; it brings the amount the preview
    // counted for it, such as 4 entries, rather than one.
    const auto tree =
        trees_.find(naming::FoldPath(sizes_, WithoutTrailingSeparator(sizes_, source)));
    if (tree != trees_.end())
      line_.Done(tree->second.entries, tree->second.bytes);
    else
      line_.Done(1, SizeOf(target));
  });
  return s;
}

HostStatus CopyProgressHost::HostCopyFiles(FileCopyRequest* requests, std::uint32_t count,
                                           std::uint32_t options) {
  const HostStatus s = ForwardingHost::HostCopyFiles(requests, count, options);
  Quietly([&] {
    // Requests are judged one by one, whatever the call as a whole returned, so the good files of
    // a partly failed batch count.
    for (std::uint32_t i = 0; i < count; ++i)
      if (requests[i].status == status::kOk && Into(requests[i].target))
        line_.Done(1, SizeOf(requests[i].target));
  });
  return s;
}

HostStatus CopyProgressHost::HostCopyLater(const char* source, const char* target,
                                           std::uint32_t options, const void* eas) {
  const HostStatus s = ForwardingHost::HostCopyLater(source, target, options, eas);
  if (s == status::kOk) {
    Pending p;
    Quietly([&] {
      p.counts = Into(target);
      if (p.counts) p.bytes = SizeOf(source);
    });
    // Files outside the working directory are queued too, because statuses are matched to this
    // queue by position.
    Quietly([&] { pending_.push_back(p); });
  }
  return s;
}

HostStatus CopyProgressHost::HostCopyWait(HostStatus* statuses, std::uint32_t count) {
  // The status of each file handed out tells which were made whole.
  std::vector<HostStatus> each;
  Quietly([&] { each.assign(pending_.size(), status::kOk); });
  // The host gets one slot per queued file even when the caller passes no array; with nothing
  // queued, or no memory for the slots, the caller's own arguments go through.
  const HostStatus s =
      ForwardingHost::HostCopyWait(each.empty() ? statuses : each.data(),
                                   each.empty() ? count : static_cast<std::uint32_t>(each.size()));
  if (!each.empty() && statuses != nullptr)
    std::memcpy(statuses, each.data(),
                sizeof(HostStatus) * std::min<std::size_t>(count, each.size()));
  for (std::size_t i = 0; i < each.size() && i < pending_.size(); ++i)
    if (each[i] == status::kOk && pending_[i].counts) line_.Done(1, pending_[i].bytes);
  // Emptied on failure too, so that position 0 of the next batch is its own first file.
  pending_.clear();
  return s;
}

HostStatus CopyProgressHost::HostCreateDir(const char* path) {
  const HostStatus s = ForwardingHost::HostCreateDir(path);
  if (s == status::kOk)
    Quietly([&] {
      if (Into(path)) line_.Done(1, 0);
    });
  return s;
}

RunProgress::RunProgress(Host& host, const char* const* envp, std::FILE* terminal) : host_(host) {
  // The environment without the trace, for the host of its own.
  std::vector<const char*> quiet;
  for (const char* const* e = envp; *e != nullptr; ++e)
    if (std::strncmp(*e, "VYR_TRACE=", 10) != 0) quiet.push_back(*e);
  quiet.push_back(nullptr);
  own_ = NewHostFromEnvironment(quiet.data());
  if (own_ == nullptr) return;
  reading_ = std::make_unique<ReadOnlyHost>(*own_);
  const HostSetup setup = ReadHostSetup(envp);
  RunPreview preview = PreviewRun(*reading_, setup, false);
  const std::string boot = std::string(1, preview.config.bootLetter) + ":";
  line_ = std::make_unique<display::ProgressLine>(terminal, "Archiving");
  const Amount total = preview.Total();
  line_->Expect(total.entries, total.bytes);
  // The wrapper keeps references to `reading_` and `line_`; it is declared after them in the class
  // and so is destroyed before them.
  wrapped_ = std::make_unique<CopyProgressHost>(host, *reading_,
                                                layout::StorePathOf(boot, layout::kWorkingArchive),
                                                std::move(preview.trees), *line_);
}

}  // namespace vyr::mkarchive
