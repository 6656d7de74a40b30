// The sysop's letters that the tosser exported itself: a file attach
// written here for a routed node, marked Sent by the tosser before the
// forwarder turned it into a forwarded attach. The tosser queues such a
// letter and its file Direct for the distant node, which this node never
// reaches; the flow-file export carries the file on through the route, and
// the letter goes with it.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "common/message_header.h"
#include "common/message_record.h"
#include "common/node_address.h"

namespace hc {

struct RunContext;

class SentLetters {
 public:
  // Notes a message the netmail scan passed over as Sent, when it is such
  // a letter: written here, Local, for a routed node.
  void Note(const RunContext& ctx, int number, const MessageHeader& h);
  // The number of the first letter noted for `destination` whose subject
  // names `fileName`, or 0; each letter is handed out once.
  int Take(NodeAddress destination, const std::string& fileName);

 private:
  // By destination and file name: the letters' numbers in scan order.
  std::unordered_map<std::string, std::vector<int>> byFile_;
};

// Reads letter `number` (header and text) into `letter`. False, after the
// error line, when it cannot be read: the file then goes on without it.
bool ReadLetter(RunContext& ctx, int number, MessageRecord* letter);

}  // namespace hc
