// One stored message, read and written with the forwarder's own code: the
// header and text as the netmail scan reads them, the bytes as a rewrite
// encodes them, replaced crash-safely.
#pragma once

#include <string>

#include "common/message_record.h"
#include "host/env.h"

namespace hcmsg {

struct LoadedMessage {
  hc::MessageRecord record;  // Text without the transit kludge line
  std::string bytes;         // the whole file as it is on disk
};

// Reads the message file at `path`. On failure returns the reason to print
// ("can't read ... (error n)", "... is too short for a message").
bool LoadMessage(host::Env& env, const std::string& path, LoadedMessage* m, std::string* why);

// The file's bytes with only the header replaced: every other byte stays.
std::string WithHeader(const LoadedMessage& m, const hc::MessageHeader& header);

// The record encoded as the forwarder writes a message: header, the transit
// kludge line when the message has one, the text, a NUL.
std::string Encoded(const hc::MessageRecord& record);

}  // namespace hcmsg
