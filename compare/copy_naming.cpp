#include "compare/copy_naming.h"

#include <utility>

#include "compare/path_text.h"
#include "copy/naming.h"

namespace vyr::compare {

namespace {
// Holds an empty attribute list and nothing more: a query with it tells whether there is any.
constexpr std::uint32_t kEmptyListSize = 13;
constexpr std::size_t kShortNameSize = 13;

Placement NotHeldFor(NotHeld::Reason reason, std::string why) {
  Placement p;
  p.reason = reason;
  p.why = std::move(why);
  return p;
}
}  // namespace

CopyNaming::CopyNaming(Host& host, CopyKind kind, std::string archiveDirectory, bool keepsEas)
    : host_(host), kind_(kind), directory_(std::move(archiveDirectory)), keepsEas_(keepsEas) {}

std::string CopyNaming::Folded(const std::string& name) const {
  char folded[naming::kFoldedNameSize];
  const std::size_t length = naming::FoldName(host_, name.c_str(), folded);
  return std::string(folded, length);
}

bool CopyNaming::Given(const std::string& name) const {
  return given_.count(Folded(name)) != 0;
}

HostStatus CopyNaming::ArchiveStatus(const std::string& name) {
  FileStatus info;
  return host_.HostQueryPathInfo(JoinName(host_, directory_, name).c_str(), &info);
}

bool CopyNaming::Takes(const std::string& name) {
  const HostStatus s = ArchiveStatus(name);
  return s != status::kInvalidName && s != status::kNameTooLong;
}

HostStatus CopyNaming::OpenStatus(const std::string& livePath) {
  FileHandle handle = 0;
  std::uint32_t action = 0;
  const HostStatus s = host_.HostOpen(livePath.c_str(), kOpenIfExists, kAccessReadOnly | kDenyNone,
                                      &handle, &action);
  if (s == status::kOk) host_.HostClose(handle);
  return s;
}

std::optional<std::string> CopyNaming::FirstFree(const std::string& shortName) {
  // Names are only ever given, so every number before the last free one found for this form
  // stays taken: a run of names of one form walks its sequence once.
  std::uint32_t n = shortName == lastForm_ ? lastFree_ : 0;
  lastForm_ = shortName;
  char candidate[kShortNameSize];
  for (; naming::NumberedShortName(shortName.c_str(), n, candidate); ++n) {
    if (Given(candidate)) continue;
    lastFree_ = n;
    return std::string(candidate);
  }
  lastFree_ = n;
  return std::nullopt;
}

bool CopyNaming::HasEas(const std::string& livePath) {
  unsigned char list[kEmptyListSize];
  std::uint32_t needed = 0;
  return host_.HostQueryEas(livePath.c_str(), nullptr, list, kEmptyListSize, &needed) ==
         status::kBufferOverflow;
}

Placement CopyNaming::Give(const std::string& livePath, bool directory, const std::string& name,
                           std::optional<std::string> record, const char* named) {
  const std::string path = JoinName(host_, directory_, name);
  if (CountChars(host_, path) > kMaxPathChars)
    return NotHeldFor(NotHeld::Reason::kPathTooLong,
                      "its path in the archive, " + path + ", would pass 259 characters");
  if (kind_ != CopyKind::kPlain && !Takes(name))
    return NotHeldFor(NotHeld::Reason::kPassedOver,
                      std::string(named) + " " + name + " is not a name the archive's drive takes");
  if (kind_ != CopyKind::kPlain && !directory) {
    // A mapped file goes over with its attributes or not at all.
    if (!keepsEas_ && HasEas(livePath))
      return NotHeldFor(NotHeld::Reason::kNoEas,
                        "it has extended attributes and the archive's drive keeps none");
    // A file the copy could not read was passed over and took no name; one the archive holds
    // was read then, whatever it is now.
    if (ArchiveStatus(name) != status::kOk) {
      const HostStatus s = OpenStatus(livePath);
      if (s != status::kOk)
        return NotHeldFor(NotHeld::Reason::kPassedOver,
                          "it cannot be read (host status " + std::to_string(s) + ")");
    }
  }
  given_.insert(Folded(name));
  Placement p;
  p.held = true;
  p.name = name;
  p.record = std::move(record);
  return p;
}

Placement CopyNaming::Place(const std::string& livePath, const std::string& name, bool directory) {
  switch (kind_) {
    case CopyKind::kPlain:
      return Give(livePath, directory, name, std::nullopt, "its name");
    case CopyKind::kLongToShort:
      return LongToShort(livePath, name, directory);
    case CopyKind::kShortToLong:
      return ShortToLong(livePath, name, directory);
  }
  return {};
}

Placement CopyNaming::LongToShort(const std::string& livePath, const std::string& name,
                                  bool directory) {
  const bool takesOwn = Takes(name);
  if (takesOwn && !Given(name)) return Give(livePath, directory, name, std::nullopt, "its name");
  char shortName[kShortNameSize];
  naming::ShortForm(name.c_str(), shortName);
  // Otherwise the 8.3 form while it is free, else the first free name of its numbered
  // sequence: for a file, and for a directory (CreateUniqueShortDirectory numbers over the
  // names that stand there, all given by this copy), with the own name recorded.
  const std::optional<std::string> chosen = FirstFree(shortName);
  if (!chosen)
    return NotHeldFor(NotHeld::Reason::kNoFreeName,
                      std::string("no free 8.3 name: ") + shortName +
                          " and every numbered name after it are taken");
  return Give(livePath, directory, *chosen, name, "its 8.3 name");
}

Placement CopyNaming::ShortToLong(const std::string& livePath, const std::string& name,
                                  bool directory) {
  char longName[kPathBufferSize + 1] = {};
  std::string inUse = name;
  if (naming::ReadLongName(host_, livePath.c_str(), longName) != 0) {
    // A directory's record is cleaned of the characters a long name may not hold; a file's is
    // used as it was read.
    if (directory) naming::CleanLongName(host_, longName);
    if (naming::IsPlainName(host_, longName)) inUse = longName;
  }
  const char* named = inUse != name ? "its recorded long name" : "its name";
  if (!Given(inUse)) return Give(livePath, directory, inUse, std::nullopt, named);
  // Taken: its 8.3 name, else the first free name of that name's numbered sequence.
  const std::optional<std::string> chosen = FirstFree(name);
  if (!chosen)
    return NotHeldFor(
        NotHeld::Reason::kNoFreeName,
        "no free name: " + inUse + ", " + name + " and every numbered name after it are taken");
  return Give(livePath, directory, *chosen, std::nullopt, "its name");
}

}  // namespace vyr::compare
