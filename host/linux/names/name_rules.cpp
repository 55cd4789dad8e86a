#include "host/linux/names/name_rules.h"

#include <array>
#include <cstdint>
#include <cstring>

namespace vyr::linuxhost {
namespace {

// What each byte, as a single-byte character, is or may not be.
enum : std::uint8_t {
  kRefused = 1,       // in any name on any drive
  kRefusedShort = 2,  // in the base or extension of an 8.3 name (every kRefused byte is)
  kDot = 4,           // `.`: between the base and extension of an 8.3 name, else refused there
  kSeparator = 8,     // between the names of a path
};

constexpr std::array<std::uint8_t, 256> MakeByteRules() {
  std::array<std::uint8_t, 256> rules{};
  for (unsigned b = 0x01; b <= 0x1F; ++b) rules[b] |= kRefused;
  for (const char c : std::string_view("\"*/:<>?\\|")) {
    rules[static_cast<std::uint8_t>(c)] |= kRefused;
  }
  for (unsigned b = 0x00; b < 0x20; ++b) rules[b] |= kRefusedShort;
  rules[0x7F] |= kRefusedShort;
  for (const char c : std::string_view(" \"*+,/:;<=>?[\\]|")) {
    rules[static_cast<std::uint8_t>(c)] |= kRefusedShort;
  }
  rules['.'] = kDot;
  rules['\\'] |= kSeparator;
  rules['/'] |= kSeparator;
  return rules;
}
constexpr std::array<std::uint8_t, 256> kByteRules = MakeByteRules();

std::uint8_t RulesOf(char c) {
  return kByteRules[static_cast<std::uint8_t>(c)];
}

bool IsSeparator(char c) {
  return (RulesOf(c) & kSeparator) != 0;
}

// Each routine below is written once for both kinds of page: with kDoubleByte false, every
// byte is a character and the page is not asked.
template <bool kDoubleByte>
std::size_t Step(const CodePage& page, std::string_view text, std::size_t at) {
  if constexpr (kDoubleByte) {
    return CharBytes(page, text, at);
  } else {
    return 1;
  }
}

template <bool kDoubleByte>
void FoldInto(const CodePage& page, std::string_view name, std::string* out) {
  out->assign(name);
  char* bytes = out->data();
  for (std::size_t i = 0; i < name.size();) {
    const std::size_t n = Step<kDoubleByte>(page, name, i);
    if (n == 1 && bytes[i] >= 'a' && bytes[i] <= 'z') {
      bytes[i] = static_cast<char>(bytes[i] - 'a' + 'A');
    }
    i += n;
  }
}

// On a single-byte page, eight bytes at a time: in each byte below 0x80, adding 0x80 - 'a'
// sets the top bit from 'a' up and adding 0x80 - 'z' - 1 from past 'z', so the bytes that
// are lower-case letters are those with the first and not the second; 0x20 less makes each
// upper case.
template <>
void FoldInto<false>(const CodePage&, std::string_view name, std::string* out) {
  out->assign(name);
  char* bytes = out->data();
  const std::size_t size = out->size();
  constexpr std::uint64_t kOnes = 0x0101010101010101;
  std::size_t i = 0;
  for (; i + 8 <= size; i += 8) {
    std::uint64_t word;
    std::memcpy(&word, bytes + i, 8);
    const std::uint64_t low = word & (0x7F * kOnes);
    const std::uint64_t fromA = low + (0x80 - 'a') * kOnes;
    const std::uint64_t pastZ = low + (0x80 - 'z' - 1) * kOnes;
    const std::uint64_t lower = fromA & ~pastZ & ~word & (0x80 * kOnes);
    word -= lower >> 2;
    std::memcpy(bytes + i, &word, 8);
  }
  for (; i < size; ++i) {
    if (bytes[i] >= 'a' && bytes[i] <= 'z') bytes[i] = static_cast<char>(bytes[i] - 'a' + 'A');
  }
}

// What one pass over the single-byte characters of a name tells of it: enough, with its size
// and whether it is only dots, for CheckName's answer. Double-byte characters tell nothing.
class NameShape {
 public:
  void See(char c, std::size_t at) {
    if (RulesOf(c) != 0) Saw(c, at);  // most bytes are allowed everywhere
  }
  // A byte that some name may not hold.
  void Saw(char c, std::size_t at) {
    if (c == '*' || c == '?') {
      wildcards_ = true;
    } else if ((RulesOf(c) & kRefused) != 0) {
      refused_ = true;
    }
    // The dot that separates an extension is the first single-byte one.
    if (c == '.' && dot_ == std::string_view::npos) {
      dot_ = at;
    } else {
      refusedShort_ = true;
    }
  }

