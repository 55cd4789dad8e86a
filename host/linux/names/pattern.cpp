#include "host/linux/names/pattern.h"

#include <vector>

#include "host/linux/names/name_rules.h"

namespace vyr::linuxhost {
namespace {

// The text split into its characters (1 or 2 bytes each).
std::vector<std::string_view> Characters(const CodePage& page, std::string_view text) {
  std::vector<std::string_view> out;
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t n = CharBytes(page, text, i);
    out.push_back(text.substr(i, n));
    i += n;
  }
  return out;
}

// Iterative wildcard match with one backtracking point per `*`: linear in practice.
bool Match(const std::vector<std::string_view>& p, const std::vector<std::string_view>& s) {
  std::size_t pi = 0;
  std::size_t si = 0;
  std::size_t starP = std::string_view::npos;
  std::size_t starS = 0;
  while (si < s.size()) {
    if (pi < p.size() && p[pi] == "*") {
      starP = pi++;
      starS = si;
    } else if (pi < p.size() && (p[pi] == "?" || p[pi] == s[si])) {
      ++pi;
      ++si;
    } else if (starP != std::string_view::npos) {
      pi = starP + 1;
      si = ++starS;
    } else {
      return false;
    }
  }
  while (pi < p.size() && p[pi] == "*") ++pi;
  return pi == p.size();
}

}  // namespace

bool MatchPattern(const CodePage& page, std::string_view foldedPattern,
                  std::string_view foldedName) {
  const auto p = Characters(page, foldedPattern);
  const auto s = Characters(page, foldedName);
  if (Match(p, s)) return true;
  if (p.size() >= 2 && p[p.size() - 1] == "*" && p[p.size() - 2] == ".") {
    const std::vector<std::string_view> head(p.begin(), p.end() - 2);
    return Match(head, s);
  }
  return false;
}

bool MatchesEveryName(std::string_view foldedPattern) {
  // A trailing `.*` also lets through what the part before it matches: `*` alone, every name.
  std::string_view head = foldedPattern;
  if (head.size() >= 2 && head.substr(head.size() - 2) == ".*") head.remove_suffix(2);
  return !head.empty() && head.find_first_not_of('*') == std::string_view::npos;
}

}  // namespace vyr::linuxhost
