// The copy engine's naming rules, for the programs that read what a copy made or put one back:
// the 8.3 form of a long name and its numbered sequence, the `.LONGNAME` record, the cleaning
// of a recorded long name, and names read character by character in the host's code page (the
// second byte of a double-byte character is never taken for a single-byte one). Programs
// above copy/ take these rules from here alone, so that a name is read the way the copy gave
// it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "host/host.h"

namespace vyr::naming {

// The extended attribute that records an entry's long name, and the type word of its value
// (u16 type, u16 length, then the text).
inline constexpr const char* kLongNameEa = ".LONGNAME";
inline constexpr std::uint16_t kLongNameType = 0xFFFD;

// The 8.3 form a mapped copy gives `longName` (at most 12 characters).
std::string ShortForm(const std::string& longName);

// Name `number` of the numbered sequence of the 8.3 name `shortName`: 0 is the name itself,
// then NAME.1 to NAME.999, then NAM1.000 to NAM9.999. None past the last number, or when the
// digits would not fit.
std::optional<std::string> NumberedShortName(const std::string& shortName, std::uint32_t number);

// Whether `name` is a name of the numbered sequence of `shortName`, matched as the host
// matches names.
bool InNumberedSequence(Host& host, const std::string& shortName, const std::string& name);

// The long name recorded on `path`, when it has one that the copy reads (a `.LONGNAME` of the
// right type and at most 260 bytes).
std::optional<std::string> ReadLongName(Host& host, const std::string& path);

// A `.LONGNAME` value as read: u16 type 0xFFFD, u16 length, `length` bytes of text,
// little-endian.
struct LongNameValue {
  enum class Kind {
    kText,       // type 0xFFFD and the text is all there
    kOtherType,  // a type word other than 0xFFFD: not a long name
    kTruncated,  // under 4 bytes, or fewer text bytes than the length says
  };
  Kind kind = Kind::kTruncated;
  std::uint16_t type = 0;
  std::uint16_t length = 0;       // as recorded
  std::string text;               // the text bytes present (at most `length`)
  std::size_t trailingBytes = 0;  // bytes behind the text that the length leaves out
};
// Decodes the `size` bytes of a value; never reads past them.
LongNameValue DecodeLongNameValue(const unsigned char* bytes, std::size_t size);

// The bytes of a `.LONGNAME` value recording `text`.
std::string EncodeLongName(const std::string& text);

// `name` with each character a long name may not hold replaced by '!', as a directory's
// recorded long name is cleaned before the copy uses it.
std::string CleanLongName(Host& host, const std::string& name);

// True when `name` names one entry inside the directory it is joined to: not empty, no `\`, `/`
// or `:`, not only dots, not ending in a lone lead byte.
bool IsPlainName(Host& host, const std::string& name);

// The form under which the host matches `name`: ASCII letters in upper case, trailing dots
// dropped. Two names stand for one entry exactly when their folded forms are equal.
std::string FoldName(Host& host, const std::string& name);

// The same rules on zero-terminated text in fixed buffers, for walks of many names: an 8.3
// name takes 13 bytes, a long name 261, a folded name kFoldedNameSize.
inline constexpr std::size_t kShortNameSize = 13;
inline constexpr std::size_t kLongNameSize = 261;
inline constexpr std::size_t kFoldedNameSize = 261;
void ShortForm(const char* longName, char* output);
bool NumberedShortName(const char* shortName, std::uint32_t number, char* output);
// 1 with the record in `output`, or 0 with it empty.
std::uint32_t ReadLongName(Host& host, const char* path, char* output);
void CleanLongName(Host& host, char* name);
bool IsPlainName(Host& host, const char* name);
// Gives the length of the folded name, cut at the buffer's end.
std::size_t FoldName(Host& host, const char* name, char* output);

// `path` folded name by name (FoldName), its separators kept: two spellings of one path fold
// alike.
std::string FoldPath(Host& host, const std::string& path);

// `directory`, a separator unless its last character is `\` or `:`, and `name`.
std::string JoinName(Host& host, const std::string& directory, const std::string& name);

// The characters of `text`, a double-byte character counting once.
std::size_t CountChars(Host& host, const std::string& text);

// The last name of `path` (after its last `\`), and the path before that `\`.
std::string LastName(Host& host, const std::string& path);
std::string ParentPath(Host& host, const std::string& path);

}  // namespace vyr::naming
