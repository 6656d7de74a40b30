#include "forwarder/address_kludges.h"

#include <cctype>
#include <string>
#include <string_view>

#include "common/format.h"

namespace hc {
namespace {

// "<zone>:" at the start of `s`, its digits (and a minus sign) kept as text.
bool ReadZone(std::string_view s, size_t* pos, std::string* zone) {
  size_t i = *pos;
  if (i < s.size() && s[i] == '-') ++i;
  size_t digits = i;
  while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i;
  if (i == digits || i >= s.size() || s[i] != ':') return false;
  *zone = std::string(s.substr(*pos, i - *pos));
  // Skips the net/node behind the colon.
  ++i;
  while (i < s.size() && s[i] != ' ' && s[i] != '\t') ++i;
  *pos = i;
  return true;
}

// The INTL line's value ("dz:dn/dd oz:on/od") written for the new
// addresses, or false when the value does not read so.
bool NewIntlValue(std::string_view value, NodeAddress dest, NodeAddress orig, std::string* out) {
  size_t pos = 0;
  std::string destZone, origZone;
  while (pos < value.size() && value[pos] == ' ') ++pos;
  if (!ReadZone(value, &pos, &destZone)) return false;
  while (pos < value.size() && (value[pos] == ' ' || value[pos] == '\t')) ++pos;
  if (!ReadZone(value, &pos, &origZone)) return false;
  *out = Format("%s:%d/%d %s:%d/%d", destZone.c_str(), dest.net, dest.node, origZone.c_str(),
                orig.net, orig.node);
  out->append(value.substr(pos));  // whatever trails the two addresses
  return true;
}

bool StartsWith(std::string_view s, std::string_view head) {
  return s.substr(0, head.size()) == head;
}

}  // namespace

void FollowAddressChange(const MessageHeader& before, MessageRecord* rec) {
  const MessageHeader& h = rec->Header;
  const NodeAddress dest{h.destNet, h.destNode}, orig{h.origNet, h.origNode};
  const bool destChanged = before.destNet != h.destNet || before.destNode != h.destNode;
  const bool origChanged = before.origNet != h.origNet || before.origNode != h.origNode;
  if (!destChanged && !origChanged) return;

  const std::string& text = rec->Text;
  std::string out;
  out.reserve(text.size());
  size_t pos = 0;
  while (pos < text.size()) {
    size_t soh = text.find('\x01', pos);
    if (soh == std::string::npos) {
      out.append(text, pos, std::string::npos);
      break;
    }
    out.append(text, pos, soh - pos);
    // A kludge line runs to its CR (kept with it) or the end of the text.
    size_t end = text.find('\r', soh);
    end = end == std::string::npos ? text.size() : end + 1;
    std::string_view line(text.data() + soh + 1, end - soh - 1);
    std::string value;
    if (StartsWith(line, "INTL ") &&
        NewIntlValue(line.substr(5, line.size() - 5 - (line.back() == '\r')), dest, orig,
                     &value)) {
      out += "\x01INTL " + value;
      if (line.back() == '\r') out += '\r';
    } else if (!(origChanged && StartsWith(line, "FMPT")) &&
               !(destChanged && StartsWith(line, "TOPT"))) {
      out.append(text, soh, end - soh);
    }
    pos = end;
  }
  rec->Text = std::move(out);
}

}  // namespace hc
