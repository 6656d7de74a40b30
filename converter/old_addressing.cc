#include "converter/old_addressing.h"

namespace hc {
namespace {

constexpr size_t kMaxLineRead = 79;

// The white space that reading a number or a word passes over.
bool IsScanSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The line behind its keyword (case as written), or false when the line
// does not begin with it.
bool AfterKeyword(std::string_view line, std::string_view keyword, std::string_view* rest) {
  if (line.substr(0, keyword.size()) != keyword) return false;
  *rest = line.substr(keyword.size());
  return true;
}

bool ReadNodeValue(std::string_view rest, NodeAddress* addr) {
  std::string value(rest);
  NodeAddress a = kNoAddress;
  if (ScanNodeWord(value.c_str(), &a) != 2) return false;
  *addr = a;
  return true;
}

// A hexadecimal number as "%x" reads it: an optional sign, an optional 0x,
// digits; the value wraps into 32 bits.
bool ReadHexValue(std::string_view rest, uint32_t* value) {
  size_t i = 0;
  while (i < rest.size() && IsScanSpace(rest[i])) ++i;
  bool negative = false;
  if (i < rest.size() && (rest[i] == '+' || rest[i] == '-')) negative = rest[i++] == '-';
  if (i + 2 < rest.size() && rest[i] == '0' && (rest[i + 1] == 'x' || rest[i + 1] == 'X') &&
      HexDigit(rest[i + 2]) >= 0)
    i += 2;
  if (i >= rest.size() || HexDigit(rest[i]) < 0) return false;
  uint32_t v = 0;
  for (; i < rest.size() && HexDigit(rest[i]) >= 0; ++i) v = v * 16 + uint32_t(HexDigit(rest[i]));
  *value = negative ? 0u - v : v;
  return true;
}

// The first word, as "%s" reads it; empty when there is none.
std::string ReadWord(std::string_view rest) {
  size_t i = 0;
  while (i < rest.size() && IsScanSpace(rest[i])) ++i;
  size_t start = i;
  while (i < rest.size() && !IsScanSpace(rest[i])) ++i;
  return std::string(rest.substr(start, i - start));
}

}  // namespace

size_t OldLineLength(std::string_view text, size_t pos) {
  size_t n = 0;
  while (pos + n < text.size() && n < kMaxLineRead) {
    if (text[pos + n++] == '\n') break;
  }
  return n;
}

bool ReadOldAddressing(std::string_view text, OldAddressing* out) {
  std::string_view lines[6];
  size_t pos = 0;
  for (auto& line : lines) {
    size_t n = OldLineLength(text, pos);
    if (n == 0) return false;
    line = text.substr(pos, n);
    pos += n;
  }
  OldAddressing a;
  std::string_view rest;
  uint32_t flags = 0;
  if (!AfterKeyword(lines[1], "DEST:", &rest) || !ReadNodeValue(rest, &a.FinalDestination))
    return false;
  if (!AfterKeyword(lines[2], "ORIG:", &rest) || !ReadNodeValue(rest, &a.StartNode))
    return false;
  if (!AfterKeyword(lines[3], "FLAGS:", &rest) || !ReadHexValue(rest, &flags)) return false;
  a.attribute = uint16_t(flags);
  if (AfterKeyword(lines[4], "FILE:", &rest)) a.OriginalFileName = ReadWord(rest);
  if (AfterKeyword(lines[5], "SENDER:", &rest)) {
    a.sender = ReadWord(rest);
    a.hasSender = !a.sender.empty();
  }
  a.restOffset = pos;
  *out = a;
  return true;
}

}  // namespace hc
