// Reads the Opus outbound FLO files into FloList.
#pragma once

#include <string>
#include <vector>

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
  NodeAddress Destination;
  int FileCount = 0;   // entries still queued: every line but the done ones
  int ReadCount = 0;   // FileCount as read: an entry was exported when it is less
  std::string FileName;          // as on disk, without the directory
  std::vector<FloEntry> Entries;  // list order: the file's last entry first
};

void ScanOutbound(RunContext& ctx);

}  // namespace hc
