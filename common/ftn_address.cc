#include "common/ftn_address.h"

#include "common/format.h"

namespace hc {
namespace {

// A decimal number at s[*i]: an optional minus sign (when allowed) and
// digits, within the signed 16 bits.
bool ReadNumber(std::string_view s, size_t* i, bool signedOk, int16_t* out) {
  size_t p = *i;
  bool neg = false;
  if (signedOk && p < s.size() && s[p] == '-') {
    neg = true;
    ++p;
  }
  size_t start = p;
  long v = 0;
  while (p < s.size() && s[p] >= '0' && s[p] <= '9') {
    if (v <= 32768) v = v * 10 + (s[p] - '0');
    ++p;
  }
  if (p == start) return false;
  if (neg) v = -v;
  if (v < -32768 || v > 32767) return false;
  *out = int16_t(v);
  *i = p;
  return true;
}

// Each kludge line of `text`: f(start of the 0x01, end behind its CR or the
// text's end, the characters between them).
template <typename F>
void ForEachKludge(std::string_view text, F f) {
  size_t pos = 0;
  while ((pos = text.find('\x01', pos)) != std::string_view::npos) {
    size_t cr = text.find('\r', pos);
    size_t end = cr == std::string_view::npos ? text.size() : cr + 1;
    size_t stop = cr == std::string_view::npos ? text.size() : cr;
    f(pos, end, text.substr(pos + 1, stop - pos - 1));
    pos = end;
  }
}

// The text without the kludge lines `drop` says yes to.
template <typename Drop>
std::string TextWithout(std::string_view text, Drop drop) {
  std::string out;
  out.reserve(text.size());
  size_t kept = 0;
  ForEachKludge(text, [&](size_t begin, size_t end, std::string_view line) {
    if (!drop(line)) return;
    out.append(text.substr(kept, begin - kept));
    kept = end;
  });
  out.append(text.substr(kept));
  return out;
}

bool StartsWith(std::string_view s, std::string_view head) {
  return s.substr(0, head.size()) == head;
}

// "zone:net/node" at the start of s (INTL's form), behind blanks.
bool ReadZoneAddress(std::string_view s, size_t* i, FtnAddress* a) {
  while (*i < s.size() && (s[*i] == ' ' || s[*i] == '\t')) ++*i;
  FtnAddress r;
  if (!ReadNumber(s, i, false, &r.zone) || *i >= s.size() || s[*i] != ':') return false;
  ++*i;
  if (!ReadNumber(s, i, true, &r.net) || *i >= s.size() || s[*i] != '/') return false;
  ++*i;
  if (!ReadNumber(s, i, true, &r.node)) return false;
  *a = r;
  return true;
}

// A point number behind the keyword of an FMPT or TOPT line.
bool ReadPoint(std::string_view value, int16_t* point) {
  size_t i = 0;
  while (i < value.size() && (value[i] == ' ' || value[i] == '\t')) ++i;
  int16_t p;
  if (!ReadNumber(value, &i, false, &p)) return false;
  *point = p;
  return true;
}

bool IsAddressingLine(std::string_view line) {
  return StartsWith(line, "INTL ") || StartsWith(line, "FMPT") || StartsWith(line, "TOPT");
}

std::string FullText(const FtnAddress& a) {
  return Format("%d:%d/%d.%d", a.zone, a.net, a.node, a.point);
}

}  // namespace

bool ParseFtnAddress(std::string_view word, FtnAddress* addr, bool* wordIs2D) {
  if (size_t at = word.find('@'); at != std::string_view::npos) {
    if (at + 1 == word.size()) return false;  // "@" names a domain or nothing
    word = word.substr(0, at);
  }
  FtnAddress a;
  a.zone = 0;
  size_t i = 0;
  bool hasZone = word.find(':') != std::string_view::npos;
  if (hasZone) {
    if (!ReadNumber(word, &i, false, &a.zone) || i >= word.size() || word[i] != ':' ||
        a.zone == 0)
      return false;
    ++i;
  }
  if (!ReadNumber(word, &i, true, &a.net) || i >= word.size() || word[i] != '/') return false;
  ++i;
  if (!ReadNumber(word, &i, true, &a.node)) return false;
  bool hasPoint = i < word.size() && word[i] == '.';
  if (hasPoint) {
    ++i;
    if (!ReadNumber(word, &i, false, &a.point)) return false;
  }
  if (i != word.size()) return false;
  *addr = a;
  if (wordIs2D != nullptr) *wordIs2D = !hasZone && !hasPoint;
  return true;
}

std::string AddressText(const FtnAddress& a) {
  std::string s = a.zone != 0 ? Format("%d:", a.zone) : std::string();
  s += Format("%d/%d", a.net, a.node);
  if (a.point != 0) s += Format(".%d", a.point);
  return s;
}

bool SameSystem(const FtnAddress& a, const FtnAddress& b) {
  return a.net == b.net && a.node == b.node && a.point == b.point &&
         (a.zone == 0 || b.zone == 0 || a.zone == b.zone);
}

MessageAddresses ReadMessageAddresses(const MessageHeader& h, std::string_view text) {
  MessageAddresses m;
  m.orig = {0, h.origNet, h.origNode, 0};
  m.dest = {0, h.destNet, h.destNode, 0};
  ForEachKludge(text, [&](size_t, size_t, std::string_view line) {
    if (StartsWith(line, "INTL ")) {
      size_t i = 5;
      FtnAddress d, o;
      if (ReadZoneAddress(line, &i, &d) && ReadZoneAddress(line, &i, &o)) {
        m.dest.zone = d.zone;
        m.orig.zone = o.zone;
      }
    } else if (StartsWith(line, "FMPT")) {
      ReadPoint(line.substr(4), &m.orig.point);
    } else if (StartsWith(line, "TOPT")) {
      ReadPoint(line.substr(4), &m.dest.point);
    }
  });
  return m;
}

std::string TextWithAddresses(std::string_view text, const MessageAddresses& a) {
  std::string lines;
  if (a.dest.zone != 0 && a.orig.zone != 0)
    lines += Format("\x01INTL %d:%d/%d %d:%d/%d\r", a.dest.zone, a.dest.net, a.dest.node,
                    a.orig.zone, a.orig.net, a.orig.node);
  if (a.orig.point != 0) lines += Format("\x01FMPT %d\r", a.orig.point);
  if (a.dest.point != 0) lines += Format("\x01TOPT %d\r", a.dest.point);
  return lines + TextWithout(text, IsAddressingLine);
}

std::string AddressKludge(const FtnAddress& start, const FtnAddress& final) {
  return Format("\x01%s: ", kAddressKeyword) + FullText(start) + " " + FullText(final) + "\r";
}

bool ParseAddressLine(std::string_view line, FtnAddress* start, FtnAddress* final) {
  const std::string lead = std::string(kAddressKeyword) + ": ";
  if (!StartsWith(line, lead)) return false;
  line.remove_prefix(lead.size());
  size_t blank = line.find(' ');
  if (blank == std::string_view::npos) return false;
  FtnAddress s, f;
  // Both in full: a zone, and a point even when it is 0.
  auto full = [](std::string_view w) {
    return w.find(':') != std::string_view::npos && w.find('.') != std::string_view::npos &&
           w.find('@') == std::string_view::npos;
  };
  // Zone 0 stands for a zone the writing node did not know.
  auto parse = [](std::string_view w, FtnAddress* out) {
    bool is2D;
    if (w.substr(0, 2) != "0:") return ParseFtnAddress(w, out, &is2D);
    if (!ParseFtnAddress(w.substr(2), out, &is2D)) return false;
    out->zone = 0;
    return true;
  };
  std::string_view a = line.substr(0, blank), b = line.substr(blank + 1);
  if (!full(a) || !full(b) || !parse(a, &s) || !parse(b, &f)) return false;
  *start = s;
  *final = f;
  return true;
}

std::string TextWithoutAddressLine(std::string_view text) {
  return TextWithout(text, [](std::string_view line) {
    FtnAddress s, f;
    return ParseAddressLine(line, &s, &f);
  });
}

}  // namespace hc
