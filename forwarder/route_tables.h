// The control file's tables that the phases look nodes and senders up in:
// ROUTE-TO, SEND-TO and KILL. Statements add to a table's head, so that the
// one added last for a key is the one a lookup finds.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "common/node_address.h"

namespace hc {

// ROUTE-TO entries: destination to via node.
class RouteTable {
 public:
  void Add(NodeAddress destination, NodeAddress via);
  // Room for about `routes` entries, so that a hub's table is not laid out
  // again and again while it is read.
  void Reserve(size_t routes);
  bool IsRouted(NodeAddress destination) const;
  // The via node of the first matching route, or -1/-1.
  NodeAddress FindRoute(NodeAddress destination) const;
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
    NodeAddress via;
  };
  const Slot* Find(uint32_t key) const;
  void Rehash(size_t slots);
  std::vector<Slot> slots_;
  size_t used_ = 0;
};

// SEND-TO nodes: a transit message for one of them goes to it directly.
class SendToList {
 public:
  void Add(NodeAddress node);
  bool IsSendTo(NodeAddress node) const { return index_.count(AddressKey(node)) != 0; }

 private:
  std::unordered_set<uint32_t> index_;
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
