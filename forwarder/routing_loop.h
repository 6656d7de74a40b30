// Routing loops: two nodes whose routes point at each other would pass a
// forwarded attach back and forth for ever, each pass adding a via line.
// A received attach that has been here before is stopped instead.
#pragma once

#include "common/message_record.h"
#include "common/node_address.h"

namespace hc {

// True when the forwarded attach `rec`, received from another node, has
// passed `own` before: its text carries a via line this node signed, or it
// started here and has come back.
bool PassedHereBefore(const MessageRecord& rec, NodeAddress own);

}  // namespace hc
