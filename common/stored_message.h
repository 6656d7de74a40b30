// The bytes of a stored message file as both programs write it: the header,
// the transit kludge line when asked for, the text, the via line when asked
// for, and one NUL.
#pragma once

#include <string>
#include <string_view>

#include "common/message_record.h"

namespace hc {

// "\x01HOPCARRY: %d/%d %d/%d %s\r"
std::string TransitKludge(NodeAddress startNode, NodeAddress finalDestination,
                          std::string_view originalFileName);

// header, [kludge], text, [via], NUL
std::string EncodeMessageFile(const MessageRecord& record, bool withKludge,
                              std::string_view viaLine);

// The part of a path behind its last separator, a backslash or (as a path
// written on this host has it) a slash; the whole path when it has none.
std::string FileNamePart(std::string_view path);

// The part behind the last backslash, slash or colon: a name that can only
// stand for a file in the directory it is joined to.
std::string BareFileName(std::string_view name);

// True when `name` is a bare file name: not empty, no backslash, slash or
// colon, and not "." or "..".
bool IsBareFileName(std::string_view name);

}  // namespace hc
