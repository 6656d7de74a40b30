// DOS wildcards and ASCII letter case, as the host layer uses them to list
// directories and to compare names without regard to case.
#pragma once

#include <string>
#include <string_view>

namespace host {

// True when `name` as a whole matches `pattern`: '*' matches any run of
// characters (also none), '?' exactly one, and letters match without regard
// to case.
bool MatchWildcard(std::string_view pattern, std::string_view name);

// MatchWildcard with one pattern for many names (a listing): what kind of
// pattern it is is told once. The pattern must outlive the matcher.
class WildcardMatcher {
 public:
  explicit WildcardMatcher(std::string_view pattern);
  bool operator()(std::string_view name) const;

 private:
  std::string_view pattern_;
  // "*.MSG" and the like, the patterns of the node's areas: a star, then
  // no other wildcard. Such a pattern matches by the name's end, against
  // the rest of it in capitals.
  bool suffix_ = false;
  std::string tail_;
};

// ASCII letters upper-cased, every other byte as it is.
std::string UpperAscii(std::string_view text);

// The form under which two names that differ only in ASCII letter case
// are equal.
std::string FoldAscii(std::string_view text);

}  // namespace host
