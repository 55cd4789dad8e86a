/*
 * Offers the long-name and 8.3 mapping of the copy code to callers that work with std::string,
 * turning its fixed buffers and 0 results into strings and empty optionals. It adds what that code
 * lacks: recognising a name of a numbered sequence, decoding and encoding the long-name value, and
 * taking paths apart character by character. The overloads at the end pass plain buffers straight
 * through, so both kinds of caller follow the same rules.
 */
#include "copy/naming.h"

#include "copy/long_names.h"
#include "copy/name_scan.h"
#include "copy/short_name_sequence.h"
#include "fsutil/fsutil.h"
#include "host/le_bytes.h"

namespace vyr::naming {
namespace {
constexpr std::uint32_t kFirstLeadingDigitNumber = 1000;

bool AllDigits(const std::string& text) {
  if (text.empty()) return false;
  for (const char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}
}  // namespace

std::string ShortForm(const std::string& longName) {
  char output[kShortNameSize];
  copying::MakeMappedShortName(longName.c_str(), output);
  return output;
}

std::optional<std::string> NumberedShortName(const std::string& shortName, std::uint32_t number) {
  char output[kShortNameSize];
  if (!copying::NumberedShortName(shortName.c_str(), number, output)) return std::nullopt;
  return std::string(output);
}

// Works backwards from `name`: reads a number out of it, has NumberedShortName build that member
// of the sequence and compares the folded forms. The parse only proposes a candidate, so digits
// that merely look like a number do not count.
bool InNumberedSequence(Host& host, const std::string& shortName, const std::string& name) {
  const std::string folded = FoldName(host, name);
  if (FoldName(host, shortName) == folded) return true;
  // A numbered name has digits after its last '.': the number itself, or (from 1000 on) its
  // last three digits there and the leading one at the end of the base.
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos) return false;
  const std::string digits = name.substr(dot + 1);
  // Digits that pass are at most three, so stoul can neither throw nor overflow.
  if (!AllDigits(digits) || digits.size() > 3) return false;
  std::uint32_t number = static_cast<std::uint32_t>(std::stoul(digits));
  const auto matches = [&](std::uint32_t n) {
    const std::optional<std::string> candidate = NumberedShortName(shortName, n);
    return candidate && FoldName(host, *candidate) == folded;
  };
  if (number != 0 && matches(number)) return true;
  // For a name ending in `1.234`, 234 is tried first, then 1 * 1000 + 234 = 1234. An ending of
  // `1.000` skips the first try, as 0 is no number of the sequence, and is tried as 1000.
  if (digits.size() == 3 && dot > 0 && name[dot - 1] >= '1' && name[dot - 1] <= '9') {
    number += static_cast<std::uint32_t>(name[dot - 1] - '0') * kFirstLeadingDigitNumber;
    return matches(number);
  }
  return false;
}

std::optional<std::string> ReadLongName(Host& host, const std::string& path) {
  char output[kLongNameSize] = {};
  if (vyr::ReadLongName(host, path.c_str(), output) == 0) return std::nullopt;
  return std::string(output);
}

// The stored length is a claim checked against the bytes at hand. A length of 10 with 6 bytes
// behind the head gives those 6 as kTruncated; with 12 it gives 10 as kText and 2 trailing bytes.
// For another type the text is not read.
LongNameValue DecodeLongNameValue(const unsigned char* bytes, std::size_t size) {
  LongNameValue value;
  if (size < 4) {
    value.kind = LongNameValue::Kind::kTruncated;
    return value;
  }
  value.type = le::Get16(bytes);
  value.length = le::Get16(bytes + 2);
  if (value.type != kLongNameType) {
    value.kind = LongNameValue::Kind::kOtherType;
    return value;
  }
  const std::size_t present = size - 4;
  const std::size_t taken = present < value.length ? present : value.length;
  value.text.assign(reinterpret_cast<const char*>(bytes + 4), taken);
  value.trailingBytes = present - taken;
  value.kind = taken == value.length ? LongNameValue::Kind::kText : LongNameValue::Kind::kTruncated;
  return value;
}

// The text `AB` becomes FD FF 02 00 41 42, with no terminator stored.
std::string EncodeLongName(const std::string& text) {
  unsigned char head[4];
  le::Put16(head, kLengthPrecededText);
  le::Put16(head + 2, static_cast<std::uint16_t>(text.size()));
  return std::string(reinterpret_cast<const char*>(head), sizeof head) + text;
}

std::string CleanLongName(Host& host, const std::string& name) {
  std::string cleaned = name;
  ReplaceInvalidNameChars(host, cleaned.data());
  return cleaned;
}

bool IsPlainName(Host& host, const std::string& name) {
  return copying::IsPlainName(host, name.c_str());
}

std::string FoldName(Host& host, const std::string& name) {
  char folded[copying::kFoldedNameSize];
  // The buffer is filled while the length argument is evaluated, before the constructor reads from
  // it.
  return std::string(folded, copying::FoldName(host, name.c_str(), folded));
}

// Folds name by name, because trailing dots drop from each: `c:/dir./a` becomes `C:\DIR\A`. A
// separator at the end is kept, so `A\` and `A` fold differently.
std::string FoldPath(Host& host, const std::string& path) {
  std::string folded;
  std::string name;
  for (const char* p = path.c_str(); *p != '\0';) {
    const char* next = host.ShellNextChar(p);
    if (next == p + 1 && (*p == '\\' || *p == '/')) {
      folded += FoldName(host, name) + '\\';
      name.clear();
    } else {
      name.append(p, next);
    }
    p = next;
  }
  return folded + FoldName(host, name);
}

// An empty directory also gets a separator, so joining `X` to it gives `\X`.
std::string JoinName(Host& host, const std::string& directory, const std::string& name) {
  std::string path = directory;
  if (path.empty() || NeedsPathSeparator(host, path.c_str())) path += '\\';
  return path + name;
}

// A double-byte character counts once, so the result can be below text.size().
std::size_t CountChars(Host& host, const std::string& text) {
  std::size_t chars = 0;
  for (const char* p = text.c_str(); *p != '\0'; p = host.ShellNextChar(p)) ++chars;
  return chars;
}

// A path ending in `\` gives an empty name; `C:X`, having no `\`, comes back whole.
std::string LastName(Host& host, const std::string& path) {
  const char* last = copying::FindLastCharacter(host, path.c_str(), '\\');
  return last == nullptr ? path : std::string(last + 1);
}

// `C:\DIR\X` gives `C:\DIR`. The result is empty both without a `\` and when the only one stands
// first, as in `\X`.
std::string ParentPath(Host& host, const std::string& path) {
  const char* last = copying::FindLastCharacter(host, path.c_str(), '\\');
  if (last == nullptr) return "";
  const std::size_t at = static_cast<std::size_t>(last - path.c_str());
  // The root keeps its separator: the parent of C:\X is C:\.
  if (at == 2 && path[1] == ':') return path.substr(0, 3);
  return path.substr(0, at);
}

void ShortForm(const char* longName, char* output) {
  copying::MakeMappedShortName(longName, output);
}

bool NumberedShortName(const char* shortName, std::uint32_t number, char* output) {
  return copying::NumberedShortName(shortName, number, output);
}

std::uint32_t ReadLongName(Host& host, const char* path, char* output) {
  // The qualifier is needed, as an unqualified call would also find this overload with the same
  // parameters.
  return vyr::ReadLongName(host, path, output);
}

// Edits the caller's buffer in place, where the string form leaves its argument alone.
void CleanLongName(Host& host, char* name) {
  ReplaceInvalidNameChars(host, name);
}

bool IsPlainName(Host& host, const char* name) {
  return copying::IsPlainName(host, name);
}

// `output` must have room for kFoldedNameSize bytes, whatever the length of `name`.
std::size_t FoldName(Host& host, const char* name, char* output) {
  return copying::FoldName(host, name, output);
}

}  // namespace vyr::naming
