// Reading the names and values of an entry's user extended attributes.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "host/linux/paths/entry_ref.h"
#include "host/types.h"

namespace vyr::linuxhost {

struct Xattr {
  std::string key;  // full Linux name, "user." included
  std::string value;
};

// The names of the entry's user.* attributes (user.DOSATTRIB included), unsorted. False with
// errno on failure; a file system without extended attributes gives an empty list.
bool ListUserXattrNames(const EntryRef& entry, std::vector<std::string>* keys);
// Their values as well; an attribute removed meanwhile is left out. The value of a key that
// `known` holds is taken from there without reading it.
bool ReadUserXattrs(const EntryRef& entry, std::vector<Xattr>* out,
                    const std::vector<Xattr>* known = nullptr);
// The attribute of `xattrs` whose key is `key`; null when none is.
const Xattr* FindXattr(const std::vector<Xattr>& xattrs, std::string_view key);
// Whether `names`, names each followed by a zero byte, holds `key`.
bool ListHolds(std::string_view names, std::string_view key);
// Whether a user.* key is the host's own attribute word (any letter case).
bool IsDosAttribKey(std::string_view key);
// The Linux key of the extended attribute `name` (user.NAME); 254 when the host refuses the
// name (empty, holding a zero byte, too long, or its own attribute word).
HostStatus UserXattrKey(std::string_view name, std::string* key);
// The attributes of a list as HostSetEas takes it (host/ea_list.h), as Linux keys and values;
// an empty value stands for a removal. 87 for a list that is not well formed, 254 for a name
// the host refuses.
HostStatus DecodeEaList(const void* list, std::vector<Xattr>* out);

}  // namespace vyr::linuxhost
