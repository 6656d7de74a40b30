/*
 * Matches names against wildcard patterns by one of two ways the constructor chooses. A leading
 * star with no other wildcard is a plain comparison of the name's end with the upper-cased tail;
 * other patterns are walked with backtracking. Both ways fold ASCII letters through Fold, so bytes
 * above 0x7F compare as they are.
 */
#include "host/wildcard.h"


namespace host {

namespace {

char Fold(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

WildcardMatcher::WildcardMatcher(std::string_view pattern) : pattern_(pattern) {
  // "*.MSG" leaves the tail ".MSG"; "*" alone leaves an empty one, which each name matches.
  suffix_ = !pattern.empty() && pattern[0] == '*';
  for (size_t i = 1; suffix_ && i < pattern.size(); ++i)
    suffix_ = pattern[i] != '*' && pattern[i] != '?';
  if (suffix_) tail_ = UpperAscii(pattern.substr(1));
}

// Greedy matching with one backtrack point (the last '*'): linear in the
// name for each star, without recursion.
bool WildcardMatcher::operator()(std::string_view name) const {
  const std::string_view pattern = pattern_;
  if (suffix_) {
    if (name.size() < tail_.size()) return false;
    const char* end = name.data() + (name.size() - tail_.size());
    for (size_t i = 0; i < tail_.size(); ++i)
      if (Fold(end[i]) != tail_[i]) return false;
    return true;
  }
  size_t p = 0, n = 0;
  size_t starP = std::string_view::npos, starN = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      starP = p++;
      starN = n;
    } else if (p < pattern.size() && (pattern[p] == '?' || Fold(pattern[p]) == Fold(name[n]))) {
      ++p;
      ++n;
    } else if (starP != std::string_view::npos) {
      // "A*BC" on "ABBC" fails at the second B, so the star takes the first and matching resumes
      // there.
      p = starP + 1;
      n = ++starN;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

bool MatchWildcard(std::string_view pattern, std::string_view name) {
  return WildcardMatcher(pattern)(name);
}

std::string UpperAscii(std::string_view text) {
  std::string out;
  AssignUpperAscii(text, &out);
  return out;
}

void AssignUpperAscii(std::string_view text, std::string* out) {
  out->assign(text);
  for (char& c : *out) c = Fold(c);
}

std::string FoldAscii(std::string_view text) { return UpperAscii(text); }

}  // namespace host
