// Routing loops: two nodes whose routes point at each other would pass a
// forwarded attach back and forth for ever, each pass adding a via line.
// A received attach that has been here before is stopped instead.
#pragma once

#include "common/message_record.h"
#include "forwarder/config.h"

namespace hc {

// True when the forwarded attach `rec`, received from another node, has
// passed this system before: its text carries a via line one of its
// addresses signed, or it started here and has come back.
bool PassedHereBefore(const MessageRecord& rec, const Config& cfg);

}  // namespace hc
