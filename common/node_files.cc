#include "common/node_files.h"

#include <cctype>
#include <string_view>

namespace hc {

std::string MessagePath(const std::string& messageDir, int messageNumber) {
  return messageDir + std::to_string(messageNumber) + ".msg";
}

int MessageNumberOf(const std::string& listedName) {
  bool plain = false;
  return MessageNumberOf(listedName, &plain);
}

bool IsPlainMessageName(const std::string& name) {
  bool plain = false;
  MessageNumberOf(name, &plain);
  return plain;
}

int MessageNumberOf(const std::string& name, bool* plain) {
  // Digits and letters of ASCII, told without the locale: a big area's
  // every name comes through here.
  const char* p = name.data();
  const size_t size = name.size();
  size_t digits = 0;
  while (digits < size && static_cast<unsigned>(p[digits] - '0') < 10u) ++digits;
  // Kept in 32 bits, its low 16 are those of the whole number.
  uint32_t n = 0;
  // Unsigned wrap keeps the low 16 bits right because 2^16 divides 2^32. It can make a long number
  // look small, though: 4294967297 wraps to 1, so the test below also limits the count of digits.
  for (size_t i = 0; i < digits; ++i) n = n * 10 + uint32_t(p[i] - '0');
  // Up to five digits, none of them a leading zero, and ".MSG" in any case
  // (a letter's 0x20 bit is its case; no other byte gets one of these by it).
  *plain = digits > 0 && digits <= 5 && n <= uint32_t(kHighestMessageNumber) &&
           (digits == 1 || p[0] != '0') && size == digits + 4 && p[digits] == '.' &&
           (p[digits + 1] | 0x20) == 'm' && (p[digits + 2] | 0x20) == 's' &&
           (p[digits + 3] | 0x20) == 'g';
  // Numbers above 32767 come out negative or wrapped: 40000.MSG gives -25536 and 65537.MSG gives
  // 1, both with *plain false.
  return int16_t(uint16_t(n));
}

std::string TwinName(const std::string& name, int n) { return name + "." + std::to_string(n); }

std::string RunLockPath(const std::string& messageDir) { return messageDir + "HOPCARRY.LCK"; }

std::string ExportJournalPath(const std::string& outboundDir) {
  return outboundDir + "HOPCARRY.JNL";
}

std::string ExportDirectory(const std::string& outboundDir) {
  return outboundDir + ExportTransitFromOutbound("");
}

std::string ExportTransitFromOutbound(const std::string& transitName) {
  return "HOPCARRY\\" + transitName;
}

std::string MoveRecordPath(const std::string& messageDir) { return messageDir + "HOPCARRY.MOV"; }

std::string ConverterRecordPath(const std::string& messageDir) {
  return messageDir + "FIXOLDHC.MOV";
}

std::string PathKey(const std::string& path) {
  std::string s = path;
  // Only ASCII letters are folded, so other bytes stay as they are in any locale: "in\a.msg"
  // becomes "IN/A.MSG".
  for (char& c : s) {
    if (c == '\\') c = '/';
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  }
  return s;
}

bool IsHiddenName(const std::string& path) {
  size_t slash = path.find_last_of("\\/");
  size_t start = slash == std::string::npos ? 0 : slash + 1;
  // A path that ends in a separator has start equal to its size and counts as not hidden.
  return start < path.size() && path[start] == '.';
}

std::string UnshareName(const std::string& path) {
  size_t slash = path.find_last_of("\\/");
  size_t cut = slash == std::string::npos ? 0 : slash + 1;
  // The dot goes behind the last separator, so the copy stays in the same directory: "in\A.ZIP"
  // gives "in\.A.ZIP.own".
  return path.substr(0, cut) + "." + path.substr(cut) + ".own";
}

bool FloDestination(const std::string& name, NodeAddress* destination) {
  if (name.size() < 8) return false;
  uint32_t groups[2] = {0, 0};
  for (size_t i = 0; i < 8; ++i) {
    // The cctype functions are undefined for negative values, which a plain char above 127 may
    // have.
    unsigned char c = static_cast<unsigned char>(name[i]);
    if (!std::isxdigit(c)) return false;
    uint32_t digit = std::isdigit(c) ? c - '0' : std::toupper(c) - 'A' + 10;
    groups[i / 4] = groups[i / 4] * 16 + digit;
  }
  // Four hex digits fill 16 bits exactly, so FFFF becomes -1. The destination is written only
  // after all eight digits have passed.
  destination->net = static_cast<int16_t>(static_cast<uint16_t>(groups[0]));
  destination->node = static_cast<int16_t>(static_cast<uint16_t>(groups[1]));
  return true;
}

namespace {

std::string LowerAscii(std::string s) {
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The length of a FLO file name's directory part, its separator included.
size_t DirectoryPart(const std::string& floName) {
  const size_t slash = floName.find_last_of("\\/");
  return slash == std::string::npos ? 0 : slash + 1;
}

// The node's flag name in the FLO file's directory, as written there.
std::string FlagBase(const std::string& floName) {
  const size_t dir = DirectoryPart(floName);
  return floName.substr(0, dir) + LowerAscii(floName.substr(dir, 8));
}

bool HexDigits(std::string_view digits, uint32_t* value) {
  *value = 0;
  for (char ch : digits) {
    const unsigned char c = static_cast<unsigned char>(ch);
    if (!std::isxdigit(c)) return false;
    *value = *value * 16 + uint32_t(std::isdigit(c) ? c - '0' : std::toupper(c) - 'A' + 10);
  }
  return !digits.empty();
}

}  // namespace

std::string ZoneOutboundPattern(const std::string& outboundName) { return outboundName + ".*"; }

bool ZoneOfOutbound(const std::string& outboundName, const std::string& listedName,
                    int16_t* zone) {
  const size_t n = outboundName.size();
  if (listedName.size() != n + 4 || listedName[n] != '.' ||
      LowerAscii(listedName.substr(0, n)) != LowerAscii(outboundName))
    return false;
  uint32_t value = 0;
  if (!HexDigits(std::string_view(listedName).substr(n + 1), &value) || value == 0) return false;
  *zone = int16_t(value);
  return true;
}

bool PointDirectoryBoss(const std::string& listedName, NodeAddress* boss) {
  return listedName.size() == 12 && LowerAscii(listedName.substr(8)) == ".pnt" &&
         FloDestination(listedName, boss);
}

std::string FloNodeKey(const std::string& floName) { return LowerAscii(FlagBase(floName)); }

std::string BusyFlagPath(const std::string& outboundDir, const std::string& floName) {
  return outboundDir + FlagBase(floName) + ".bsy";
}

std::string CallingFlagPath(const std::string& outboundDir, const std::string& floName) {
  return outboundDir + FlagBase(floName) + ".csy";
}

bool IsTransitPath(const std::string& path) {
  const std::string_view ext = kTransitExtension;
  // The size test must come first: on a shorter path the subtraction would wrap and compare would
  // throw.
  return path.size() >= ext.size() && path.compare(path.size() - ext.size(), ext.size(), ext) == 0;
}

std::string TransitDigits(uint32_t value, int count) {
  static const char kAlphabet[] = "0123456789ABCDEFGHIJKLMNOPQRSTUV";
  std::string out(size_t(count), '0');
  // Filled from the last digit backwards, five bits at a time: 1000 with count 2 gives 8, then 31,
  // so "V8".
  for (int i = count - 1; i >= 0; --i) {
    out[size_t(i)] = kAlphabet[value & 31u];
    value >>= 5;
  }
  return out;
}

bool IsOwnTransitName(const std::string& name, NodeAddress own) {
  // Only ten bits of each number are compared, so nets 1 and 1025 look alike here. A name shorter
  // than four characters compares unequal.
  const std::string digits =
      TransitDigits(uint32_t(int32_t(own.net)), 2) + TransitDigits(uint32_t(int32_t(own.node)), 2);
  return name.compare(0, digits.size(), digits) == 0;
}

bool OwnTransitSerial(const std::string& name, NodeAddress own, uint32_t* serial) {
  const std::string ext = kTransitExtension;
  // The length is tested first because compare throws when its start lies beyond the end of the
  // name.
  if (name.size() != 8 + ext.size() || name.compare(8, ext.size(), ext) != 0 ||
      !IsOwnTransitName(name, own))
    return false;
  uint32_t v = 0;
  for (size_t i = 4; i < 8; ++i) {
    const char c = name[i];
    uint32_t digit;
    if (c >= '0' && c <= '9')
      digit = uint32_t(c - '0');
    else if (c >= 'A' && c <= 'V')
      digit = uint32_t(c - 'A' + 10);
    else
      return false;
    // Four digits of five bits make at most 20 bits, so v can't overflow: "00Q5" gives 26 * 32 + 5
    // = 837.
    v = v * 32 + digit;
  }
  *serial = v;
  return true;
}

std::string TransitNameFor(NodeAddress own, uint32_t serial) {
  // Widening through int32_t keeps the sign, so a net of -1 is spelt "VV".
  return TransitDigits(uint32_t(int32_t(own.net)), 2) +
         TransitDigits(uint32_t(int32_t(own.node)), 2) + TransitDigits(serial, 4) +
         kTransitExtension;
}

std::string MakeTransitName(NodeAddress own, TransitCounter* counter, int64_t clockSeconds) {
  // Each call uses up a serial, whether or not the caller goes on to use the name.
  return TransitNameFor(own, counter->Next(clockSeconds));
}

}  // namespace hc