  // A base of 1 to 8 bytes, optionally `.` and an extension of 1 to 3.
  bool IsShort(std::size_t size) const {
    if (refusedShort_) return false;
    if (dot_ == std::string_view::npos) return size >= 1 && size <= 8;
    const std::size_t ext = size - dot_ - 1;
    return dot_ >= 1 && dot_ <= 8 && ext >= 1 && ext <= 3;
  }

  HostStatus Status(std::size_t size, bool onlyDots, bool shortNames, bool allowWildcards) const {
    const HostStatus invalid = shortNames ? status::kNameTooLong : status::kInvalidName;
    if (size > kMaxNameBytes) return status::kNameTooLong;
    if (size == 0 || refused_ || (wildcards_ && !allowWildcards) || onlyDots) return invalid;
    if (shortNames && !wildcards_ && !IsShort(size)) return status::kNameTooLong;
    return status::kOk;
  }

 private:
  std::size_t dot_ = std::string_view::npos;
  bool refusedShort_ = false;  // a byte other than the first dot that 8.3 names may not hold
  bool refused_ = false;       // a byte that no name may hold, wildcards aside
  bool wildcards_ = false;
};

template <bool kDoubleByte>
NameShape ShapeOf(const CodePage& page, std::string_view name, bool* onlyDots) {
  NameShape shape;
  bool dots = !name.empty();
  for (std::size_t i = 0; i < name.size();) {
    const std::size_t n = Step<kDoubleByte>(page, name, i);
    if (n == 1) {
      shape.See(name[i], i);
      dots = dots && name[i] == '.';
    } else {
      dots = false;
    }
    i += n;
  }
  *onlyDots = dots;
  return shape;
}

// On a single-byte page, a byte at a time.
template <>
NameShape ShapeOf<false>(const CodePage&, std::string_view name, bool* onlyDots) {
  NameShape shape;
  for (std::size_t i = 0; i < name.size(); ++i) shape.See(name[i], i);
  *onlyDots = !name.empty() && name.find_first_not_of('.') == std::string_view::npos;
  return shape;
}

template <bool kDoubleByte>
bool HasWildcardsIn(const CodePage& page, std::string_view name) {
  for (std::size_t i = 0; i < name.size();) {
    const std::size_t n = Step<kDoubleByte>(page, name, i);
    if (n == 1 && (name[i] == '*' || name[i] == '?')) return true;
    i += n;
  }
  return false;
}

template <bool kDoubleByte>
HostStatus Check(const CodePage& page, std::string_view name, bool shortNames,
                 bool allowWildcards) {
  bool onlyDots = false;
  const NameShape shape = ShapeOf<kDoubleByte>(page, name, &onlyDots);
  return shape.Status(name.size(), onlyDots, shortNames, allowWildcards);
}

}  // namespace

// Writes the names of a path into PathNames form, one name at a time as the split finds
// them.
class PathNamesWriter {
 public:
  PathNamesWriter(const CodePage& page, bool shortNames, PathNames* names, std::size_t room)
      : page_(page), shortNames_(shortNames), names_(*names), w_(names->bytes_.size()) {
    names_.bytes_.resize(w_ + room);
    out_ = names_.bytes_.data();
  }
  ~PathNamesWriter() { names_.bytes_.resize(w_); }

  // One name as written, `length` bytes, of which `kept` are left once its trailing dots are
  // dropped; `seen` holds the rules of all its single-byte characters. Gives 123 for a name
  // that is only dots.
  HostStatus Take(const char* name, std::size_t length, std::size_t kept, std::uint8_t seen) {
    if (length == 0 || (length == 1 && name[0] == '.')) return status::kOk;
    if (length == 2 && name[0] == '.' && name[1] == '.') {
      Pop();
      return status::kOk;
    }
    if (kept == 0) return status::kInvalidName;
    const HostStatus check = Check(std::string_view(name, kept), seen);
    if (check != status::kOk) names_.Refused(check);
    std::memcpy(out_ + w_, name, kept);
    w_ += kept;
    out_[w_++] = '\0';
    ++names_.count_;
    return status::kOk;
  }

