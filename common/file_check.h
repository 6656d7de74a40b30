// The file check: the size and CRC-32 of an attached file, recorded in a
// kludge line of its own where a forwarded attach is made, and carried
// unchanged to the final destination so that every hop can tell the file
// that was sent from a stale or damaged one under the same name.
//
//   "\x01HCFILE: <size> <CRC>\r"   e.g. "\x01HCFILE: 5000 1C291CA3\r"
//
// <size> is the length in bytes, decimal; <CRC> eight hexadecimal digits,
// written in capitals. The keyword must not begin with the eight characters
// "HOPCARRY": older nodes would take such a line for the transit kludge.
// They keep any other kludge line in the text, so they carry this one too.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace hc {

inline constexpr const char* kFileCheckKeyword = "HCFILE";

struct FileCheck {
  uint64_t size = 0;
  uint32_t crc = 0;
  bool operator==(const FileCheck&) const = default;
};

// The whole kludge line, 0x01 and CR included.
std::string FileCheckKludge(const FileCheck& check);

// Reads a kludge line's characters behind the 0x01 (without its CR). True
// only for a line of exactly the written form; any other line, however
// close, is an ordinary kludge line and leaves *check alone.
bool ParseFileCheckLine(std::string_view line, FileCheck* check);

// The text without its file-check lines (each taken out with its CR), for a
// message that is to get a check of its own.
std::string TextWithoutFileCheck(std::string_view text);

}  // namespace hc
