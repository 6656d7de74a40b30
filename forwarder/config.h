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
  // The last NODE statement's word was no net/node: no address to run as.
  bool OwnAddressBad = false;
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

// Reads the statements of a control file's `text` (as ReadControlFile does
// once it has the file) into ctx.config.
void ReadControlText(RunContext& ctx, std::string text);

}  // namespace hc
