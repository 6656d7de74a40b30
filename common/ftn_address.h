// FidoNet addresses in four dimensions: zone:net/node.point.
//
// A control file names nodes in the usual short forms:
//   net/node               a 2D word: that net/node in every zone, every point
//   net/node.point         the own zone
//   zone:net/node          point 0
//   zone:net/node.point
// each optionally followed by "@domain", which is read and dropped. A
// message names its addresses in its header (net/node) and its addressing
// kludge lines (FTS-4001): "\x01INTL <dz:dn/dd> <oz:on/od>", "\x01FMPT <p>"
// and "\x01TOPT <p>".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/message_header.h"
#include "common/node_address.h"

namespace hc {

struct FtnAddress {
  FtnAddress() = default;
  // A net/node, as a 2D address is written: no zone, point 0.
  FtnAddress(int16_t n, int16_t d) : net(n), node(d) {}
  FtnAddress(int16_t z, int16_t n, int16_t d, int16_t p) : zone(z), net(n), node(d), point(p) {}

  int16_t zone = 0;  // 0: no zone known (a 2D word, a message without INTL)
  int16_t net = -1;
  int16_t node = -1;
  int16_t point = 0;

  NodeAddress Node() const { return {net, node}; }
  bool Is2D() const { return zone == 0 && point == 0; }
  friend bool operator==(const FtnAddress&, const FtnAddress&) = default;
};

inline FtnAddress From2D(NodeAddress a) { return {a.net, a.node}; }

// One of the forms above, exactly (the net and node may carry a minus sign,
// as a 2D node word may; zone and point are 0..32767). `wordIs2D` tells a
// bare net/node apart from an explicit zone or point.
bool ParseFtnAddress(std::string_view word, FtnAddress* addr, bool* wordIs2D = nullptr);

// The shortest form that names the address: "3/3", "3/3.7", "1:3/3",
// "1:3/3.7".
std::string AddressText(const FtnAddress& a);

// True when the two name one system, a zone of 0 standing for any zone.
bool SameSystem(const FtnAddress& a, const FtnAddress& b);

// A message's full addresses: net/node from the header, zones from its
// INTL line, points from its FMPT and TOPT lines; a line that is missing
// leaves zone or point 0.
struct MessageAddresses {
  FtnAddress orig;
  FtnAddress dest;
};
MessageAddresses ReadMessageAddresses(const MessageHeader& h, std::string_view text);

// The text with its INTL, FMPT and TOPT lines written for `a` (each taken
// out with its CR, new ones put at the start): INTL when both zones are
// known, FMPT and TOPT for a point other than 0. Every other byte stays.
std::string TextWithAddresses(std::string_view text, const MessageAddresses& a);

// The forwarded attach's full start and final addresses, for the hops that
// read them; a node that does not keeps the line in the text.
//
//   "\x01HCADDR: <start> <final>\r"   e.g. "\x01HCADDR: 1:1/1.5 1:3/3.7\r"
//
// Both addresses in full, zone:net/node.point. Like the file check, the
// keyword must not begin with "HOPCARRY".
inline constexpr const char* kAddressKeyword = "HCADDR";
std::string AddressKludge(const FtnAddress& start, const FtnAddress& final);
// Reads a kludge line's characters behind the 0x01 (without its CR). True
// only for a line of exactly the written form.
bool ParseAddressLine(std::string_view line, FtnAddress* start, FtnAddress* final);
// The text without its HCADDR lines.
std::string TextWithoutAddressLine(std::string_view text);

}  // namespace hc
