// The addressing kludge lines of a message text (INTL, FMPT, TOPT) kept in
// step with its header when the forwarder readdresses it: a tosser routes
// by INTL rather than by the header, and hands a message to a point only by
// its TOPT.
#pragma once

#include <cstdint>

#include "common/ftn_address.h"
#include "common/message_record.h"

namespace hc {

// Readdresses rec from `before` (its addresses as header and text name them
// now: ReadMessageAddresses) to `after`: the header's net/node pairs, an
// INTL line with the new pairs and zones (a zone of 0 in `after` keeps the
// one the line names), FMPT and TOPT lines for the new points. A side whose
// address does not change keeps its lines byte for byte; an INTL line is
// added only where the zones say more than `ownZone` does. Every other byte
// of the text stays.
void Readdress(MessageRecord* rec, const MessageAddresses& before, MessageAddresses after,
               int16_t ownZone);

}  // namespace hc
