// Reads the Opus outbound FLO files into FloList.
#pragma once

#include <string>
#include <vector>

#include "common/ftn_address.h"
#include "common/node_address.h"

namespace hc {

struct RunContext;

// One line of a FLO file. Its first character may be a prefix: "#" sends
// the file and truncates it, "^" or "-" sends it and deletes it, "~" or "!"
// marks a line that is done (the mailer has sent its file).
struct FloEntry {
  std::string Path;  // as written in the line, without its prefix; emptied when exported
  bool Truncate = false;  // "#"
  char Prefix = '\0';     // the prefix character, '\0' for none
  bool Done() const { return Prefix == '~' || Prefix == '!'; }
  bool DeleteAfterSending() const { return Prefix == '^' || Prefix == '-'; }
  bool SentOn = false;  // an earlier run sent it on: no second export
};

struct FloFile {
  NodeAddress Destination;  // the net/node the file is named for (a point's boss)
  // The full address: the zone of the file's directory (0 when the node
  // knows none), and the point of a point directory's file.
  FtnAddress Final;
  int FileCount = 0;   // entries still queued: every line but the done ones
  int ReadCount = 0;   // FileCount as read: an entry was exported when it is less
  // As on disk, from the outbound directory: a bare name there, a path
  // ("NNNNnnnn.PNT\0000pppp.FLO", "..\OUTB.002\NNNNnnnn.FLO") in a point
  // directory or another zone's outbound.
  std::string FileName;
  bool InOutbound() const { return FileName.find_first_of("\\/") == std::string::npos; }
  std::vector<FloEntry> Entries;  // list order: the file's last entry first
};

// Reads the FLO files of the outbound, then those of its point
// directories, of the other zones' outbounds beside it (when the node knows
// its zone) and of their point directories.
void ScanOutbound(RunContext& ctx);

}  // namespace hc
