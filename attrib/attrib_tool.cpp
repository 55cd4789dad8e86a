/*
 * Carries out a parsed command line on the entries its paths name, through the host. Run converts
 * the long name and each path to code-page bytes, and ForEach and Walk turn a path into entries,
 * handing each one's path and status to a callback that picks Change, ShowEas or Show. The
 * long-name value must be built before the first path, because Change takes it from a member. A
 * failure on one entry does not stop the others: it raises a shared counter, which decides the
 * exit code and tells a search that failed from one that matched nothing.
 */
#include "attrib/attrib_tool.h"

#include <cstring>
#include <utility>

#include "attrib/status_text.h"
#include "copy/naming.h"
#include "display/display_text.h"
#include "host/ea_list.h"

namespace vyr::attrib {
namespace {

constexpr const char* kLongNameEa = ".LONGNAME";
// Given to each search so that hidden and system entries are found too, and directories, without
// which recursion would have nothing to enter.
constexpr std::uint32_t kEverything = kAttrHidden | kAttrSystem | kAttrDirectory;

bool IsSeparator(char c) {
  return c == '\\' || c == '/';
}

// Bytes of the character at `at`: 2 for a lead byte with a second byte behind it, else 1.
std::size_t CharBytes(const CodePageText& page, std::string_view text, std::size_t at) {
  // The cast keeps bytes from 0x80 up from becoming negative where char is signed.
  const bool lead = page.IsLeadByte(static_cast<std::uint8_t>(text[at]));
  // A lead byte at the very end, or before a NUL, counts as one byte, so a caller that steps by
  // the result never runs past the text.
  return lead && at + 1 < text.size() && text[at + 1] != '\0' ? 2 : 1;
}

// Whether a name holds `*` or `?` as a character of its own.
bool HasWildcards(const CodePageText& page, std::string_view name) {
  for (std::size_t i = 0; i < name.size();) {
    const std::size_t n = CharBytes(page, name, i);
    // The second byte of a double-byte character is stepped over and never tested, so one that
    // equals a wildcard's code does not count.
    if (n == 1 && (name[i] == '*' || name[i] == '?')) return true;
    i += n;
  }
  return false;
}

// Where the last name of a code-page path starts (after its last separator or its drive),
// reading double-byte characters whole.
std::size_t LastNameAt(const CodePageText& page, std::string_view path) {
  std::size_t start = 0;
  for (std::size_t i = 0; i < path.size();) {
    const std::size_t n = CharBytes(page, path, i);
    // In C:\VYR\A.TXT the start moves to 2, 3 and then 7, where A.TXT begins; in c:ro it stays at
    // 2. A colon counts only as the second byte of the path. In code page 932 the pair 0x83 0x5C
    // is one character, so its 0x5C is no separator.
    if (n == 1 && (IsSeparator(path[i]) || (i == 1 && path[i] == ':'))) start = i + 1;
    i += n;
  }
  return start;
}

std::string Join(const CodePageText& page, const std::string& dir, const std::string& name) {
  // No separator is added after an empty directory, a bare drive or a trailing separator: C: and
  // ro give C:ro, which stays relative to the drive, while C:\top and a give C:\top\a.
  if (dir.empty() || LastNameAt(page, dir) == dir.size()) return dir + name;
  return dir + "\\" + name;
}

// A value as text in double quotes when it is all printable ASCII, else as hexadecimal.
std::string ValueText(std::string_view value) {
  // An empty value does not count as printable and comes out as 0x with no digits.
  bool printable = !value.empty();
  for (const char c : value) printable = printable && c >= 0x20 && c < 0x7F;
  std::string text;
  if (printable) {
    text = "\"";
    for (const char c : value) {
      // Quotes and backslashes are escaped so that the closing quote stays unambiguous: a"b is
      // written "a\"b".
      if (c == '"' || c == '\\') text += '\\';
      text += c;
    }
    return text + "\"";
  }
  static constexpr char kDigits[] = "0123456789abcdef";
  text = "0x";
  for (const char c : value) {
    // Unsigned first, since a negative char would give an index outside the digit table. 0xFD
    // becomes f and then d.
    const auto b = static_cast<unsigned char>(c);
    text += kDigits[b >> 4];
    text += kDigits[b & 0x0F];
  }
  return text;
}

}  // namespace

int AttribTool::Run(const Options& options) {
  // An empty long name skips this block and leaves the member empty; Change then sets an empty
  // value, which is the request to remove the attribute.
  if (options.longName && !options.longName->empty()) {
    std::string text;
    // 65531 bytes of text and the 4 bytes put before it make 65535, the most that the 16-bit
    // length in SetEa can hold.
    if (!page_.FromUtf8(*options.longName, &text) || text.size() > 65531) {
      std::fprintf(err_, "vyr-attrib: the long name \"%s\" cannot be written in code page %u\n",
                   display::TerminalSafe(*options.longName).c_str(), page_.number());
      return 2;
    }
    // Type 0xFFFD and then the text length, both low byte first: for the 13 bytes of "Project
    // Alpha" the header is FD FF 0D 00.
    longNameValue_ = {'\xFD', '\xFF', static_cast<char>(text.size() & 0xFF),
                      static_cast<char>(text.size() >> 8)};
    longNameValue_ += text;
  }
  for (const std::string& given : options.paths) {
    std::string path;
    // Counted and told here rather than through Fail, which expects a path in code-page bytes, and
    // this one has none.
    if (!page_.FromUtf8(given, &path)) {
      ++failures_;
      std::fprintf(err_, "vyr-attrib: %s: cannot be written in code page %u\n",
                   display::TerminalSafe(given).c_str(), page_.number());
      continue;
    }
    ForEach(path, options.recurse, [&](const std::string& p, const FileStatus& status) {
      // Changes come before reads, so a call that sets an attribute and also asks for it prints
      // the new value. The plain listing appears only when neither was asked for.
      if (options.Changes()) Change(options, p, status);
      if (options.Reads()) ShowEas(options, p);
      if (!options.Changes() && !options.Reads()) Show(p, status);
    });
  }
  std::fflush(out_);
  return failures_ != 0 ? 1 : 0;
}

bool AttribTool::ForEach(const std::string& path, bool recurse, const Visit& visit) {
  const std::size_t at = LastNameAt(page_, path);
  const std::string last = path.substr(at);
  if (HasWildcards(page_, last)) {
    // Walk also gives 0 when its search failed and was already reported. Comparing the counter
    // keeps "matches nothing" from being added as a second message for the same path.
    const std::size_t failuresBefore = failures_;
    if (Walk(path.substr(0, at), last, recurse, visit) != 0) return true;
    if (failures_ == failuresBefore) Fail(path, "matches nothing", status::kFileNotFound);
    return false;
  }
  FileStatus status;
  if (HostStatus s = host_.HostQueryPathInfo(path.c_str(), &status); s != status::kOk) {
    Fail(path, "cannot be read", s);
    return false;
  }
  visit(path, status);
  // The directory itself is visited before its contents. What Walk finds does not alter the
  // result, since one entry has been visited by now.
  if (recurse && (status.attributes & kAttrDirectory) != 0) Walk(path, "*", true, visit);
  return true;
}

std::size_t AttribTool::Walk(const std::string& dir, const std::string& pattern, bool recurse,
                             const Visit& visit) {
  struct Found {
    std::string name;
    FileStatus status;
  };
  // The whole directory first: entries are changed, and directories below searched, after
  // the search is closed.
  const auto search = [&](const std::string& p, std::vector<Found>* found) {
    SearchHandle h;
    FindEntry e;
    HostStatus s = host_.HostFindFirst(Join(page_, dir, p).c_str(), kEverything, &h, &e);
    // No message here: an empty directory met during recursion is no failure, and ForEach reports
    // a pattern that matched nothing anywhere.
    if (s == status::kFileNotFound) return;
    if (s != status::kOk) {
      Fail(Join(page_, dir, p), "cannot be searched", s);
      return;
    }
    do {
      const std::string name(e.name, e.nameLength);
      // Following these two would lead recursion back into the same directory or its parent
      // without end.
      if (name != "." && name != "..") found->push_back({name, e.status});
    } while ((s = host_.HostFindNext(h, &e)) == status::kOk);
    // The handle is closed however the loop ended, and `s` still holds the status that ended it.
    // Entries found before an early end are kept and visited.
    host_.HostFindClose(h);
    if (s != status::kNoMoreFiles) Fail(Join(page_, dir, p), "search ended early", s);
  };
  std::vector<Found> matches;
  search(pattern, &matches);
  std::size_t visited = 0;
  for (const Found& f : matches) {
    visit(Join(page_, dir, f.name), f.status);
    ++visited;
    // With "*" the matches already include the directories, so one search per directory is enough
    // and each is entered right after its own visit.
    if (recurse && pattern == "*" && (f.status.attributes & kAttrDirectory) != 0) {
      visited += Walk(Join(page_, dir, f.name), pattern, true, visit);
    }
  }
  // Any other pattern may miss directories that hold matches further down: for C:\top\*.TXT the
  // directory C:\top\a does not match but must be entered. A second search finds them, after the
  // matches of this directory have been visited.
  if (recurse && pattern != "*") {
    std::vector<Found> all;
    search("*", &all);
    for (const Found& f : all) {
      if ((f.status.attributes & kAttrDirectory) != 0) {
        visited += Walk(Join(page_, dir, f.name), pattern, true, visit);
      }
    }
  }
  return visited;
}

void AttribTool::Change(const Options& options, const std::string& path, const FileStatus& status) {
  // With 0x22, +R +S (0x05) and -H -A (0x22), the word goes to 0x27 and then to 0x05. A bit in
  // both masks would end up cleared, but the parser refuses that.
  const std::uint32_t word = (status.attributes | options.setBits) & ~options.clearBits;
  // An entry that already has the wanted word gets no host call, so it cannot fail here.
  if (word != status.attributes) {
    // Copied whole so that the other fields go back as they were read.
    FileStatus changed = status;
    changed.attributes = word;
    if (HostStatus s = host_.HostSetPathInfo(path.c_str(), changed); s != status::kOk) {
      Fail(path, "cannot set the attributes", s);
    }
  }
  // Tried even when the attribute word could not be set; each step that fails is reported and
  // counted on its own.
  if (options.longName) {
    if (HostStatus s = SetEa(path, kLongNameEa, longNameValue_); s != status::kOk) {
      Fail(path, "cannot set the long name", s);
    }
  }
  for (const auto& [name, value] : options.eaSets) {
    if (HostStatus s = SetEa(path, name, value); s != status::kOk) {
      Fail(path, "cannot set extended attribute " + name, s);
    }
  }
}

void AttribTool::Show(const std::string& path, const FileStatus& status) {
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%02x", status.attributes);
  std::string text =
      display::AttributeLetters(status.attributes) + " " + hex + " " + Shown(path) + "\n";
  std::vector<std::pair<std::string, std::string>> eas;
  const HostStatus s = QueryEas(path, &eas);
  // A drive without extended attributes is normal here and gives just the first line. After any
  // other failure the entry is still printed, without its attributes.
  if (s != status::kOk && s != status::kEasNotSupported) {
    Fail(path, "cannot read its extended attributes", s);
  }
  std::string names;
  for (const auto& [name, value] : eas) {
    if (name == kLongNameEa) {
      const naming::LongNameValue v = naming::DecodeLongNameValue(
          reinterpret_cast<const unsigned char*>(value.data()), value.size());
      text += "    long name: ";
      // Decoded only when the whole value is one text with nothing left over; anything else is
      // shown raw, so that odd data is not mistaken for a name.
      if (v.kind == naming::LongNameValue::Kind::kText && v.trailingBytes == 0) {
        text += display::TerminalSafe(display::Utf8FromCodePage(page_, v.text));
      } else {
        text += "(not in the recorded form: " + ValueText(value) + ")";
      }
      text += "\n";
    }
    names +=
        (names.empty() ? "" : ", ") + display::TerminalSafe(display::Utf8FromCodePage(page_, name));
  }
  if (!names.empty()) text += "    extended attributes: " + names + "\n";
  Print(text);
}

void AttribTool::ShowEas(const Options& options, const std::string& path) {
  // The block is collected first and printed in one go at the end. If the full list cannot be
  // read, nothing of it is printed and the single reads are skipped as well.
  std::string text = "# " + Shown(path) + "\n";
  if (options.listEas) {
    std::vector<std::pair<std::string, std::string>> eas;
    if (HostStatus s = QueryEas(path, &eas); s != status::kOk) {
      Fail(path, "cannot read its extended attributes", s);
      return;
    }
    for (const auto& [name, value] : eas) {
      text += display::TerminalSafe(display::Utf8FromCodePage(page_, name)) + "=" +
              ValueText(value) + "\n";
    }
  }
  // A name that fails or is absent only loses its own line; the heading and the other values are
  // still printed.
  for (const std::string& name : options.eaReads) {
    std::string value;
    if (HostStatus s = QueryEa(path, name, &value); s != status::kOk) {
      Fail(path, "cannot read extended attribute " + name, s);
    } else if (value.empty()) {
      Fail(path, "has no extended attribute " + name);
    } else {
      text += display::TerminalSafe(display::Utf8FromCodePage(page_, name)) + "=" +
              ValueText(value) + "\n";
    }
  }
  Print(text + "\n");
}

HostStatus AttribTool::QueryEas(const std::string& path,
                                std::vector<std::pair<std::string, std::string>>* eas) {
  std::vector<unsigned char> list(4096);
  std::uint32_t needed = 0;
  HostStatus s;
  // Asks again with the size the host named. The loop goes on only while that size exceeds the
  // buffer, so each round enlarges it, and an overflow that asks for no more is returned as a
  // failure instead of repeating forever.
  while ((s = host_.HostQueryEas(path.c_str(), nullptr, list.data(),
                                 static_cast<std::uint32_t>(list.size()), &needed)) ==
             status::kBufferOverflow &&
         needed > list.size()) {
    list.resize(needed);
  }
  if (s != status::kOk) return s;
  ea::ForEachEntry(list.data(), list.size(), [&](const ea::EntryView& e) {
    // Name and value are copied into strings, because `list` is gone once this method returns.
    eas->emplace_back(std::string(e.name),
                      std::string(reinterpret_cast<const char*>(e.value), e.valueLength));
  });
  return status::kOk;
}

HostStatus AttribTool::QueryEa(const std::string& path, const std::string& name,
                               std::string* value) {
  if (name.size() > 255) return status::kInvalidEaName;
  std::vector<unsigned char> names(ea::kNameListOverhead + name.size());
  ea::EncodeNameList(names.data(), name);
  // Room for the entry with an empty value and 1024 bytes more; a longer value takes another round
  // of the loop below.
  std::vector<unsigned char> list(ea::SingleListSize(static_cast<std::uint32_t>(name.size()), 0) +
                                  1024);
  std::uint32_t needed = 0;
  HostStatus s;
  while ((s = host_.HostQueryEas(path.c_str(), names.data(), list.data(),
                                 static_cast<std::uint32_t>(list.size()), &needed)) ==
             status::kBufferOverflow &&
         needed > list.size()) {
    list.resize(needed);
  }
  if (s != status::kOk) return s;
  // Cleared first, so that a name the host does not give back leaves an empty value, which ShowEas
  // reports as absent.
  value->clear();
  ea::ForEachEntry(list.data(), list.size(), [&](const ea::EntryView& e) {
    if (e.name == name) value->assign(reinterpret_cast<const char*>(e.value), e.valueLength);
  });
  return status::kOk;
}

HostStatus AttribTool::SetEa(const std::string& path, const std::string& name,
                             const std::string& value) {
  if (name.size() > 255) return status::kInvalidEaName;
  // Values must be at most 65535 bytes or this would cut the length. Run and ParseCommandLine both
  // check that limit before a value gets here.
  const auto valueLength = static_cast<std::uint16_t>(value.size());
  std::vector<unsigned char> list(
      ea::SingleListSize(static_cast<std::uint32_t>(name.size()), valueLength));
  ea::EncodeSingle(list.data(), name, 0, value.data(), valueLength);
  return host_.HostSetEas(path.c_str(), list.data(), false);
}

std::string AttribTool::Shown(const std::string& path) const {
  return display::TerminalSafe(display::Utf8FromCodePage(page_, path));
}

void AttribTool::Fail(const std::string& path, const std::string& what, HostStatus s) {
  Fail(path, what + ": " + StatusText(s));
}

void AttribTool::Fail(const std::string& path, const std::string& what) {
  ++failures_;
  // Pushes out buffered output first, so that when both streams go to one place the failure stands
  // after the entries printed before it.
  std::fflush(out_);
  std::fprintf(err_, "vyr-attrib: %s: %s\n", Shown(path).c_str(), what.c_str());
}

void AttribTool::Print(const std::string& text) {
  // Written by length and not as a format, so a percent sign in a path has no effect.
  std::fwrite(text.data(), 1, text.size(), out_);
}

}  // namespace vyr::attrib