 private:
  // CheckName's status for a directory name whose single-byte characters have the rules
  // `seen`: most names are told by those and their size alone.
  HostStatus Check(std::string_view name, std::uint8_t seen) const {
    if ((seen & kRefused) != 0) return CheckName(page_, name, shortNames_);
    if (name.size() > kMaxNameBytes) return status::kNameTooLong;
    if (!shortNames_) return status::kOk;  // nothing refused, and not only dots
    // An 8.3 name: at most 12 bytes, a dot at most where it separates the extension.
    if ((seen & kRefusedShort) != 0 || name.size() > 12) return status::kNameTooLong;
    if ((seen & kDot) != 0) return CheckName(page_, name, true);
    return name.size() > 8 ? status::kNameTooLong : status::kOk;
  }

  // As PathNames::Pop, on the names written so far.
  void Pop() {
    if (names_.count_ == 0) return;
    w_ = StartOfNameBefore(std::string_view(out_, w_), w_);
    --names_.count_;
    if (names_.firstRefused_ == names_.count_) names_.firstRefused_ = PathNames::kNone;
  }

  const CodePage& page_;
  const bool shortNames_;
  PathNames& names_;
  std::size_t w_;  // the end of the names written
  char* out_;
};

namespace {

// The split on a single-byte page: every byte is a character.
HostStatus SplitSingleByte(std::string_view text, PathNamesWriter* writer) {
  const char* bytes = text.data();
  const std::size_t size = text.size();
  std::size_t i = 0;
  while (i < size) {
    std::size_t end = i;
    std::uint8_t seen = 0;
    for (; end < size; ++end) {
      const std::uint8_t rules = RulesOf(bytes[end]);
      if ((rules & kSeparator) != 0) break;
      seen |= rules;
    }
    std::size_t kept = end;
    if ((seen & kDot) != 0) {
      while (kept > i && bytes[kept - 1] == '.') --kept;
    }
    if (HostStatus s = writer->Take(bytes + i, end - i, kept - i, seen); s != status::kOk) {
      return s;
    }
    i = end + 1;
  }
  return status::kOk;
}

// The split on a double-byte page, a character at a time: the second byte of a double-byte
// character is never a separator, and a dot that is one is not a trailing dot.
HostStatus SplitDoubleByte(const CodePage& page, std::string_view text, PathNamesWriter* writer) {
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t start = i;
    std::size_t kept = i;  // the end of the last character that is not a single-byte `.`
    std::uint8_t seen = 0;
    while (i < text.size()) {
      if (CharBytes(page, text, i) == 2) {
        i += 2;
        kept = i;
        continue;
      }
      const std::uint8_t rules = RulesOf(text[i]);
      if ((rules & kSeparator) != 0) break;
      seen |= rules;
      if (text[i] != '.') kept = i + 1;
      ++i;
    }
    if (HostStatus s = writer->Take(text.data() + start, i - start, kept - start, seen);
        s != status::kOk) {
      return s;
    }
    ++i;  // the separator
  }
  return status::kOk;
}

}  // namespace

void PathNames::Pop() {
  if (count_ == 0) return;
  bytes_.resize(StartOfNameBefore(bytes_, bytes_.size()));
  --count_;
  if (firstRefused_ == count_) firstRefused_ = kNone;
}

std::string_view PathNames::Last() const {
  if (count_ == 0) return {};
  const std::size_t start = StartOfNameBefore(bytes_, bytes_.size());
  return std::string_view(bytes_).substr(start, bytes_.size() - 1 - start);
}

std::size_t StartOfNameBefore(std::string_view bytes, std::size_t end) {
  if (end < 2) return 0;
  // The zero byte that ends the name before it, if there is one.
  const void* zero = memrchr(bytes.data(), '\0', end - 1);
  return zero == nullptr
             ? 0
             : static_cast<std::size_t>(static_cast<const char*>(zero) - bytes.data()) + 1;
}

std::string_view NextName(std::string_view bytes, std::size_t* at) {
  const std::size_t end = bytes.find('\0', *at);
  const std::string_view name = bytes.substr(*at, end - *at);
  *at = end + 1;
  return name;
}

std::string FoldName(const CodePage& page, std::string_view name) {
  std::string out;
  FoldNameInto(page, name, &out);
  return out;
}

void FoldNameInto(const CodePage& page, std::string_view name, std::string* out) {
  page.doubleByte ? FoldInto<true>(page, name, out) : FoldInto<false>(page, name, out);
}

