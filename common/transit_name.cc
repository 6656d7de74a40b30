/*
 * Spells transit names from a node address and a serial. Both makers end in TransitNameFor and
 * differ only in the serial's source: the caller's counter or the clock itself.
 */
#include "common/transit_name.h"

namespace hc {

std::string TransitDigits(uint32_t value, int count) {
  static const char kAlphabet[] = "0123456789ABCDEFGHIJKLMNOPQRSTUV";
  std::string out(size_t(count), '0');
  for (int i = count - 1; i >= 0; --i) {
    out[size_t(i)] = kAlphabet[value & 31u];
    value >>= 5;
  }
  return out;
}

std::string TransitNameFor(NodeAddress own, uint32_t serial) {
  return TransitDigits(uint32_t(int32_t(own.net)), 2) +
         TransitDigits(uint32_t(int32_t(own.node)), 2) + TransitDigits(serial, 4) +
         kTransitExtension;
}

std::string MakeTransitName(NodeAddress own, TransitCounter* counter, int64_t clockSeconds) {
  return TransitNameFor(own, counter->Next(clockSeconds));
}

std::string MakeConverterTransitName(NodeAddress own, int64_t clockSeconds) {
  // Two calls within one second give the same name, and names repeat after 1048576 seconds, about
  // 12 days.
  return TransitNameFor(own, uint32_t(clockSeconds));
}

}  // namespace hc
