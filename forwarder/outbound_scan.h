// Reads the Opus outbound FLO files into FloList.
#pragma once

#include <string>
#include <vector>

#include "common/node_address.h"

namespace hc {

struct RunContext;

struct FloEntry {
  std::string Path;  // as written in the line, without "#"; emptied when exported
  bool Truncate = false;
  bool SentOn = false;  // an earlier run sent it on: no second export
};

struct FloFile {
  NodeAddress Destination;
  int FileCount = 0;
  std::string FileName;          // as listed, without the directory
  std::vector<FloEntry> Entries;  // list order: the file's last entry first
};

void ScanOutbound(RunContext& ctx);

}  // namespace hc
