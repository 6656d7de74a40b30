// Message attribute names as the tool reads and prints them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace hcmsg {

// One name, in any case: Private, Crash, Sent, FileAttached, Orphan,
// KillSent, Local.
bool ParseAttributeName(std::string_view name, uint16_t* bit);

// "FileAttached,Local", a number ("0x0110", "272") or "none".
bool ParseAttributes(const std::string& text, uint16_t* value);

// "FileAttached Local (0x0110)"; "none (0x0000)".
std::string AttributeText(uint16_t value);

}  // namespace hcmsg
