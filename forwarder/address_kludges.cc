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

std::string ZoneText(int16_t zone, const std::string& old) {
  return zone != 0 ? Format("%d", zone) : old;
}

// The INTL line's value ("dz:dn/dd oz:on/od") written for the new
// addresses, or false when the value does not read so.
bool NewIntlValue(std::string_view value, const MessageAddresses& a, std::string* out) {
  size_t pos = 0;
  std::string destZone, origZone;
  while (pos < value.size() && value[pos] == ' ') ++pos;
  if (!ReadZone(value, &pos, &destZone)) return false;
  while (pos < value.size() && (value[pos] == ' ' || value[pos] == '\t')) ++pos;
  if (!ReadZone(value, &pos, &origZone)) return false;
  *out = ZoneText(a.dest.zone, destZone) + Format(":%d/%d ", a.dest.net, a.dest.node) +
         ZoneText(a.orig.zone, origZone) + Format(":%d/%d", a.orig.net, a.orig.node);
  out->append(value.substr(pos));  // whatever trails the two addresses
  return true;
}

bool StartsWith(std::string_view s, std::string_view head) {
  return s.substr(0, head.size()) == head;
}

}  // namespace

void Readdress(MessageRecord* rec, const MessageAddresses& before, MessageAddresses after,
               int16_t ownZone) {
  if (after.dest.zone == 0) after.dest.zone = before.dest.zone;
  if (after.orig.zone == 0) after.orig.zone = before.orig.zone;
  MessageHeader& h = rec->Header;
  h.destNet = after.dest.net;
  h.destNode = after.dest.node;
  h.origNet = after.orig.net;
  h.origNode = after.orig.node;
  const bool destChanged = !(before.dest == after.dest);
  const bool origChanged = !(before.orig == after.orig);
  if (!destChanged && !origChanged) return;

  const std::string fmpt = Format("\x01""FMPT %d\r", after.orig.point);
  const std::string topt = Format("\x01TOPT %d\r", after.dest.point);
  bool intlSeen = false, fmptPut = after.orig.point == 0, toptPut = after.dest.point == 0;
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
    if (StartsWith(line, "INTL ")) {
      intlSeen = true;
      if (NewIntlValue(line.substr(5, line.size() - 5 - (line.back() == '\r')), after, &value)) {
        out += "\x01INTL " + value;
        if (line.back() == '\r') out += '\r';
      } else {
        out.append(text, soh, end - soh);
      }
    } else if (origChanged && StartsWith(line, "FMPT")) {
      if (!fmptPut) out += fmpt;  // the new point where the old one stood
      fmptPut = true;
    } else if (destChanged && StartsWith(line, "TOPT")) {
      if (!toptPut) out += topt;
      toptPut = true;
    } else {
      out.append(text, soh, end - soh);
    }
    pos = end;
  }
  // Lines the text did not have go to its start.
  std::string lines;
  const bool zonesSayMore =
      after.dest.zone != 0 && after.orig.zone != 0 &&
      (after.dest.zone != after.orig.zone || (ownZone != 0 && after.dest.zone != ownZone));
  if (!intlSeen && zonesSayMore)
    lines += Format("\x01INTL %d:%d/%d %d:%d/%d\r", after.dest.zone, after.dest.net,
                    after.dest.node, after.orig.zone, after.orig.net, after.orig.node);
  if (!fmptPut && origChanged) lines += fmpt;
  if (!toptPut && destChanged) lines += topt;
  rec->Text = lines + out;
}

}  // namespace hc
