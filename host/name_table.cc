#include "host/name_table.h"

#include <algorithm>
#include <cstring>

#include "host/wildcard.h"

namespace host {

namespace {

// Without a branch: a lower-case letter loses its 0x20 bit.
inline unsigned char FoldChar(char c) {
  const unsigned char u = static_cast<unsigned char>(c);
  return static_cast<unsigned char>(u - (static_cast<unsigned>(u - 'a') < 26u ? 0x20 : 0));
}

// The folded bytes a word at a time (the last one padded with zeros), each
// mixed in by a multiplication: names that fold alike hash alike. A big
// area's every name is hashed.
uint32_t FoldHash(std::string_view name) {
  uint64_t h = name.size();
  size_t i = 0;
  for (; i + 8 <= name.size(); i += 8) {
    uint64_t w;
    std::memcpy(&w, name.data() + i, 8);
    h = (h ^ UpperAsciiWord(w)) * 0x9E3779B97F4A7C15ull;
  }
  if (i < name.size()) {
    uint64_t w = 0;
    std::memcpy(&w, name.data() + i, name.size() - i);
    h = (h ^ UpperAsciiWord(w)) * 0x9E3779B97F4A7C15ull;
  }
  return static_cast<uint32_t>(h >> 32) ^ static_cast<uint32_t>(h);
}

bool FoldEqual(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (FoldChar(a[i]) != FoldChar(b[i])) return false;
  return true;
}

}  // namespace

// The places too, so that they are not laid out again and again as the
// names come in. `names` is a bound from the directory's size, about twice
// the names it holds: as many slots as that keep them at most half taken.
void NameTable::Reserve(size_t names) {
  names_.reserve(names);
  marks_.reserve(names);
  size_t slots = 16;
  while (slots < names) slots *= 2;
  if (slots > slots_.size()) Rehash(slots);
}

// At most half the slots are taken (or marked gone), so that every probe
// ends at an empty one soon.
void NameTable::Rehash(size_t slots) {
  std::vector<Slot> old;
  old.swap(slots_);
  slots_.reserve(slots);
  slots_.resize(slots);
  gone_ = 0;
  const size_t mask = slots - 1;
  for (const Slot& o : old) {
    if (o.place == 0 || o.place == kGone) continue;
    size_t at = o.hash & mask;
    while (slots_[at].place != 0) at = (at + 1) & mask;
    slots_[at] = o;
  }
}

void NameTable::MakeRoom(size_t more) {
  if ((names_.size() + gone_ + more) * 2 <= slots_.size()) return;
  size_t slots = 16;
  while (slots < (names_.size() + more) * 4) slots *= 2;
  Rehash(slots);
}

size_t NameTable::SlotOf(std::string_view name, uint32_t hash) const {
  if (slots_.empty()) return std::string::npos;
  const size_t mask = slots_.size() - 1;
  for (size_t at = hash & mask;; at = (at + 1) & mask) {
    const Slot& s = slots_[at];
    if (s.place == 0) return std::string::npos;
    if (s.place != kGone && s.hash == hash && names_[s.place - 1] == name) return at;
  }
}

// One walk of the name's chain: it passes every name of the same hash on
// its way to an empty slot, so it finds the name itself, or tells whether
// another name folds alike, and the first free slot on the way.
NameTable::Probe NameTable::Walk(std::string_view name, uint32_t hash) {
  Probe probe;
  const size_t mask = slots_.size() - 1;
  size_t free = std::string::npos;
  size_t at = hash & mask;
  for (;; at = (at + 1) & mask) {
    const Slot s = slots_[at];
    if (s.place == 0) break;
    if (s.place == kGone) {
      if (free == std::string::npos) free = at;
      continue;
    }
    if (s.hash != hash) continue;
    const std::string& other = names_[s.place - 1];
    if (other == name) {
      probe.exact = s.place;
      return probe;
    }
    if (FoldEqual(other, name)) {
      marks_[s.place - 1] |= kFoldShared;
      probe.shared = anyFoldShared_ = true;
    }
  }
  probe.slot = free != std::string::npos ? free : at;
  return probe;
}

uint32_t NameTable::Add(std::string_view name, unsigned char type) {
  const uint32_t hash = FoldHash(name);
  MakeRoom(1);
  const Probe probe = Walk(name, hash);
  if (probe.exact != 0) {
    uint8_t& marks = marks_[probe.exact - 1];
    marks = static_cast<uint8_t>((marks & ~kTypeBits) | (type & kTypeBits));
    return probe.exact;
  }
  if (slots_[probe.slot].place == kGone) --gone_;
  names_.emplace_back(name);
  marks_.push_back(static_cast<uint8_t>((type & kTypeBits) | (probe.shared ? kFoldShared : 0)));
  slots_[probe.slot] = Slot{static_cast<uint32_t>(names_.size()), hash};
  return slots_[probe.slot].place;
}

// The last name takes the place of the one removed, so that the table
// stays dense.
void NameTable::Remove(std::string_view name) {
  size_t at = SlotOf(name, FoldHash(name));
  if (at == std::string::npos) return;
  const size_t place = slots_[at].place - 1;
  slots_[at].place = kGone;
  ++gone_;
  const size_t last = names_.size() - 1;
  if (place != last) {
    slots_[SlotOf(names_[last], FoldHash(names_[last]))].place = static_cast<uint32_t>(place + 1);
    names_[place] = std::move(names_[last]);
    marks_[place] = marks_[last];
  }
  names_.pop_back();
  marks_.pop_back();
}

uint32_t NameTable::Find(std::string_view name) const {
  if (slots_.empty()) return 0;
  const uint32_t hash = FoldHash(name);
  const size_t mask = slots_.size() - 1;
  uint32_t least = 0;
  for (size_t at = hash & mask;; at = (at + 1) & mask) {
    const Slot& s = slots_[at];
    if (s.place == 0) return least;
    if (s.place == kGone || s.hash != hash) continue;
    const std::string& e = names_[s.place - 1];
    if (!FoldEqual(e, name)) continue;
    if (e == name) return s.place;
    if (least == 0 || e < Name(least)) least = s.place;
  }
}

}  // namespace host
