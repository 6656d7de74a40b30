// A FidoNet node within one zone: net and node, each a signed 16-bit number.
// -1/-1 stands for no address.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace hc {

struct NodeAddress {
  int16_t net = -1;
  int16_t node = -1;

  friend bool operator==(const NodeAddress&, const NodeAddress&) = default;
};

inline constexpr NodeAddress kNoAddress{-1, -1};

// A key that keeps net and node apart, for hash indexes.
inline uint32_t AddressKey(NodeAddress a) {
  return (uint32_t(uint16_t(a.net)) << 16) | uint16_t(a.node);
}

// Reads a node word the way "%d/%d" does: as far as the text fits the form.
// A number that is read is stored (in 16 bits); one the reading does not get
// to keeps its value in *addr. Returns how many numbers were stored (0..2).
int ScanNodeWord(const char* text, NodeAddress* addr);

// False when a number that ScanNodeWord would store lies outside the signed
// 16 bits (99999/1), which the scan would wrap into another address.
bool NodeNumbersFit(const char* text);

// True when `word` is exactly net/node: an optional minus sign and decimal
// digits, a slash, the same again, nothing behind, each within 16 bits.
bool ParseStrictNodeWord(std::string_view word, NodeAddress* addr);

}  // namespace hc
