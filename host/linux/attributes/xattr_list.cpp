/*
 * Maps extended attribute names to Linux user.* keys and reads an entry's attributes. DecodeEaList
 * passes each name of a caller's list through UserXattrKey, which keeps the host's own attribute
 * word out of reach. ReadUserXattrs first lists the keys, then fetches each value that the caller
 * does not already know.
 */
#include "host/linux/attributes/xattr_list.h"

#include <cerrno>
#include <cstring>

#include "host/ea_list.h"
#include "host/le_bytes.h"

namespace vyr::linuxhost {

HostStatus UserXattrKey(std::string_view name, std::string* key) {
  constexpr std::size_t kUserPrefix = 5;  // "user."
  constexpr std::size_t kMaxXattrKey = 255;
  // The 255-byte limit covers the prefix too: a name of 250 bytes passes, one of 251 is refused.
  if (name.empty() || name.find('\0') != std::string_view::npos ||
      kUserPrefix + name.size() > kMaxXattrKey) {
    return status::kInvalidEaName;
  }
  *key = "user.";
  key->append(name);
  if (IsDosAttribKey(*key)) return status::kInvalidEaName;
  return status::kOk;
}

HostStatus DecodeEaList(const void* list, std::vector<Xattr>* out) {
  const auto* bytes = static_cast<const unsigned char*>(list);
  HostStatus nameStatus = status::kOk;
  // The list's first four bytes, little-endian, give its length. A refused name is skipped and the
  // first such status kept, so `out` can hold the accepted entries even when the result is an
  // error.
  const bool wellFormed = ea::ForEachEntry(bytes, le::Get32(bytes), [&](const ea::EntryView& e) {
    std::string key;
    if (HostStatus s = UserXattrKey(e.name, &key); s != status::kOk) {
      if (nameStatus == status::kOk) nameStatus = s;
      return;
    }
    out->push_back(
        {std::move(key), std::string(reinterpret_cast<const char*>(e.value), e.valueLength)});
  });
  // A malformed list takes precedence over a refused name.
  if (!wellFormed) return status::kInvalidParameter;
  return nameStatus;
}

const Xattr* FindXattr(const std::vector<Xattr>& xattrs, std::string_view key) {
  for (const Xattr& x : xattrs) {
    if (x.key == key) return &x;
  }
  return nullptr;
}

bool ListHolds(std::string_view names, std::string_view key) {
  while (!names.empty()) {
    const std::size_t end = names.find('\0');
    if (names.substr(0, end) == key) return true;
    // A last name without its zero byte has been compared too before the search ends here.
    if (end == std::string_view::npos) return false;
    names.remove_prefix(end + 1);
  }
  return false;
}

bool IsDosAttribKey(std::string_view key) {
  constexpr std::string_view kName = "user.DOSATTRIB";
  // The prefix must match exactly; only the rest ignores case, so user.DosAttrib matches and
  // USER.DOSATTRIB does not.
  if (key.size() != kName.size() || key.substr(0, 5) != "user.") return false;
  for (std::size_t i = 5; i < key.size(); ++i) {
    char c = key[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c != kName[i]) return false;
  }
  return true;
}

bool ListUserXattrNames(const EntryRef& entry, std::vector<std::string>* keys) {
  keys->clear();
  std::string buffer(256, '\0');
  ssize_t n;
  for (;;) {
    n = entry.ListXattrs(buffer.data(), buffer.size());
    if (n >= 0) break;
    if (errno == ENOTSUP) return true;
    if (errno != ERANGE) return false;
    const ssize_t need = entry.ListXattrs(nullptr, 0);
    if (need < 0) return false;
    // The list may grow between the size query and the next read; the 64 spare bytes make another
    // round less likely, and the loop handles one.
    buffer.assign(static_cast<std::size_t>(need) + 64, '\0');
  }
  for (std::size_t at = 0; at < static_cast<std::size_t>(n);) {
    const char* key = buffer.data() + at;
    const std::size_t len = std::strlen(key);
    if (len > 5 && std::strncmp(key, "user.", 5) == 0) keys->emplace_back(key, len);
    at += len + 1;
  }
  return true;
}

bool ReadUserXattrs(const EntryRef& entry, std::vector<Xattr>* out,
                    const std::vector<Xattr>* known) {
  out->clear();
  std::vector<std::string> keys;
  if (!ListUserXattrNames(entry, &keys)) return false;
  // One buffer serves all the keys and keeps its size once grown, so later large values need fewer
  // retries.
  std::string value(256, '\0');
  for (std::string& key : keys) {
    if (const Xattr* given = known != nullptr ? FindXattr(*known, key) : nullptr) {
      out->push_back(*given);
      continue;
    }
    ssize_t n;
    for (;;) {
      n = entry.GetXattr(key.c_str(), value.data(), value.size());
      if (n >= 0 || errno != ERANGE) break;
      const ssize_t need = entry.GetXattr(key.c_str(), nullptr, 0);
      if (need < 0) break;
      value.assign(static_cast<std::size_t>(need) + 64, '\0');
    }
    if (n < 0) {
      // ENODATA means the attribute went away after the listing, whether the read or the size
      // query found that out.
      if (errno == ENODATA) continue;
      return false;
    }
    out->push_back({std::move(key), value.substr(0, static_cast<std::size_t>(n))});
  }
  return true;
}

}  // namespace vyr::linuxhost
