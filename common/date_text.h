// The date texts of the system.
#pragma once

#include <string>

#include "host/env.h"

namespace hc {

// "%02d/%02d/%2d %02d:%02d:%02d\n": month, day, years since 1900, time; the
// newline belongs to the text.
std::string DateText(const host::LocalTime& t);

// "%02d/%02d/%04d %02d:%02d:%02d\n": the same with the full year, for the
// start line a reader sees.
std::string StartDateText(const host::LocalTime& t);

// "%2d %3s %2d  %2d:%2d:%2d": the FTS-0001 header date, always 19
// characters.
std::string FtsDateText(const host::LocalTime& t);

extern const char* const MonthAbbreviations[12];

}  // namespace hc
