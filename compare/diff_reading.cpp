/*
 * Reads both sides of a comparison through the host and puts into words how they differ. The
 * member functions share one DiffResult: a failed read adds a line to its error lists, and the
 * caller gets an empty text or no value. An empty text therefore means that no difference was
 * established, not that both sides are equal. Contents are compared either one pair at a time by
 * CompareBytes, or in bulk by CompareContents, with ContentDifference wording each finished
 * request.
 */
#include "compare/diff_reading.h"

#include <algorithm>
#include <vector>

#include "compare/store_reader.h"
#include "copy/naming.h"
#include "host/ea_list.h"
#include "host/le_bytes.h"

namespace vyr::compare {

namespace {
constexpr std::uint32_t kChunk = 64 * 1024;
constexpr std::uint32_t kFirstEaListSize = 1024;

bool NamesNothing(HostStatus s) {
  return s == status::kFileNotFound || s == status::kPathNotFound || s == status::kInvalidDrive ||
         s == status::kInvalidName || s == status::kNameTooLong;
}
}  // namespace

void DiffReading::ReadError(const std::string& path, const std::string& what, HostStatus s) {
  result_.readErrors.push_back(path + ": " + what + " (host status " + std::to_string(s) + ")");
}

// Only the path kept last is checked, so repeated calls for one entry must follow one another, and
// the first call's `whole` decides what is kept.
void DiffReading::KeepNode(const std::string& path, const TreeNode& node, bool whole) {
  if (!keepNodes_) return;
  std::vector<ArchivedNode>& kept = result_.archivedNodes;
  if (!kept.empty() && kept.back().path == path) return;
  ArchivedNode& a = kept.emplace_back();
  a.path = path;
  a.node.name = node.name;
  a.node.info = node.info;
  a.node.directory = node.directory;
  a.node.longName = node.longName;
  a.node.tooDeep = node.tooDeep;
  if (!whole || !node.directory) return;
  // An unread directory has no children to copy yet, so they are read straight into the kept node;
  // `node` itself stays unread.
  if (node.unread)
    ReadTreeBelow(host_, path, &a.node, &result_.storeReadErrors);
  else
    a.node.children = node.children;
}

std::optional<FileStatus> DiffReading::Query(const std::string& path) {
  FileStatus info;
  const HostStatus s = host_.HostQueryPathInfo(path.c_str(), &info);
  if (s == status::kOk) return info;
  // Both kinds of failure return no value; only the read error tells a path that could not be
  // queried from one that names nothing.
  if (!NamesNothing(s)) ReadError(path, "cannot be queried", s);
  return std::nullopt;
}

std::string DiffReading::CompareBytes(const std::string& live, const FileStatus& liveInfo,
                                      const std::string& archived, const FileStatus& archivedInfo) {
  // Unequal sizes settle the matter without opening either file. The archive's size comes first:
  // 10 bytes archived and 12 live give "size 10 -> 12".
  if (liveInfo.size != archivedInfo.size)
    return "size " + std::to_string(archivedInfo.size) + " -> " + std::to_string(liveInfo.size);
  FileHandle a = 0;
  FileHandle b = 0;
  std::uint32_t action = 0;
  HostStatus s =
      host_.HostOpen(live.c_str(), kOpenIfExists, kAccessReadOnly | kDenyNone, &a, &action);
  if (s != status::kOk) {
    ReadError(live, "cannot be opened", s);
    return "";
  }
  s = host_.HostOpen(archived.c_str(), kOpenIfExists, kAccessReadOnly | kDenyNone, &b, &action);
  if (s != status::kOk) {
    // The live file is already open here and must be closed before this early return.
    host_.HostClose(a);
    ReadError(archived, "cannot be opened", s);
    return "";
  }
  std::vector<char> left(kChunk);
  std::vector<char> right(kChunk);
  std::string detail;
  std::uint64_t offset = 0;
  for (;;) {
    std::uint32_t gotLeft = 0;
    std::uint32_t gotRight = 0;
    s = host_.HostRead(a, left.data(), kChunk, &gotLeft);
    if (s != status::kOk) {
      ReadError(live, "cannot be read", s);
      break;
    }
    s = host_.HostRead(b, right.data(), kChunk, &gotRight);
    if (s != status::kOk) {
      ReadError(archived, "cannot be read", s);
      break;
    }
    const std::uint32_t common = std::min(gotLeft, gotRight);
    const auto mismatch = std::mismatch(left.begin(), left.begin() + common, right.begin());
    // With a first chunk of 65536 equal bytes and a mismatch at index 5 of the second, the offset
    // is 65541. If one read is shorter but its bytes all match, the offset is where the shorter
    // one ends.
    if (mismatch.first != left.begin() + common || gotLeft != gotRight) {
      offset += static_cast<std::uint64_t>(mismatch.first - left.begin());
      detail = "same size, bytes differ from byte " + std::to_string(offset);
      break;
    }
    offset += common;
    // Both reads returned the same count here, so a short one ends both files. A file of exactly
    // 65536 bytes takes a second pass that reads nothing.
    if (gotLeft < kChunk) break;
  }
  host_.HostClose(a);
  host_.HostClose(b);
  return detail;
}

void DiffReading::CompareContents(std::vector<FileCompareRequest>* requests) {
  for (std::size_t at = 0; at < requests->size(); at += UINT32_MAX) {
    // The host takes a 32-bit count, so a longer list goes to it in several batches.
    const auto n = static_cast<std::uint32_t>(std::min<std::size_t>(UINT32_MAX,
                                                                    requests->size() - at));
    host_.HostCompareFiles(requests->data() + at, n);
  }
}

std::string DiffReading::ContentDifference(const FileCompareRequest& compared,
                                           const std::string& live, const std::string& archived) {
  if (compared.status != status::kOk) {
    ReadError(compared.failedOnSecond ? archived : live,
              compared.failedReading ? "cannot be read" : "cannot be opened", compared.status);
    return "";
  }
  if (compared.same) return "";
  // The text asserts equal sizes without checking them, so callers must compare the sizes first.
  return "same size, bytes differ from byte " + std::to_string(compared.differsAt);
}

std::optional<EaMap> DiffReading::Eas(const std::string& path) {
  std::vector<unsigned char> list(kFirstEaListSize);
  std::uint32_t needed = 0;
  HostStatus s = host_.HostQueryEas(path.c_str(), nullptr, list.data(),
                                    static_cast<std::uint32_t>(list.size()), &needed);
  // The list is read once more at the size the host asked for; if that fails too, it becomes a
  // read error below.
  if (s == status::kBufferOverflow && needed > list.size()) {
    list.resize(needed);
    s = host_.HostQueryEas(path.c_str(), nullptr, list.data(),
                           static_cast<std::uint32_t>(list.size()), &needed);
  }
  EaMap eas;
  if (s == status::kEasNotSupported) return eas;
  if (s != status::kOk) {
    ReadError(path, "extended attributes cannot be read", s);
    return std::nullopt;
  }
  ea::ForEachEntry(list.data(), list.size(), [&](const ea::EntryView& e) {
    eas[std::string(e.name)] = std::string(reinterpret_cast<const char*>(e.value), e.valueLength);
  });
  return eas;
}

std::string EaDifferences(const EaMap& now, const EaMap& then) {
  std::string detail;
  auto note = [&](const std::string& name, const char* what) {
    detail += (detail.empty() ? "" : ", ") + name + " " + what;
  };
  // Maps iterate in name order, so the text is stable: A=1, B=2 then and B=3, C=4 now give "A
  // removed, B changed, C added".
  for (const auto& [name, value] : then) {
    const auto it = now.find(name);
    if (it == now.end())
      note(name, "removed");
    else if (it->second != value)
      note(name, "changed");
  }
  for (const auto& [name, value] : now)
    if (then.find(name) == then.end()) note(name, "added");
  return detail;
}

std::string LongNameEaValue(const std::string& text) {
  unsigned char head[4];
  le::Put16(head, naming::kLongNameType);
  le::Put16(head + 2, static_cast<std::uint16_t>(text.size()));
  // The head's length is given explicitly because it can contain zero bytes: "abc" has length
  // bytes 03 00.
  return std::string(reinterpret_cast<const char*>(head), sizeof head) + text;
}

}  // namespace vyr::compare
