// The control file: own address, directories, ROUTE-TO, SEND-TO and KILL.
#pragma once

#include <string>
#include <vector>

#include "common/ftn_address.h"
#include "common/node_address.h"
#include "forwarder/route_tables.h"

namespace hc {

struct RunContext;

// What the control file says; read once, before the phases run.
struct Config {
  // The NODE statement's address; its zone is 0 when the statement names
  // none (a node that knows no zones), its point 0 for a node.
  FtnAddress OwnAddress;
  // The AKA statements' further addresses of this system, in file order.
  std::vector<FtnAddress> Akas;
  // The last NODE statement's word was no address: none to run as.
  bool OwnAddressBad = false;
  // A directory that was set ends in a backslash; one never set is empty.
  std::string MessageDir;
  std::string FilesDir;
  std::string ArcmailDir;
  std::string OutboundDir;
  RouteTable Routes;
  SendToList SendTo;
  KillList Kill;

  // True when `a` is one of this system's addresses.
  bool IsOwn(const FtnAddress& a) const;
  // True when `a` is a point of one of this system's node addresses that
  // no entry routes on by itself: its files arrive here, at its boss, and
  // the tosser hands them on.
  bool ReceivesFor(const FtnAddress& a) const;
  // The address this system signs with towards `zone`: its AKA in that
  // zone, else the NODE address.
  FtnAddress OwnIn(int16_t zone) const;
  // `a` with the own zone filled in where it names none.
  FtnAddress InOwnZone(FtnAddress a) const {
    if (a.zone == 0) a.zone = OwnAddress.zone;
    return a;
  }
};

// Reads ctx.run.ControlFilePath into ctx.config. False, after printing the
// error line, when the file cannot be opened.
bool ReadControlFile(RunContext& ctx);

// Reads the statements of a control file's `text` (as ReadControlFile does
// once it has the file) into ctx.config.
void ReadControlText(RunContext& ctx, std::string text);

}  // namespace hc
