// The forwarding information that messages of the earlier version carry as
// six text lines at the start of the body:
//
//   any text
//   DEST: net/node
//   ORIG: net/node
//   FLAGS: hex
//   FILE: name
//   SENDER: name
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/node_address.h"

namespace hc {

struct OldAddressing {
  NodeAddress FinalDestination = kNoAddress;  // DEST
  NodeAddress StartNode = kNoAddress;         // ORIG
  uint16_t attribute = 0;                     // FLAGS
  std::string OriginalFileName;               // FILE: first word, or empty
  bool hasSender = false;                     // SENDER gave a word
  std::string sender;                         // SENDER: first word
  size_t restOffset = 0;                      // where the rest of the body starts
};

// Each line runs to its LF (included) but never more than 79 bytes: a longer
// line is read as several. Returns the length of the line that starts at
// `pos`, 0 at the end of `text`.
size_t OldLineLength(std::string_view text, size_t pos);

// Reads the six lines from `text` (the message text up to its first NUL).
// False when one of them is missing or the DEST, ORIG or FLAGS line does not
// read with its keyword and its value; a FILE or SENDER line without a word
// leaves that value unset.
bool ReadOldAddressing(std::string_view text, OldAddressing* out);

}  // namespace hc
