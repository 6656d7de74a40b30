// Copies of one forwarded attach: a mailer that resends a packet after a
// broken session makes the tosser store its messages twice. The copies
// share what no rewrite on the way changes: the transit file the subject
// names, the sender, the addressee and the date the start node wrote.
#pragma once

#include <string>

#include "common/message_header.h"

namespace hc {

// What two copies of one forwarded attach have in common, and two
// different ones never.
std::string CopyKey(const MessageHeader& h);

}  // namespace hc
