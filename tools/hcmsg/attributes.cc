/*
 * Turns attribute names into header bits and back, both ways from the one table kNames.
 * ParseAttributes takes a number or a comma-separated list, whose items go through
 * ParseAttributeName.
 */
#include "tools/hcmsg/attributes.h"

#include <cstdlib>

#include "common/format.h"
#include "common/message_header.h"

namespace hcmsg {
namespace {

struct AttributeName {
  const char* name;
  uint16_t bit;
};

// AttributeText prints names in this order; a bit not listed here shows only in its hex value.
constexpr AttributeName kNames[] = {
    {"Private", hc::AttrPrivate}, {"Crash", hc::AttrCrash},
    {"Sent", hc::AttrSent},       {"FileAttached", hc::AttrFileAttached},
    {"Orphan", hc::AttrOrphan},   {"KillSent", hc::AttrKillSent},
    {"Local", hc::AttrLocal},
};

bool SameNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = char(x - 32);
    if (y >= 'a' && y <= 'z') y = char(y - 32);
    if (x != y) return false;
  }
  return true;
}

}  // namespace

bool ParseAttributeName(std::string_view name, uint16_t* bit) {
  for (const AttributeName& a : kNames) {
    if (SameNoCase(name, a.name)) {
      *bit = a.bit;
      return true;
    }
  }
  return false;
}

// On false, value may already hold the bits of names before the bad one, so callers must not use
// it.
bool ParseAttributes(const std::string& text, uint16_t* value) {
  *value = 0;
  if (text.empty() || SameNoCase(text, "none")) return true;
  if (text[0] >= '0' && text[0] <= '9') {
    char* end = nullptr;
    unsigned long v = std::strtoul(text.c_str(), &end, 0);
    // Base 0 reads "0x110", "272" and "0420" all as 272; trailing characters or more than 16 bits
    // are refused.
    if (*end != '\0' || v > 0xFFFF) return false;
    *value = static_cast<uint16_t>(v);
    return true;
  }
  size_t start = 0;
  // With <=, the empty item behind a trailing comma is still looked up, so "Sent," fails.
  while (start <= text.size()) {
    size_t comma = text.find(',', start);
    if (comma == std::string::npos) comma = text.size();
    uint16_t bit;
    if (!ParseAttributeName(std::string_view(text).substr(start, comma - start), &bit))
      return false;
    *value |= bit;
    start = comma + 1;
  }
  return true;
}

std::string AttributeText(uint16_t value) {
  std::string out;
  for (const AttributeName& a : kNames) {
    if (value & a.bit) {
      if (!out.empty()) out += ' ';
      out += a.name;
    }
  }
  if (out.empty()) out = "none";
  return out + hc::Format(" (0x%04X)", value);
}

}  // namespace hcmsg
