/*
 * Gives tests two checks: a directory tree written out as comparable text, and a yes or no on
 * whether a text is one JSON document. SnapshotTree gathers its text from lstat and the support
 * helpers for listing, attributes and file contents. IsValidJson runs a JsonChecker, whose methods
 * share one position, at_, and move it forward over what they accept; a false result ends the
 * whole check, so nothing steps back.
 */
#include "inspector/tests/tree_and_json.h"

#include <sys/stat.h>

#include <cctype>
#include <cstring>
#include <stdexcept>

#include "inspector/layers.h"
#include "tests/support/test_support.h"

namespace vyr::inspector::testing {

std::string SnapshotTree(const std::string& root) {
  std::string snapshot;
  for (const std::string& relative : vyr::testing::ListTree(root)) {
    const std::string path = root + "/" + relative;
    struct stat st;
    // lstat describes a symbolic link itself, so a link that is retargeted or dangling does not
    // pull in its target's data.
    if (lstat(path.c_str(), &st) != 0) throw std::runtime_error("lstat failed on " + path);
    // st_mode carries the file type as well as the permissions, printed in decimal: a regular file
    // with 0644 gives 33188.
    snapshot += relative + " mode=" + std::to_string(st.st_mode) +
                " mtime=" + std::to_string(st.st_mtim.tv_sec) + "." +
                std::to_string(st.st_mtim.tv_nsec) + "\n";
    for (const std::string& name : vyr::testing::ListXattrs(path))
      snapshot += "  xattr " + name + "=" + vyr::testing::GetXattr(path, name).value_or("?") + "\n";
    // Only regular files have contents to add; reading a pipe, for instance, could block.
    if (S_ISREG(st.st_mode))
      snapshot += "  data=" + vyr::testing::ReadFile(path).value_or("?") + "\n";
  }
  return snapshot;
}

namespace {

// A recursive-descent check of RFC 8259 JSON.
class JsonChecker {
 public:
  // Keeps a reference, so the text must outlive the checker.
  explicit JsonChecker(const std::string& text) : t_(text) {}
  bool Document() {
    Space();
    if (!Value(0)) return false;
    Space();
    // The value must use up the text: "1 2" holds a valid number but stops at the 2 and is
    // refused.
    return at_ == t_.size();
  }

 private:
  bool Value(int depth) {
    // The outermost value has depth 0 and one at depth 201 is refused, which bounds the recursion.
    if (depth > 200 || at_ >= t_.size()) return false;
    switch (t_[at_]) {
      case '{':
        return Container('}', true, depth);
      case '[':
        return Container(']', false, depth);
      case '"':
        return String();
      case 't':
        return Word("true");
      case 'f':
        return Word("false");
      case 'n':
        return Word("null");
      default:
        return Number();
    }
  }
  // Called with at_ on the opening bracket. An object differs from an array only in the name and
  // colon ahead of each value.
  bool Container(char close, bool object, int depth) {
    ++at_;
    Space();
    if (Peek() == close) return ++at_, true;
    for (;;) {
      if (object) {
        if (Peek() != '"' || !String()) return false;
        Space();
        if (Peek() != ':') return false;
        ++at_;
        Space();
      }
      if (!Value(depth + 1)) return false;
      Space();
      if (Peek() == close) return ++at_, true;
      if (Peek() != ',') return false;
      ++at_;
      // After a comma the loop needs another member, so "[1,]" fails: the bracket is no value.
      Space();
    }
  }
  bool String() {
    ++at_;
    while (at_ < t_.size()) {
      const auto c = static_cast<unsigned char>(t_[at_]);
      if (c == '"') return ++at_, true;
      if (c < 0x20) return false;
      if (c == '\\') {
        ++at_;
        // NUL at the end of the text. It is ruled out before strchr below, which would find it as
        // the end of its own list.
        const char e = Peek();
        if (e == 'u') {
          for (std::size_t i = 1; i <= 4; ++i)
            if (at_ + i >= t_.size() || !std::isxdigit(static_cast<unsigned char>(t_[at_ + i])))
              return false;
          // Steps over the u and its four digits.
          at_ += 5;
        } else if (e != 0 && std::strchr("\"\\/bfnrt", e) != nullptr) {
          ++at_;
        } else {
          return false;
        }
        continue;
      }
      // The length of the UTF-8 sequence by its first byte. 0x80 to 0xC1 cannot start one and give
      // 0; 0xC3 gives 2, so one continuation byte must follow.
      const std::size_t n = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 ? 2 : 0;
      if (n == 0 || at_ + n > t_.size()) return false;
      for (std::size_t i = 1; i < n; ++i)
        if ((static_cast<unsigned char>(t_[at_ + i]) & 0xC0) != 0x80) return false;
      at_ += n;
    }
    return false;
  }
  bool Number() {
    const std::size_t start = at_;
    if (Peek() == '-') ++at_;
    // A leading zero ends the whole part. In "01" the 1 is left over, and the caller refuses it.
    if (Peek() == '0') {
      ++at_;
    } else if (!Digits()) {
      return false;
    }
    if (Peek() == '.') {
      ++at_;
      if (!Digits()) return false;
    }
    if (Peek() == 'e' || Peek() == 'E') {
      ++at_;
      if (Peek() == '+' || Peek() == '-') ++at_;
      if (!Digits()) return false;
    }
    return at_ > start;
  }
  bool Digits() {
    const std::size_t start = at_;
    while (std::isdigit(static_cast<unsigned char>(Peek()))) ++at_;
    return at_ > start;
  }
  bool Word(const char* word) {
    const std::size_t n = std::strlen(word);
    // Near the end of the text fewer characters are compared, so a word cut short does not match.
    if (t_.compare(at_, n, word) != 0) return false;
    at_ += n;
    return true;
  }
  void Space() {
    while (at_ < t_.size() && t_[at_] != '\0' && std::strchr(" \t\r\n", t_[at_]) != nullptr) ++at_;
  }
  // The end reads as NUL, which matches no token, so callers need no bounds check of their own.
  char Peek() const { return at_ < t_.size() ? t_[at_] : '\0'; }

  const std::string& t_;
  std::size_t at_ = 0;
};

}  // namespace

bool IsValidJson(const std::string& text) {
  return JsonChecker(text).Document();
}

}  // namespace vyr::inspector::testing
