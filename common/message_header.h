// The stored-message header: 190 bytes, little-endian, in the file's own
// layout so that it is read and written as one block.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace hc {

static_assert(std::endian::native == std::endian::little,
              "the header is kept in the file's little-endian layout");

struct MessageHeader {
  char fromUserName[36];
  char toUserName[36];
  char subject[72];
  char dateTime[20];
  int16_t timesRead;
  int16_t destNode;
  int16_t origNode;
  int16_t cost;
  int16_t origNet;
  int16_t destNet;
  uint8_t fill[8];
  int16_t replyTo;
  uint16_t attribute;
  int16_t nextReply;
};

inline constexpr size_t kHeaderSize = 190;
static_assert(sizeof(MessageHeader) == kHeaderSize);
static_assert(offsetof(MessageHeader, subject) == 72);
static_assert(offsetof(MessageHeader, dateTime) == 144);
static_assert(offsetof(MessageHeader, timesRead) == 164);
static_assert(offsetof(MessageHeader, destNode) == 166);
static_assert(offsetof(MessageHeader, origNode) == 168);
static_assert(offsetof(MessageHeader, cost) == 170);
static_assert(offsetof(MessageHeader, origNet) == 172);
static_assert(offsetof(MessageHeader, destNet) == 174);
static_assert(offsetof(MessageHeader, fill) == 176);
static_assert(offsetof(MessageHeader, replyTo) == 184);
static_assert(offsetof(MessageHeader, attribute) == 186);
static_assert(offsetof(MessageHeader, nextReply) == 188);

// Attribute bits the system reads or writes; all others are carried.
inline constexpr uint16_t AttrPrivate = 0x0001;
inline constexpr uint16_t AttrCrash = 0x0002;
inline constexpr uint16_t AttrSent = 0x0008;
inline constexpr uint16_t AttrFileAttached = 0x0010;
inline constexpr uint16_t AttrOrphan = 0x0040;
inline constexpr uint16_t AttrKillSent = 0x0080;
inline constexpr uint16_t AttrLocal = 0x0100;

// A header with every byte 0.
MessageHeader ZeroHeader();

// The header from the first 190 bytes of `bytes` (which must hold them).
MessageHeader DecodeHeader(std::string_view bytes);
// The header's 190 bytes.
std::string_view HeaderBytes(const MessageHeader& h);

// The text of a fixed field: up to its first NUL, or the whole field when
// it holds none.
template <size_t N>
std::string FieldText(const char (&field)[N]) {
  size_t n = 0;
  while (n < N && field[n] != '\0') ++n;
  return std::string(field, n);
}

// Puts `text` and a NUL into a field, as strcpy does: the bytes behind the
// NUL keep what they held. False (field unchanged) when the text does not
// fit, N - 1 characters being the most.
template <size_t N>
bool SetFieldText(char (&field)[N], std::string_view text) {
  if (text.size() > N - 1) return false;
  text.copy(field, text.size());
  field[text.size()] = '\0';
  return true;
}

// Fills a field with `text` and pads it with NUL bytes, as strncpy does.
template <size_t N>
bool FillFieldText(char (&field)[N], std::string_view text) {
  if (text.size() > N) return false;
  size_t i = text.copy(field, text.size());
  for (; i < N; ++i) field[i] = '\0';
  return true;
}

// The largest subject that fits its field.
inline constexpr size_t kMaxSubject = sizeof(MessageHeader::subject) - 1;

}  // namespace hc
