// The map of the files on a node: every name that the forwarder and the
// converter give to a file, look for in a listing or read a value out of is
// made or parsed here, so that a name is spelt in one place only.
//
//   file               directory              name
//   control file       current directory      Hopcarry.Ctl (or -F path)
//   message            message directory      <n>.msg (listed in any case),
//                                             n = 1..32767
//   run lock           message directory      HOPCARRY.LCK
//   transit file       files, or the export   8 base-32 digits + .@HC
//                      directory (older
//                      versions: outbound)
//   export directory   outbound               HOPCARRY\ (the FLO export's
//                                             transit files)
//   clash twin         files directory        <name>.1, <name>.2, ...
//   FLO file           outbound               NNNNnnnn.?LO (net, node in hex)
//   busy flag          outbound               nnnnnnnn.bsy (lower case), and
//                                             a mailer's nnnnnnnn.csy
//   zone outbound      beside the outbound    <outbound>.zzz (zone in hex)
//   point directory    a zone's outbound      NNNNnnnn.pnt (the boss node)
//   point FLO file     point directory        0000pppp.?lo, busy flag
//                                             0000pppp.bsy
//   export journal     outbound               HOPCARRY.JNL
//   move record        message directory      HOPCARRY.MOV
//   converter record   message directory      FIXOLDHC.MOV
//   unshared copy      beside the file        .<name>.own
//   hidden temporary   beside the file        .<name>.<pid>.tmp
//
// The hidden temporary name is made and recognised by the host layer
// (host/temporary_name.h), which writes every replacement through it and
// lies below this module. doc/internals.md tells who writes, replaces and removes each.
#pragma once

#include <cstdint>
#include <string>

#include "common/node_address.h"

