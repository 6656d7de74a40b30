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
#include <utility>
#include <vector>

#include "common/file_check.h"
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
  // Whether a header is that of such a letter.
  static bool IsLetter(const RunContext& ctx, const MessageHeader& h);
  // The number of the first letter noted for `destination` whose subject
  // names `fileName`, or 0; each letter is handed out once.
  int Take(NodeAddress destination, const std::string& fileName);

 private:
  // By destination and file name: the letters' numbers in scan order.
  std::unordered_map<std::string, std::vector<int>> byFile_;
};

// The attaches this node forwards itself, by destination and original file
// name, each with its file's size and CRC: a flow-file entry that is one of
// them is the tosser's own export of a letter it read before the forwarder
// rewrote it, and must not go a second time.
class ForwardedHere {
 public:
  explicit ForwardedHere(const RunContext& ctx);
  // The number of a forwarded attach for `destination` whose original name
  // is `fileName` and whose file is `check`, or 0.
  int Find(NodeAddress destination, const std::string& fileName, const FileCheck& check) const;
  bool Named(NodeAddress destination, const std::string& fileName) const;

 private:
  std::unordered_map<std::string, std::vector<std::pair<int, FileCheck>>> byFile_;
};

// Reads letter `number` (header and text) into `letter`. False, after the
// error line, when it cannot be read: the file then goes on without it.
bool ReadLetter(RunContext& ctx, int number, MessageRecord* letter);

}  // namespace hc
