// Stored message files built from parts, and read back, for the tests.
#pragma once

#include <cstdint>
#include <string>

#include "common/message_header.h"
#include "common/node_address.h"

namespace hctest {

// A header with the given parts and every other byte 0.
hc::MessageHeader MakeHeader(const std::string& from, const std::string& to,
                             const std::string& subject, hc::NodeAddress orig,
                             hc::NodeAddress dest, uint16_t attribute);
// header + text + NUL
std::string MessageFile(const hc::MessageHeader& header, const std::string& text);
// The header of a message file's bytes.
hc::MessageHeader HeaderOf(const std::string& fileBytes);

}  // namespace hctest