namespace hc {

// The forwarder's control file when no -F names one: in the current
// directory.
inline constexpr const char* kControlFileName = "Hopcarry.Ctl";

// ---- Messages ----

inline constexpr const char* kMessagePattern = "*.msg";
inline constexpr int kHighestMessageNumber = 32767;
// Tossers keep message 1 as their high-water mark: a message this system
// makes never takes it.
inline constexpr int kLowestNewMessageNumber = 2;

// "<messageDir><n>.msg"
std::string MessagePath(const std::string& messageDir, int messageNumber);

// The number a listed message file name begins with (12 for 12.MSG, 0 when
// it begins with no digit), kept in 16 bits as stored message numbers are.
int MessageNumberOf(const std::string& listedName);

// True when the name is exactly the one a rewrite of its message writes to:
// the number without leading zeros, within 0..32767, then ".MSG" in any case.
bool IsPlainMessageName(const std::string& listedName);

// Both at once, for a scan of a big area: MessageNumberOf, and in *plain
// IsPlainMessageName.
int MessageNumberOf(const std::string& listedName, bool* plain);

// ---- Files received ----

// The name a mailer gives a received file whose name is taken: NAME.1,
// NAME.2, ... (n from 1), beside NAME in the files directory.
std::string TwinName(const std::string& name, int n);

// ---- The run lock and the records ----

// "<messageDir>HOPCARRY.LCK"
std::string RunLockPath(const std::string& messageDir);

// "<outboundDir>HOPCARRY.JNL"
std::string ExportJournalPath(const std::string& outboundDir);

// "<outboundDir>HOPCARRY\": where the FLO export keeps its transit files.
// Not the outbound itself: a tosser copies each file it packs into its
// packet directory under the file's own name, truncating the copy first,
// and Debian's example makes that directory the outbound; a file it copied
// onto itself would be emptied. No one names this directory as theirs.
std::string ExportDirectory(const std::string& outboundDir);

// A transit file of the export by its path from the outbound, as the
// export journal records it: "HOPCARRY\<name>" (an older version's record
// holds the name alone: the file is in the outbound itself).
std::string ExportTransitFromOutbound(const std::string& transitName);

// The records of name handovers (common/handover_record.h): the forwarder's
// ARCmail moves, "<messageDir>HOPCARRY.MOV", and the converter's renames,
// "<messageDir>FIXOLDHC.MOV".
std::string MoveRecordPath(const std::string& messageDir);
std::string ConverterRecordPath(const std::string& messageDir);

// Path texts are looked up without regard to case, with either slash as a
// separator: two texts with the same key lead to one directory entry.
std::string PathKey(const std::string& path);

// True when the file name part of a path begins with "." (a hidden
// temporary or an unshared copy): a file of a crash-safe write that the
// report of a dry run names by the file it is written for.
bool IsHiddenName(const std::string& path);

// A hidden name beside `path` for the copy of its data that a move makes
// when the source shares the data and cannot be removed: ".<name>.own".
std::string UnshareName(const std::string& path);

// ---- FLO files and busy flags of the outbound ----

inline constexpr const char* kFloPattern = "*.?LO";
inline constexpr const char* kBusyFlagPattern = "*.BSY";

// A FLO file outside the outbound itself is named by its path from the
// outbound: "NNNNnnnn.PNT\0000pppp.FLO" for a point, "..\OUTB.002\NNNNnnnn.FLO"
// for a node of another zone (names as on disk). The part before the last
// separator is its directory; a FLO file of the outbound itself has none,
// and every name below takes it as before.
inline constexpr const char* kPointDirectoryPattern = "*.PNT";

// The listing pattern of the zone outbounds beside the outbound whose own
// name is `outboundName`: "<outboundName>.*".
std::string ZoneOutboundPattern(const std::string& outboundName);

// The zone of a directory listed beside the outbound `outboundName`:
// "<outboundName>.zzz", three hex digits in any case, zone 1 and up.
bool ZoneOfOutbound(const std::string& outboundName, const std::string& listedName,
                    int16_t* zone);

// The boss node of a point directory's listed name: "NNNNnnnn.PNT".
bool PointDirectoryBoss(const std::string& listedName, NodeAddress* boss);

// The destination from the first eight characters of a FLO file name: net
// and node as four hexadecimal digits each ("0001000F" is 1/15). False when
// the name does not begin so.
bool FloDestination(const std::string& floName, NodeAddress* destination);

// The part of a FLO file name that names its node (its directory and the
// eight hex digits), in lower case: the FLO files of one node share it,
// whatever the case of their names, and so does the node's busy flag.
std::string FloNodeKey(const std::string& floName);

// "<outboundDir>nnnnnnnn.bsy" for the node of a FLO file name, in the FLO
// file's directory: the busy flag as the mailer and the tosser name theirs,
// in lower case, so that a mailer's session, which tests that exact name,
// sees it.
std::string BusyFlagPath(const std::string& outboundDir, const std::string& floName);

// "<outboundDir>nnnnnnnn.csy": the flag a mailer holds while it calls the
// node. The forwarder never makes one; it leaves the node alone while one
// exists.
std::string CallingFlagPath(const std::string& outboundDir, const std::string& floName);

// ---- Transit files ----
//
// Eight base-32 digits (own net, own node, serial) and the extension, e.g.
// 381O00Q5.@HC.

inline constexpr const char* kTransitExtension = ".@HC";
inline constexpr const char* kTransitPattern = "*.@HC";
// Only the low 20 bits of a serial reach a name: after that many serials
// every name has been drawn.
inline constexpr uint32_t kTransitSerials = uint32_t(1) << 20;

// True when a path ends in the transit extension (as written, case kept).
bool IsTransitPath(const std::string& path);

// `count` digits (at most 8) of `value`, most significant first, from the
// alphabet 0-9A-V; higher bits are dropped.
std::string TransitDigits(uint32_t value, int count);

// The net and node whose digits begin this system's transit names: a
// point's boss's net, and 1023 less its point number in place of the node,
// so that a point's names are not its boss's.
inline NodeAddress TransitNameOwner(NodeAddress node, int16_t point) {
  return point == 0 ? node : NodeAddress{node.net, int16_t(1023 - (point & 1023))};
}

// The name for a serial number: net and node sign-extended, low 10 bits of
// each and the low 20 bits of the serial.
std::string TransitNameFor(NodeAddress own, uint32_t serial);

// True when a transit file name (as listed, in capitals) was made by the
// node `own`: its first four digits are that node's net and node.
bool IsOwnTransitName(const std::string& name, NodeAddress own);

// The forwarder's counter: seeded from the clock at its first name, then one
// more for every name. A run that starts within a few seconds of one that
// drew several names would walk the same serials again; so the serials of
// this node's transit names that the run has seen (NoteSerial, before the
// first name) lift the seed above them, as far as they are ahead of the
// clock by less than half the serials a name can hold.
struct TransitCounter {
  uint32_t value = 0;  // 0: not seeded yet
  bool seen = false;
  uint32_t highestSeen = 0;  // the low 20 bits of a serial, as a name holds them
  void NoteSerial(uint32_t serial) {
    serial &= kTransitSerials - 1;
    const uint32_t ahead = (serial - highestSeen) & (kTransitSerials - 1);
    if (!seen || (ahead != 0 && ahead < kTransitSerials / 2)) highestSeen = serial;
    seen = true;
  }
  uint32_t Next(int64_t clockSeconds) {
    if (value != 0) return ++value;
    value = uint32_t(clockSeconds);
    const uint32_t ahead = (highestSeen - value) & (kTransitSerials - 1);
    if (seen && ahead < kTransitSerials / 2) value += ahead + 1;
    return value;
  }
};

// The serial (its low 20 bits) of a transit name (as listed, in capitals)
// that the node `own` made. False for any other name.
bool OwnTransitSerial(const std::string& name, NodeAddress own, uint32_t* serial);

// The forwarder's rule. (The converter's serial starts at the clock reading
// itself: converter/convert_message.cc.)
std::string MakeTransitName(NodeAddress own, TransitCounter* counter, int64_t clockSeconds);

}  // namespace hc
