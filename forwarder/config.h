// The control file: own address, directories, ROUTE-TO, SEND-TO and KILL.
#pragma once

#include <string>

#include "common/node_address.h"
#include "forwarder/route_tables.h"

namespace hc {

struct RunContext;

// What the control file says; read once, before the phases run.
struct Config {
  NodeAddress OwnAddress = kNoAddress;
  // A directory that was set ends in a backslash; one never set is empty.
  std::string MessageDir;
  std::string FilesDir;
  std::string ArcmailDir;
  std::string OutboundDir;
  RouteTable Routes;
  SendToList SendTo;
  KillList Kill;
};

// Reads ctx.run.ControlFilePath into ctx.config. False, after printing the
// error line, when the file cannot be opened.
bool ReadControlFile(RunContext& ctx);

}  // namespace hc
