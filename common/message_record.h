// The in-memory record of one stored message.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "common/file_check.h"
#include "common/ftn_address.h"
#include "common/message_header.h"
#include "common/node_address.h"
#include "host/env.h"

namespace hc {

enum class Disposition : int16_t {
  Direct = 0,     // plain attach, left to the mailer
  Arrived = 1,    // transit attach whose final destination is this node
  InTransit = 2,  // carries a transit kludge; passed on
  Orphan = 3,     // transit attach without a route
  Originate = 4,  // plain attach to a routed node, to become a transit attach
};

struct MessageRecord {
  MessageHeader Header = ZeroHeader();
  // The message text up to (not including) its first NUL; its size is the
  // text length that a rewrite writes.
  std::string Text;
  int MessageNumber = 0;
  hc::Disposition Disposition = hc::Disposition::Direct;
  // Net and node from the transit kludge; zone and point from the address
  // line (common/ftn_address.h) when the message carries one that agrees.
  FtnAddress StartNode;
  FtnAddress FinalDestination;
  std::string OriginalFileName;
  // The message file as it was when it was read (size and modification
  // time), so that a rewrite replaces only that file; not set for a record
  // that was not read from a file.
  host::FileStamp ReadStamp;
  bool Stamped = false;
  // The size and CRC-32 its file-check kludge line records, when it has one;
  // the line itself stays in Text.
  std::optional<FileCheck> Check;
  // Marked Sent by the forwarder itself, with kHoldMark in its text: an
  // attach it could not originate, kept from the tosser (which exports
  // only what is not Sent) until a run can. The scan clears Sent and takes
  // the line out of Text for the record.
  bool Held = false;
};

// The line that tells a held attach from one a tosser has exported.
inline constexpr const char* kHoldMark = "\x01HCHELD\r";

}  // namespace hc
