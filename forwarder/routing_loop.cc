#include "forwarder/routing_loop.h"

#include <charconv>
#include <string_view>

namespace hc {
namespace {

// The node a via line of this system names ("via Hopcarry V<version> on
// <net>/<node>[.<point>], <date>"), read from `line`, the text behind "via
// Hopcarry V" up to the line's end.
bool ViaNode(std::string_view line, FtnAddress* node) {
  size_t on = line.find(" on ");
  if (on == std::string_view::npos) return false;
  const char* p = line.data() + on + 4;
  const char* end = line.data() + line.size();
  int net = 0, number = 0;
  auto a = std::from_chars(p, end, net);
  if (a.ec != std::errc() || a.ptr == end || *a.ptr != '/') return false;
  auto b = std::from_chars(a.ptr + 1, end, number);
  if (b.ec != std::errc() || b.ptr == end) return false;
  int point = 0;
  if (*b.ptr == '.') {
    b = std::from_chars(b.ptr + 1, end, point);
    if (b.ec != std::errc() || b.ptr == end) return false;
  }
  if (*b.ptr != ',') return false;
  *node = {0, int16_t(net), int16_t(number), int16_t(point)};
  return true;
}

}  // namespace

bool PassedHereBefore(const MessageRecord& rec, const Config& cfg) {
  if (cfg.IsOwn(cfg.InOwnZone(rec.StartNode))) return true;
  constexpr std::string_view kVia = "via Hopcarry V";
  const std::string_view text = rec.Text;
  for (size_t pos = text.find(kVia); pos != std::string_view::npos;
       pos = text.find(kVia, pos + kVia.size())) {
    // Anywhere: a text without a line end at its end has the via line
    // behind its last line.
    std::string_view line = text.substr(pos + kVia.size());
    line = line.substr(0, line.find_first_of("\r\n"));
    FtnAddress node;
    if (ViaNode(line, &node) && cfg.IsOwn(node)) return true;
  }
  return false;
}

}  // namespace hc
