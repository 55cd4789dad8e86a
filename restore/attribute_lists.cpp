/*
 * Translates extended attributes between the host's packed lists and a map from name to value, and
 * works out changes between two maps. ReadEas unpacks a list the host fills, while EncodeChanges
 * packs one. Difference, WithChanges and the encoder share one convention: a change with an empty
 * value means removal. Applying Difference(now, wanted) to `now` therefore gives `wanted`, as long
 * as no wanted value is itself empty.
 */
#include "restore/attribute_lists.h"

#include <algorithm>

#include "host/ea_list.h"
#include "host/le_bytes.h"

namespace vyr::restore {

namespace {
constexpr std::uint32_t kFirstListSize = 1024;
}  // namespace

std::optional<EaMap> ReadEas(Host& host, const std::string& path, HostStatus* failure) {
  std::vector<unsigned char> list(kFirstListSize);
  std::uint32_t needed = 0;
  HostStatus s = host.HostQueryEas(path.c_str(), nullptr, list.data(),
                                   static_cast<std::uint32_t>(list.size()), &needed);
  // The host reports the size it needs, so one retry with that size is enough unless the list
  // grows in between; a second overflow ends as a failure below.
  if (s == status::kBufferOverflow && needed > list.size()) {
    list.resize(needed);
    s = host.HostQueryEas(path.c_str(), nullptr, list.data(),
                          static_cast<std::uint32_t>(list.size()), &needed);
  }
  EaMap eas;
  if (s == status::kEasNotSupported) return eas;
  if (s != status::kOk) {
    *failure = s;
    return std::nullopt;
  }
  ea::ForEachEntry(list.data(), list.size(), [&](const ea::EntryView& e) {
    // The explicit length keeps zero bytes inside a value.
    eas[std::string(e.name)] = std::string(reinterpret_cast<const char*>(e.value), e.valueLength);
  });
  return eas;
}

std::vector<unsigned char> EncodeChanges(const EaChanges& changes) {
  if (changes.empty()) return {};
  std::uint32_t size = ea::kListHeaderSize;
  for (const auto& [name, value] : changes)
    size += static_cast<std::uint32_t>(ea::kEntryOverhead + name.size() + value.size());
  std::vector<unsigned char> list(size);
  le::Put32(list.data(), size);
  std::uint32_t at = ea::kListHeaderSize;
  for (std::size_t i = 0; i < changes.size(); ++i) {
    const auto& [name, value] = changes[i];
    const auto entrySize =
        static_cast<std::uint32_t>(ea::kEntryOverhead + name.size() + value.size());
    unsigned char* e = list.data() + at;
    // The distance to the next entry; zero in the last one ends the chain.
    le::Put32(e, i + 1 == changes.size() ? 0 : entrySize);
    e[4] = 0;
    // The name length has one byte and the value length two, so callers must stay within 255 and
    // 65535.
    e[5] = static_cast<unsigned char>(name.size());
    le::Put16(e + 6, static_cast<std::uint16_t>(value.size()));
    std::copy(name.begin(), name.end(), e + 8);
    e[8 + name.size()] = 0;
    // With a 4-byte name, the name fills offsets 8 to 11, its zero is at 12 and the value starts
    // at 13.
    std::copy(value.begin(), value.end(), e + 9 + name.size());
    at += entrySize;
  }
  return list;
}

EaMap WithChanges(EaMap eas, const EaChanges& changes) {
  for (const auto& [name, value] : changes) {
    if (value.empty())
      eas.erase(name);
    else
      eas[name] = value;
  }
  return eas;
}

// From {A=1, B=2} to {A=1, C=3} this gives C=3, then B with an empty value.
EaChanges Difference(const EaMap& now, const EaMap& wanted) {
  EaChanges changes;
  for (const auto& [name, value] : wanted) {
    const auto it = now.find(name);
    if (it == now.end() || it->second != value) changes.push_back({name, value});
  }
  for (const auto& [name, value] : now)
    if (wanted.count(name) == 0) changes.push_back({name, ""});
  return changes;
}

}  // namespace vyr::restore
