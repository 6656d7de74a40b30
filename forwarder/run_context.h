// Everything one forwarder run knows: the run state from the command line,
// the configuration from the control file, the lists the phases build and
// change. The phases receive it; nothing of it is global.
//
// Lists are kept in list order: element 0 is the head. A new item goes to
// the head, so a list runs in the reverse of the order its items were found;
// the phases walk them from index 0.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "common/message_record.h"
#include "common/node_address.h"
#include "common/transit_name.h"
#include "host/env.h"

namespace hc {

inline constexpr const char* VersionText = "1.00";

struct RunState {
  bool DebugFlag = false;
  bool ExportFlag = false;
  bool OpusFlag = false;
  bool NoWriteFlag = false;
  std::string ControlFilePath = "Hopcarry.Ctl";
};

struct RouteEntry {
  NodeAddress destination;
  NodeAddress via;
};

// ROUTE-TO entries, with an index that gives the entry a walk from the head
// would find first: the one added last for that destination.
class RouteTable {
 public:
  void Add(NodeAddress destination, NodeAddress via);
  bool IsRouted(NodeAddress destination) const;
  // The via node of the first matching route, or -1/-1.
  NodeAddress FindRoute(NodeAddress destination) const;
  size_t size() const { return entries_.size(); }
  // In the order they were added (the reverse of list order).
  const std::vector<RouteEntry>& entries() const { return entries_; }

 private:
  std::vector<RouteEntry> entries_;
  std::unordered_map<uint32_t, NodeAddress> first_;
};

class SendToList {
 public:
  void Add(NodeAddress node);
  bool IsSendTo(NodeAddress node) const { return index_.count(AddressKey(node)) != 0; }
  size_t size() const { return entries_.size(); }
  const std::vector<NodeAddress>& entries() const { return entries_; }

 private:
  std::vector<NodeAddress> entries_;
  std::unordered_set<uint32_t> index_;
};

class KillList {
 public:
  void Add(const std::string& name);
  // Exact over the whole text: same length, same bytes, case distinct.
  bool IsKilledSender(const std::string& name) const { return index_.count(name) != 0; }
  size_t size() const { return entries_.size(); }
  const std::vector<std::string>& entries() const { return entries_; }

 private:
  std::vector<std::string> entries_;
  std::unordered_set<std::string> index_;
};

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

struct FloEntry {
  std::string Path;  // as written in the line, without "#"; emptied when exported
  bool Truncate = false;
};

struct FloFile {
  NodeAddress Destination;
  int FileCount = 0;
  std::string FileName;          // as listed, without the directory
  std::vector<FloEntry> Entries;  // list order: the file's last entry first
};

struct RunContext {
  explicit RunContext(host::Env& e) : env(e) {}

  host::Env& env;
  RunState run;
  Config config;

  std::vector<MessageRecord> MessageList;
  int HighestMessageNumber = 0;
  std::vector<FloFile> FloList;
  TransitCounter Counter;

  // What the clean-up must know beyond MessageList to delete nothing that is
  // still wanted.
  bool NetmailFullyRead = true;
  // File name parts of subjects that still reference a file although their
  // message is not in MessageList (local crashmail, a message file whose
  // name is no message number).
  std::unordered_set<std::string> ExtraReferences;
  // File name parts of subjects of messages the scan passed over because
  // their work is done (sent, orphaned): their files are no longer wanted.
  std::unordered_set<std::string> PassedOverReferences;

  // Prints always.
  void Print(std::string_view text) { env.Print(text); }
  // Prints only with DebugFlag.
  void Debug(std::string_view text) {
    if (run.DebugFlag) env.Print(text);
  }
  // A new transit name (advances the counter).
  std::string NextTransitName() {
    return MakeTransitName(config.OwnAddress, &Counter, env.Seconds());
  }
};

}  // namespace hc
