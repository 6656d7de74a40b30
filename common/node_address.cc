/*
 * Reads net/node text leniently, storing the numbers that match and wrapping them into 16 bits, or
 * strictly, accepting only a whole word in range. A separate check stores nothing: it walks the
 * lenient form and tells whether a number would wrap. Lenient scan and check need NUL-terminated
 * text.
 */
#include "common/node_address.h"

#include <cctype>
#include <cstdlib>

namespace hc {
namespace {

bool IsScanSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Reads a "%d" at *p: white space, an optional minus sign, digits. Like scanf, the
// value wraps into the stored type.
bool ScanInt(const char** p, int16_t* out) {
  const char* s = *p;
  while (IsScanSpace(*s)) ++s;
  bool neg = false;
  if (*s == '-') {  // no plus sign: the node word form has none
    neg = true;
    ++s;
  }
  if (!isdigit(static_cast<unsigned char>(*s))) return false;
  uint64_t v = 0;
  while (isdigit(static_cast<unsigned char>(*s))) {
    v = v * 10 + uint64_t(*s - '0');
    // Dropping high bits keeps long digit runs from overflowing and leaves the low 16 bits right:
    // 99999 ends up as -31073.
    if (v > 0xFFFFFFFFull) v &= 0xFFFFFFFFull;
    ++s;
  }
  uint32_t u = uint32_t(v);
  if (neg) u = 0u - u;
  *out = int16_t(uint16_t(u));
  *p = s;
  return true;
}

}  // namespace

int ScanNodeWord(const char* text, NodeAddress* addr) {
  const char* p = text;
  int16_t net;
  if (!ScanInt(&p, &net)) return 0;
  addr->net = net;
  if (*p != '/') return 1;
  ++p;
  int16_t node;
  if (!ScanInt(&p, &node)) return 1;
  addr->node = node;
  return 2;
}

bool NodeNumbersFit(const char* text) {
  const char* p = text;
  for (int k = 0; k < 2; ++k) {
    while (IsScanSpace(*p)) ++p;
    bool neg = *p == '-';
    if (neg) ++p;
    if (!isdigit(static_cast<unsigned char>(*p))) return true;  // not stored: nothing wraps
    long v = 0;
    // Digits past the limit are skipped, not added, so v stays at most 327689.
    for (; isdigit(static_cast<unsigned char>(*p)); ++p)
      if (v <= 32768) v = v * 10 + (*p - '0');
    // The negative side reaches one further: -32768 fits, 32768 does not.
    if (neg ? v > 32768 : v > 32767) return false;
    if (*p != '/') return true;
    ++p;
  }
  return true;
}

bool ParseStrictNodeWord(std::string_view word, NodeAddress* addr) {
  size_t i = 0;
  long parts[2];
  for (int k = 0; k < 2; ++k) {
    bool neg = false;
    if (i < word.size() && word[i] == '-') {
      neg = true;
      ++i;
    }
    size_t start = i;
    long v = 0;
    while (i < word.size() && word[i] >= '0' && word[i] <= '9') {
      v = v * 10 + (word[i] - '0');
      if (v > 100000) v = 100000;  // far outside 16 bits; stop growing
      ++i;
    }
    if (i == start) return false;
    v = neg ? -v : v;
    if (v < -32768 || v > 32767) return false;
    parts[k] = v;
    if (k == 0) {
      if (i >= word.size() || word[i] != '/') return false;
      ++i;
    }
  }
  if (i != word.size()) return false;
  // Stored only after the whole word has matched, so a failed parse leaves *addr unchanged.
  addr->net = int16_t(parts[0]);
  addr->node = int16_t(parts[1]);
  return true;
}

}  // namespace hc
