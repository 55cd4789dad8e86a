/*
 * Applies the drives' naming rules to code page text: folding, the 8.3 test, wildcards, name
 * checks, lengths and the splitting of paths. Text is walked in steps of CharBytes, because the
 * second byte of a double-byte character can equal an ASCII letter or a backslash and must not be
 * taken for one. SplitVyrPath only cuts a path into names and does not call CheckName, so a name
 * it returns may still hold refused bytes.
 */
#include "host/linux/name_rules.h"

#include <cstdint>

namespace vyr::linuxhost {
namespace {

bool IsSeparator(char c) {
  return c == '\\' || c == '/';
}

// Bytes that no name on any drive may hold.
bool IsRefusedByte(std::uint8_t b) {
  if (b >= 0x01 && b <= 0x1F) return true;
  switch (b) {
    case '"':
    case '*':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '\\':
    case '|':
      return true;
    default:
      return false;
  }
}

// Bytes that the base or extension of an 8.3 name may not hold.
bool IsRefusedInShortName(std::uint8_t b) {
  if (b < 0x20 || b == 0x7F) return true;
  switch (b) {
    case ' ':
    case '"':
    case '*':
    case '+':
    case ',':
    case '.':
    case '/':
    case ':':
    case ';':
    case '<':
    case '=':
    case '>':
    case '?':
    case '[':
    case '\\':
    case ']':
    case '|':
      return true;
    default:
      return false;
  }
}

// The limit is in bytes, so a double-byte character uses two of the eight or three places. Only
// single-byte characters are checked against the refused set.
bool IsShortPart(const CodePage& page, std::string_view part, std::size_t maxBytes) {
  if (part.empty() || part.size() > maxBytes) return false;
  for (std::size_t i = 0; i < part.size();) {
    const std::size_t n = CharBytes(page, part, i);
    if (n == 1 && IsRefusedInShortName(static_cast<std::uint8_t>(part[i]))) return false;
    i += n;
  }
  return true;
}

}  // namespace

std::size_t CharBytes(const CodePage& page, std::string_view text, std::size_t at) {
  // A lead byte at the end of the text or before a zero byte counts as one character, so a walk
  // never steps past the end. `at` must be below text.size().
  if (page.IsLeadByte(static_cast<std::uint8_t>(text[at])) && at + 1 < text.size() &&
      text[at + 1] != '\0') {
    return 2;
  }
  return 1;
}

std::string FoldName(const CodePage& page, std::string_view name) {
  std::string out(name);
  for (std::size_t i = 0; i < out.size();) {
    const std::size_t n = page.doubleByte ? CharBytes(page, out, i) : 1;
    // Only a to z are folded; accented letters keep their case, so names that differ in those
    // alone stay different. The length does not change.
    if (n == 1 && out[i] >= 'a' && out[i] <= 'z') out[i] = static_cast<char>(out[i] - 'a' + 'A');
    i += n;
  }
  return out;
}

bool IsShortName(const CodePage& page, std::string_view name) {
  // The dot that separates the extension is the first single-byte '.'.
  std::size_t dot = std::string_view::npos;
  for (std::size_t i = 0; i < name.size();) {
    const std::size_t n = CharBytes(page, name, i);
    if (n == 1 && name[i] == '.') {
      dot = i;
      break;
    }
    i += n;
  }
  if (dot == std::string_view::npos) return IsShortPart(page, name, 8);
  // AUTOEXEC.BAT passes with 8 and 3 bytes. A.B.C fails because its extension, B.C, holds a dot; a
  // name that starts with its only dot, or ends with it, fails on the empty part.
  return IsShortPart(page, name.substr(0, dot), 8) && IsShortPart(page, name.substr(dot + 1), 3);
}

bool HasWildcards(const CodePage& page, std::string_view name) {
  for (std::size_t i = 0; i < name.size();) {
    const std::size_t n = CharBytes(page, name, i);
    if (n == 1 && (name[i] == '*' || name[i] == '?')) return true;
    i += n;
  }
  return false;
}

HostStatus CheckName(const CodePage& page, std::string_view name, bool shortNames,
                     bool allowWildcards) {
  // A drive with short names reports every badly formed name as kNameTooLong, the status it also
  // gives for a name outside 8.3.
  const HostStatus invalid = shortNames ? status::kNameTooLong : status::kInvalidName;
  if (name.size() > kMaxNameBytes) return status::kNameTooLong;
  if (name.empty()) return invalid;
  bool onlyDots = true;
  bool wildcards = false;
  for (std::size_t i = 0; i < name.size();) {
    const std::size_t n = CharBytes(page, name, i);
    if (n == 1) {
      const auto b = static_cast<std::uint8_t>(name[i]);
      // Tested before IsRefusedByte, which refuses both wildcards.
      if (allowWildcards && (b == '*' || b == '?')) {
        wildcards = true;
      } else if (IsRefusedByte(b)) {
        return invalid;
      }
      if (b != '.') onlyDots = false;
    } else {
      onlyDots = false;
    }
    i += n;
  }
  // Refuses names such as . and .. and any longer run of dots.
  if (onlyDots) return invalid;
  // A pattern is not held to the 8.3 form, since its wildcards do not show how long the matching
  // names are.
  if (shortNames && !wildcards && !IsShortName(page, name)) return status::kNameTooLong;
  return status::kOk;
}

std::size_t CountChars(const CodePage& page, std::string_view text) {
  std::size_t chars = 0;
  for (std::size_t i = 0; i < text.size(); i += CharBytes(page, text, i)) ++chars;
  return chars;
}

std::size_t PathChars(const CodePage& page, const std::vector<std::string>& names) {
  std::size_t chars = 3;
  for (const std::string& name : names) chars = NamePrefixChars(chars) + CountChars(page, name);
  return chars;
}

// Takes the same step as PathChars does for each name, so a count from there can be passed as
// `dirChars`.
bool FitsPathLimit(const CodePage& page, std::size_t dirChars, std::string_view name) {
  return NamePrefixChars(dirChars) + CountChars(page, name) <= kMaxPathChars;
}

HostStatus SplitVyrPath(const CodePage& page, std::string_view path, SplitPath* out) {
  *out = SplitPath{};
  // The limit applies to the path as written, before empty and dot parts are dropped.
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
  // The drive and the leading separator are independent: C:X gives drive 3 and a relative path,
  // while /X is absolute and leaves the drive at its default.
  out->absolute = at < path.size() && IsSeparator(path[at]);

  std::string name;
  // Ends the name gathered so far. Empty names, from doubled separators or a separator at either
  // end, and single dots are dropped, so A//./B gives A and B.
  auto finish = [&]() -> HostStatus {
    if (name.empty() || name == ".") {
      name.clear();
      return status::kOk;
    }
    // Kept for the caller to resolve. This must come before the dots are stripped, which would
    // leave nothing and refuse the path.
    if (name == "..") {
      out->names.push_back(std::move(name));
      name.clear();
      return status::kOk;
    }
    std::size_t end = name.size();
    while (end > 0 && name[end - 1] == '.') --end;
    // A dot that ends a name can be the second byte of a double-byte character only when
    // the code page says so; walk the name to find where its last character starts.
    if (page.doubleByte && end < name.size()) {
      // Say a double-byte character ends in the byte of a dot and a real dot follows: the backward
      // loop would cut the character in half, leaving 1 byte, while this walk keeps 2.
      std::size_t i = 0;
      std::size_t keep = 0;
      while (i < name.size()) {
        const std::size_t n = CharBytes(page, name, i);
        if (n == 2 || name[i] != '.') keep = i + n;
        i += n;
      }
      end = keep;
    }
    // Reached by a name of three or more dots, which stripping empties.
    if (end == 0) return status::kInvalidName;
    name.resize(end);
    out->names.push_back(std::move(name));
    // A moved-from string has no specified value, so it is cleared before the next name is
    // gathered.
    name.clear();
    return status::kOk;
  };
  while (at < path.size()) {
    const std::size_t n = CharBytes(page, path, at);
    if (n == 1 && IsSeparator(path[at])) {
      if (HostStatus s = finish(); s != status::kOk) return s;
    } else {
      name.append(path.substr(at, n));
    }
    at += n;
  }
  // The last name has no separator after it to end it. When the path does end in one, the name is
  // empty and dropped, so C:/DIR/ and C:/DIR give the same names.
  return finish();
}

}  // namespace vyr::linuxhost
