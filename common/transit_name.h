// Transit file names: eight base-32 digits (own net, own node, serial) and
// the extension ".@HC", e.g. 381O00Q5.@HC.
#pragma once

#include <cstdint>
#include <string>

#include "common/node_address.h"

namespace hc {

inline constexpr const char* kTransitExtension = ".@HC";

// `count` digits (at most 8) of `value`, most significant first, from the
// alphabet 0-9A-V; higher bits are dropped.
std::string TransitDigits(uint32_t value, int count);

// The name for a serial number: net and node sign-extended, low 10 bits of
// each and the low 20 bits of the serial.
std::string TransitNameFor(NodeAddress own, uint32_t serial);

// The forwarder's counter: seeded from the clock at its first name, then one
// more for every name.
struct TransitCounter {
  uint32_t value = 0;  // 0: not seeded yet
  uint32_t Next(int64_t clockSeconds) {
    value = (value == 0) ? uint32_t(clockSeconds) : value + 1;
    return value;
  }
};

// The forwarder's rule.
std::string MakeTransitName(NodeAddress own, TransitCounter* counter, int64_t clockSeconds);

// The converter's rule: the serial is the clock reading itself.
std::string MakeConverterTransitName(NodeAddress own, int64_t clockSeconds);

}  // namespace hc
