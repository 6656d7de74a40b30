// Text files as the original runtime read and wrote them.
#include <cstring>
#include <string>
#include <string_view>

#include "host/env.h"

namespace host {

// The runtime's text translation works on the bytes as stored (a CR LF
// pair, the 0x1A end mark); the reader then clears every top bit. So a
// stored 0x8D is no CR for the pairing and a stored 0x9A ends nothing.
// Written through a pointer into room made up front, a run between two CRs
// at a time (a loop the compiler does many bytes at once): a hub's control
// file is large.
std::string DecodeText(std::string_view raw) {
  const void* mark = std::memchr(raw.data(), 0x1A, raw.size());
  const size_t end = mark ? size_t(static_cast<const char*>(mark) - raw.data()) : raw.size();
  std::string text(end, '\0');
  char* out = text.data();
  for (size_t i = 0; i < end;) {
    const void* cr = std::memchr(raw.data() + i, '\r', end - i);
    const size_t stop = cr ? size_t(static_cast<const char*>(cr) - raw.data()) : end;
    for (; i < stop; ++i) *out++ = static_cast<char>(raw[i] & 0x7F);
    if (i == end) break;
    // A CR: dropped when an LF follows it.
    if (i + 1 >= raw.size() || raw[i + 1] != '\n') *out++ = '\r';
    ++i;
  }
  text.resize(static_cast<size_t>(out - text.data()));
  return text;
}

std::string EncodeText(std::string_view text) {
  std::string raw;
  raw.reserve(text.size() + text.size() / 16);
  for (char c : text) {
    if (c == '\n') raw.push_back('\r');
    raw.push_back(c);
  }
  return raw;
}

}  // namespace host
