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

// ASCII letters upper-cased, every other byte as it is.
std::string UpperAscii(std::string_view text);

// The form under which two names that differ only in ASCII letter case
// are equal.
std::string FoldAscii(std::string_view text);

}  // namespace host
