/*
 * Turns raw bytes into a header struct and back with no per-field conversion.
 */
#include "common/message_header.h"

#include <cstring>

namespace hc {

MessageHeader ZeroHeader() {
  MessageHeader h;
  std::memset(&h, 0, sizeof h);
  return h;
}

MessageHeader DecodeHeader(std::string_view bytes) {
  MessageHeader h;
  std::memcpy(&h, bytes.data(), kHeaderSize);
  return h;
}

std::string_view HeaderBytes(const MessageHeader& h) {
  // The view points into `h` and must not outlive it.
  return std::string_view(reinterpret_cast<const char*>(&h), kHeaderSize);
}

}  // namespace hc
