// What the path lookup keeps of each directory it has read: its names,
// found without regard to the case of their ASCII letters.
#pragma once

#include <dirent.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace host {

// The names of one directory, found by their folded spelling: one flat
// table of names, a byte of marks each, and an open-addressed table of
// their places and hashes, so that an area of 100,000 messages costs no
// allocation a name beyond its own (names of up to 15 bytes have none)
// and about 50 bytes of room. A probe reads a name only where its hash
// matches; the marks of a name are read without its name. (Measured against
// a std::unordered_multimap from folded name to place: the warm scan of
// 100,000 messages took a tenth longer, and 6 MiB more.)
class NameTable {
 public:
  void Reserve(size_t names);
  // Adds `name`, of the type a listing tells (DT_REG, DT_DIR, ...), or
  // sets its type when it is there (a directory changed while it is read
  // may list a name twice); returns its place. A place is the name's
  // position + 1, good until a name is removed (the last name then takes
  // the removed one's place).
  uint32_t Add(std::string_view name, unsigned char type);
  void Remove(std::string_view name);
  // The place of the name spelled exactly `name`, else of the least in
  // byte order of those that fold alike; 0 when none does.
  uint32_t Find(std::string_view name) const;
  bool Holds(uint32_t place) const { return place != 0 && place <= names_.size(); }
  const std::string& Name(uint32_t place) const { return names_[place - 1]; }
  unsigned char Type(uint32_t place) const { return marks_[place - 1] & kTypeBits; }
  // Whether the listing said the name is a regular file.
  bool Regular(uint32_t place) const { return Type(place) == DT_REG; }
  // Another name of the directory folds alike, or did: such a name is
  // found by the look-up's whole rule. Never cleared, so only ever too
  // careful.
  bool FoldShared(uint32_t place) const { return (marks_[place - 1] & kFoldShared) != 0; }
  // Whether any name is, or was: while none is, no mark need be read
  // to know that a name is alone.
  bool AnyFoldShared() const { return anyFoldShared_; }
  size_t size() const { return names_.size(); }

 private:
  // A name's marks: its type (every DT_ value fits in the low four bits)
  // and whether it shares its folding.
  static constexpr uint8_t kTypeBits = 0x0F, kFoldShared = 0x80;
  struct Slot {
    uint32_t place = 0;  // 0: empty
    uint32_t hash = 0;   // of the folded name
  };
  static constexpr uint32_t kGone = 0xFFFFFFFFu;  // a place no name has
  // The walk of `hash`'s chain for `name`: the place of the name spelled
  // so (0: none), and else the slot the name would take; every name met
  // on the way that folds alike is marked shared.
  struct Probe {
    uint32_t exact = 0;
    bool shared = false;
    size_t slot = 0;
  };
  Probe Walk(std::string_view name, uint32_t hash);
  size_t SlotOf(std::string_view name, uint32_t hash) const;  // exact; npos when none
  // Room for `more` names besides those in the slots.
  void MakeRoom(size_t more);
  void Rehash(size_t slots);
  std::vector<std::string> names_;
  std::vector<uint8_t> marks_;
  std::vector<Slot> slots_;
  size_t gone_ = 0;     // slots marked kGone
  bool anyFoldShared_ = false;
};

}  // namespace host
