/*
 * Renders a host::LocalTime as text through Format, field by field and without checking ranges,
 * except where the month picks a name.
 */
#include "common/date_text.h"

#include "common/format.h"

namespace hc {

const char* const MonthAbbreviations[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

std::string DateText(const host::LocalTime& t) {
  return Format("%02d/%02d/%2d %02d:%02d:%02d\n", t.month, t.day, t.year - 1900, t.hour,
                t.minute, t.second);
}

std::string StartDateText(const host::LocalTime& t) {
  return Format("%02d/%02d/%04d %02d:%02d:%02d\n", t.month, t.day, t.year, t.hour, t.minute,
                t.second);
}

std::string FtsDateText(const host::LocalTime& t) {
  // A month outside 1 to 12 becomes Jan, which keeps the index inside the table.
  int m = (t.month >= 1 && t.month <= 12) ? t.month - 1 : 0;
  // The year 2005 gives 5, padded with a blank to two columns.
  return Format("%2d %3s %2d  %2d:%2d:%2d", t.day, MonthAbbreviations[m], t.year % 100,
                t.hour, t.minute, t.second);
}

}  // namespace hc
