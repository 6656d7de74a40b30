#include "host/wildcard.h"

namespace host {

namespace {

char Fold(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

// Greedy matching with one backtrack point (the last '*'): linear in the
// name for each star, without recursion.
bool MatchWildcard(std::string_view pattern, std::string_view name) {
  // "*.MSG" and the like, the patterns of the node's areas: the name's end
  // against the rest, letter by letter.
  bool suffix = !pattern.empty() && pattern[0] == '*';
  for (size_t i = 1; suffix && i < pattern.size(); ++i)
    suffix = pattern[i] != '*' && pattern[i] != '?';
  if (suffix) {
    const std::string_view tail = pattern.substr(1);
    if (name.size() < tail.size()) return false;
    const std::string_view end = name.substr(name.size() - tail.size());
    for (size_t i = 0; i < tail.size(); ++i)
      if (Fold(tail[i]) != Fold(end[i])) return false;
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
      p = starP + 1;
      n = ++starN;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

std::string UpperAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = Fold(c);
  return out;
}

std::string FoldAscii(std::string_view text) { return UpperAscii(text); }

}  // namespace host
