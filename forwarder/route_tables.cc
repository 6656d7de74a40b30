#include "forwarder/route_tables.h"

namespace hc {

void RouteTable::Add(NodeAddress destination, NodeAddress via) {
  // The new entry is the list's head: the first that a walk would find.
  first_[AddressKey(destination)] = via;
}

bool RouteTable::IsRouted(NodeAddress destination) const {
  return first_.count(AddressKey(destination)) != 0;
}

NodeAddress RouteTable::FindRoute(NodeAddress destination) const {
  auto it = first_.find(AddressKey(destination));
  return it == first_.end() ? kNoAddress : it->second;
}

void SendToList::Add(NodeAddress node) { index_.insert(AddressKey(node)); }

void KillList::Add(const std::string& name) { index_.insert(name); }

}  // namespace hc