bool IsShortName(const CodePage& page, std::string_view name) {
  bool onlyDots = false;
  const NameShape shape = page.doubleByte ? ShapeOf<true>(page, name, &onlyDots)
                                          : ShapeOf<false>(page, name, &onlyDots);
  return shape.IsShort(name.size());
}

bool HasWildcards(const CodePage& page, std::string_view name) {
  return page.doubleByte ? HasWildcardsIn<true>(page, name) : HasWildcardsIn<false>(page, name);
}

HostStatus CheckName(const CodePage& page, std::string_view name, bool shortNames,
                     bool allowWildcards) {
  return page.doubleByte ? Check<true>(page, name, shortNames, allowWildcards)
                         : Check<false>(page, name, shortNames, allowWildcards);
}

std::size_t CountChars(const CodePage& page, std::string_view text) {
  if (!page.doubleByte) return text.size();
  std::size_t chars = 0;
  for (std::size_t i = 0; i < text.size(); i += CharBytes(page, text, i)) ++chars;
  return chars;
}

std::size_t PathChars(const CodePage& page, const std::vector<std::string>& names) {
  std::size_t chars = 3;
  for (const std::string& name : names) chars = NamePrefixChars(chars) + CountChars(page, name);
  return chars;
}

std::size_t PathChars(const CodePage& page, const PathNames& names) {
  // "C:\", then each name with a separator before all but the first: every zero byte counts
  // as one character, and a lead byte before one is a character of its own, as at the end of
  // a name.
  return names.empty() ? 3 : CountChars(page, names.bytes()) + 2;
}

bool FitsPathLimit(const CodePage& page, std::size_t dirChars, std::string_view name) {
  return NamePrefixChars(dirChars) + CountChars(page, name) <= kMaxPathChars;
}

HostStatus SplitVyrPath(const CodePage& page, std::string_view path, PathHead* out) {
  *out = PathHead{};
  if (CountChars(page, path) > kMaxPathChars) return status::kNameTooLong;
  std::size_t at = 0;
  if (path.size() >= 2 && path[1] == ':') {
    const char letter = path[0];
    if (letter >= 'a' && letter <= 'z') {
      out->drive = static_cast<unsigned>(letter - 'a' + 1);
    } else if (letter >= 'A' && letter <= 'Z') {
      out->drive = static_cast<unsigned>(letter - 'A' + 1);
    } else {
      return status::kInvalidDrive;
    }
    at = 2;
  }
  out->absolute = at < path.size() && IsSeparator(path[at]);
  out->names = path.substr(at);
  return status::kOk;
}

HostStatus AppendPathNames(const CodePage& page, std::string_view text, bool shortNames,
                           PathNames* out) {
  // Room for every byte of the text and a last zero: names only shrink as they are taken.
  PathNamesWriter writer(page, shortNames, out, text.size() + 1);
  return page.doubleByte ? SplitDoubleByte(page, text, &writer) : SplitSingleByte(text, &writer);
}

HostStatus SplitMemo::AppendAbsolute(const CodePage& page, std::string_view text, bool shortNames,
                                     PathNames* out) {
  if (page.doubleByte) return AppendPathNames(page, text, shortNames, out);
  // The last separator: the last `\`, unless a `/` comes after it.
  std::size_t cut = 0;
  if (const void* at = memrchr(text.data(), '\\', text.size())) {
    cut = static_cast<std::size_t>(static_cast<const char*>(at) - text.data()) + 1;
  }
  if (const void* at = memrchr(text.data() + cut, '/', text.size() - cut)) {
    cut = static_cast<std::size_t>(static_cast<const char*>(at) - text.data()) + 1;
  }
  const std::string_view dir = text.substr(0, cut);
  Entry* hit = nullptr;
  for (Entry& entry : entries_) {
    if (!entry.dir.empty() && entry.dir == dir) hit = &entry;
  }
  if (hit != nullptr) {
    *out = hit->names;
  } else {
    if (HostStatus s = AppendPathNames(page, dir, shortNames, out); s != status::kOk) return s;
    Entry& entry = entries_[next_];
    next_ = (next_ + 1) % std::size(entries_);
    entry.dir.assign(dir);
    entry.names = *out;
  }
  return AppendPathNames(page, text.substr(cut), shortNames, out);
}

}  // namespace vyr::linuxhost
