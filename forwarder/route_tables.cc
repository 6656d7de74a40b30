#include "forwarder/route_tables.h"

#include <algorithm>

namespace hc {

namespace {

// Spreads the keys of neighbouring nodes over the table. Every bit of the
// key reaches the low bits the table's mask keeps: a plain product would
// leave them to the node number alone, and the nodes of many nets would
// then crowd the same slots.
size_t SlotHash(uint32_t key) {
  key ^= key >> 16;
  key *= 0x7feb352du;
  key ^= key >> 15;
  key *= 0x846ca68bu;
  key ^= key >> 16;
  return key;
}

}  // namespace

void RouteTable::Rehash(size_t slots) {
  std::vector<Slot> old = std::move(slots_);
  slots_.assign(slots, Slot{});
  used_ = 0;
  for (const Slot& s : old)
    if (s.used) AddVia(NodeAddress{int16_t(s.key >> 16), int16_t(s.key & 0xFFFF)}, s.via);
}

void RouteTable::Reserve(size_t routes) {
  size_t slots = 16;
  while (slots < routes * 2) slots *= 2;
  if (slots > slots_.size()) Rehash(slots);
}

const RouteTable::Slot* RouteTable::Find(uint32_t key) const {
  if (slots_.empty()) return nullptr;
  const size_t mask = slots_.size() - 1;
  for (size_t at = SlotHash(key) & mask;; at = (at + 1) & mask) {
    if (!slots_[at].used) return nullptr;
    if (slots_[at].key == key) return &slots_[at];
  }
}

void RouteTable::AddVia(NodeAddress destination, const FtnAddress& via) {
  if ((used_ + 1) * 2 > slots_.size()) Rehash(std::max<size_t>(16, slots_.size() * 2));
  const uint32_t key = AddressKey(destination);
  const size_t mask = slots_.size() - 1;
  size_t at = SlotHash(key) & mask;
  while (slots_[at].used && slots_[at].key != key) at = (at + 1) & mask;
  if (!slots_[at].used) ++used_;
  // The new entry is the list's head: the first that a walk would find.
  slots_[at] = Slot{key, true, via};
}

bool RouteTable::IsRouted(NodeAddress destination) const {
  return Find(AddressKey(destination)) != nullptr;
}

NodeAddress RouteTable::FindRoute(NodeAddress destination) const {
  const Slot* s = Find(AddressKey(destination));
  return s == nullptr ? kNoAddress : s->via.Node();
}

void RouteTable::AddFull(const FtnAddress& destination, const FtnAddress& via) {
  full_[FullKey(destination)] = via;  // the last statement's entry wins
  fullNodes_.insert(AddressKey(destination.Node()));
}

const FtnAddress* RouteTable::Route(const FtnAddress& destination) const {
  if (!full_.empty())
    if (const FtnAddress* via = FindFull(full_, destination, nullptr)) return via;
  const Slot* s = Find(AddressKey(destination.Node()));
  return s == nullptr ? nullptr : &s->via;
}

bool RouteTable::NamesExactly(const FtnAddress& destination) const {
  bool exact = false;
  return !full_.empty() && FindFull(full_, destination, &exact) != nullptr && exact;
}

std::vector<NodeAddress> RouteTable::RoutedToThemselves() const {
  std::vector<uint32_t> keys;
  for (const Slot& s : slots_)
    if (s.used && s.via.point == 0 && s.key == AddressKey(s.via.Node())) keys.push_back(s.key);
  std::sort(keys.begin(), keys.end());
  std::vector<NodeAddress> out;
  for (uint32_t k : keys) out.push_back(NodeAddress{int16_t(k >> 16), int16_t(k & 0xFFFF)});
  return out;
}

void SendToList::Add(NodeAddress node) { index_.insert(AddressKey(node)); }

void SendToList::AddFull(const FtnAddress& node) { full_[FullKey(node)] = node; }

bool SendToList::NextHop(const FtnAddress& final, FtnAddress* hop) const {
  bool exact = false;
  if (!full_.empty() && FindFull(full_, final, &exact) != nullptr) {
    *hop = final;
    if (!exact) hop->point = 0;
    return true;
  }
  if (!IsSendTo(final.Node())) return false;
  *hop = final;
  hop->point = 0;  // a net/node entry is the boss node's
  return true;
}

bool SendToList::NamesExactly(const FtnAddress& node) const {
  bool exact = false;
  return !full_.empty() && FindFull(full_, node, &exact) != nullptr && exact;
}

void KillList::Add(const std::string& name) { index_.insert(name); }

}  // namespace hc
