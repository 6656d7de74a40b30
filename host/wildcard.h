// DOS wildcards and ASCII letter case, as the host layer uses them to list
// directories and to compare names without regard to case.
#pragma once

#include <cstdint>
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
// The same into *out, whose room is used again.
void AssignUpperAscii(std::string_view text, std::string* out);

// Eight bytes at once with their ASCII letters in capitals (other bytes,
// those of 0x80 and above among them, as they are): a byte gets 0x20 off
// where adding to its low seven bits tells it lies within 'a'..'z'. No sum
// carries into the next byte.
inline uint64_t UpperAsciiWord(uint64_t x) {
  constexpr uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Full, kHigh = 0x8080808080808080ull;
  const uint64_t low = x & kLow7;
  const uint64_t atLeastA = low + 0x1F1F1F1F1F1F1F1Full;  // high bit set from 'a' (0x61) on
  const uint64_t pastZ = low + 0x0505050505050505ull;     // high bit set from '{' (0x7B) on
  const uint64_t lower = atLeastA & ~pastZ & ~x & kHigh;
  return x - (lower >> 2);
}

// The form under which two names that differ only in ASCII letter case
// are equal.
std::string FoldAscii(std::string_view text);

}  // namespace host
