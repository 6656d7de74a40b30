// Text files as the original runtime read and wrote them.
#include <string>
#include <string_view>

#include "host/env.h"

namespace host {

// The runtime's text translation works on the bytes as stored (a CR LF
// pair, the 0x1A end mark); the reader then clears every top bit. So a
// stored 0x8D is no CR for the pairing and a stored 0x9A ends nothing.
// Written through a pointer into room made up front: a hub's control file
// is large, and a byte at a time through push_back costs several times as
// much.
std::string DecodeText(std::string_view raw) {
  std::string text(raw.size(), '\0');
  char* out = text.data();
  for (size_t i = 0; i < raw.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(raw[i]);
    if (c == 0x1A) break;
    if (c == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n') continue;
    *out++ = static_cast<char>(c & 0x7F);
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
