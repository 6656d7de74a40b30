/*
 * Writes, recognises and strips the file-check kludge line; stripping relies on the strict parser,
 * so a line that merely resembles a check stays in the text.
 */
#include "common/file_check.h"

#include <cinttypes>

#include "common/format.h"

namespace hc {
namespace {

constexpr std::string_view kLead = "HCFILE: ";

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

std::string FileCheckKludge(const FileCheck& check) {
  return Format("\x01%s: %" PRIu64 " %08" PRIX32 "\r", kFileCheckKeyword, check.size, check.crc);
}

bool ParseFileCheckLine(std::string_view line, FileCheck* check) {
  if (line.substr(0, kLead.size()) != kLead) return false;
  line.remove_prefix(kLead.size());
  size_t digits = 0;
  uint64_t size = 0;
  while (digits < line.size() && line[digits] >= '0' && line[digits] <= '9') {
    uint64_t d = uint64_t(line[digits] - '0');
    // Tested before multiplying, so size * 10 + d cannot wrap: behind 1844674407370955161 a 5
    // still fits, a 6 is refused.
    if (size > (UINT64_MAX - d) / 10) return false;  // no file is that long
    size = size * 10 + d;
    ++digits;
  }
  if (digits == 0 || digits >= line.size() || line[digits] != ' ') return false;
  std::string_view hex = line.substr(digits + 1);
  // Eight digits fill the 32 bits exactly; a trailing blank or a missing digit makes it an
  // ordinary line.
  if (hex.size() != 8) return false;
  uint32_t crc = 0;
  for (char c : hex) {
    int v = HexValue(c);
    if (v < 0) return false;
    crc = (crc << 4) | uint32_t(v);
  }
  *check = FileCheck{size, crc};
  return true;
}

std::string TextWithoutFileCheck(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t pos = 0;
  while (pos < text.size()) {
    size_t soh = text.find('\x01', pos);
    if (soh == std::string_view::npos) break;
    size_t cr = text.find('\r', soh);
    // An unterminated last line is taken to the end of the text.
    size_t end = cr == std::string_view::npos ? text.size() : cr;
    FileCheck ignored;
    if (ParseFileCheckLine(text.substr(soh + 1, end - soh - 1), &ignored)) {
      out.append(text.substr(pos, soh - pos));
      pos = cr == std::string_view::npos ? end : end + 1;
    } else {
      // Copies only through this 0x01 and resumes right behind it, so a check line starting at a
      // later 0x01 before the same CR is still found.
      out.append(text.substr(pos, soh + 1 - pos));
      pos = soh + 1;
    }
  }
  out.append(text.substr(pos));
  return out;
}

}  // namespace hc
