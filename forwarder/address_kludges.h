// The addressing kludge lines of a message text (INTL, FMPT, TOPT) kept in
// step with its header when the forwarder readdresses it: a tosser routes
// by INTL rather than by the header.
#pragma once

#include "common/message_header.h"
#include "common/message_record.h"

namespace hc {

// After rec's header was readdressed from `before`: an INTL line names the
// header's new net/node pairs, keeping its zone numbers; an FMPT line goes
// when the origin changed, a TOPT line when the destination changed. Every
// other byte of the text stays.
void FollowAddressChange(const MessageHeader& before, MessageRecord* rec);

}  // namespace hc
