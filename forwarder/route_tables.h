// The control file's tables that the phases look nodes and senders up in:
// ROUTE-TO, SEND-TO and KILL. Statements add to a table's head, so that the
// one added last for a key is the one a lookup finds.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "common/ftn_address.h"
#include "common/node_address.h"

namespace hc {

// A key of a full address, for the entries that name a zone or a point.
inline uint64_t FullKey(const FtnAddress& a) {
  return (uint64_t(uint16_t(a.zone)) << 48) | (uint64_t(uint16_t(a.net)) << 32) |
         (uint64_t(uint16_t(a.node)) << 16) | uint16_t(a.point);
}

// ROUTE-TO entries: destination to via node. A destination written net/node
// stands for that net/node in every zone and at every point; one written
// with a zone or a point names that system alone, and a point without a
// route of its own goes the way of its boss node. A more particular entry
// wins over a wider one.
class RouteTable {
 public:
  void Add(NodeAddress destination, NodeAddress via) { AddVia(destination, From2D(via)); }
  // A net/node destination whose via node is named with a zone or point.
  void AddVia(NodeAddress destination, const FtnAddress& via);
  // An entry for a destination named with its zone or point (zone 0: the
  // own zone was not known).
  void AddFull(const FtnAddress& destination, const FtnAddress& via);
  // Room for about `routes` entries, so that a hub's table is not laid out
  // again and again while it is read.
  void Reserve(size_t routes);
  bool IsRouted(NodeAddress destination) const;
  // The via node of the first matching route, or -1/-1.
  NodeAddress FindRoute(NodeAddress destination) const;
  // The via node for a full address, or none.
  const FtnAddress* Route(const FtnAddress& destination) const;
  // True when an entry names exactly this system, zone or point included:
  // a point with one is reached through the routes, not received for by its
  // boss.
  bool NamesExactly(const FtnAddress& destination) const;
  // True when some entry may route a system of that net/node, in any zone
  // or at any point: for a test that sees a header's net/node alone.
  bool MayRoute(NodeAddress node) const {
    return IsRouted(node) || fullNodes_.count(AddressKey(node)) != 0;
  }
  // The destinations whose route goes through the destination itself, in
  // the order of their addresses.
  std::vector<NodeAddress> RoutedToThemselves() const;

 private:
  // For each destination, the via node of the entry a walk from the head
  // would find first: open addressing on the address key, so that a hub's
  // tens of thousands of routes cost no allocation each. At most half the
  // slots are used.
  struct Slot {
    uint32_t key = 0;
    bool used = false;
    FtnAddress via;
  };
  const Slot* Find(uint32_t key) const;
  void Rehash(size_t slots);
  std::vector<Slot> slots_;
  size_t used_ = 0;
  std::unordered_map<uint64_t, FtnAddress> full_;
  std::unordered_set<uint32_t> fullNodes_;  // the net/node of each full_ entry
};

// The lookups of a full address among entries keyed by FullKey: the system
// itself, then (for a point) its boss node, each in its zone and then with
// the zone left open. Returns the entry found and whether it named the
// point itself.
template <typename Map>
auto FindFull(const Map& map, const FtnAddress& a, bool* exact) -> decltype(&map.begin()->second) {
  FtnAddress k = a;
  for (int boss = 0; boss < (a.point != 0 ? 2 : 1); ++boss) {
    if (boss) k.point = 0;
    for (int16_t zone : {a.zone, int16_t(0)}) {
      k.zone = zone;
      if (auto it = map.find(FullKey(k)); it != map.end()) {
        if (exact != nullptr) *exact = !boss;
        return &it->second;
      }
      if (a.zone == 0) break;
    }
  }
  return nullptr;
}

// SEND-TO nodes: a transit message for one of them goes to it directly. An
// entry net/node (every zone) or a boss node's sends a point's file to the
// boss, one that names the point to the point.
class SendToList {
 public:
  void Add(NodeAddress node);
  void AddFull(const FtnAddress& node);
  bool IsSendTo(NodeAddress node) const { return index_.count(AddressKey(node)) != 0; }
  // The next hop for a final destination that a SEND-TO names, or none.
  bool NextHop(const FtnAddress& final, FtnAddress* hop) const;
  bool NamesExactly(const FtnAddress& node) const;

 private:
  std::unordered_set<uint32_t> index_;
  std::unordered_map<uint64_t, FtnAddress> full_;
};

// KILL senders: an arrived message from one of them is deleted.
class KillList {
 public:
  void Add(const std::string& name);
  // Exact over the whole text: same length, same bytes, case distinct.
  bool IsKilledSender(const std::string& name) const { return index_.count(name) != 0; }

 private:
  std::unordered_set<std::string> index_;
};

}  // namespace hc
