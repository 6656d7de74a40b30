// Everything one forwarder run knows: the run state from the command line,
// the configuration from the control file (forwarder/config.h), the lists
// the phases build and change. The phases receive it; nothing of it is
// global. The types of the lists live with the phase that makes them.
//
// Lists are kept in list order: element 0 is the head. A new item goes to
// the head, so a list runs in the reverse of the order its items were found;
// the phases walk them from index 0.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "common/error_line.h"
#include "common/handover_record.h"
#include "common/message_record.h"
#include "common/node_files.h"
#include "common/version.h"
#include "forwarder/config.h"
#include "forwarder/outbound_scan.h"
#include "forwarder/sent_letters.h"
#include "host/env.h"

namespace hc {

// What the command line says.
struct RunState {
  bool DebugFlag = false;
  bool ExportFlag = false;
  bool OpusFlag = false;
  bool NoWriteFlag = false;
  bool CheckFlag = false;  // --check: read and report, change nothing
  std::string ControlFilePath = kControlFileName;
};

class NodeFlags;

struct RunContext {
  explicit RunContext(host::Env& e);
  ~RunContext();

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
  // The names (ReferenceKey, forwarder/subject_path.h) that subjects still
  // reference although their message is not in MessageList (local
  // crashmail, an orphan waiting for its route, a message file whose name
  // is no message number).
  std::unordered_set<std::string> ExtraReferences;
  // The names subjects reference of messages the scan passed over because
  // their work is done (sent): their files are no longer wanted.
  std::unordered_set<std::string> PassedOverReferences;
  // The attaches in transit this node passed on that the tosser has sent
  // (Sent and Local, this node their origin), by CopyKey (forwarder/message_copies.h), with their
  // message numbers: a copy of one received again goes on no more.
  std::unordered_map<std::string, int> SentCopies;
  // False when a message's header could not be read (or the area not
  // listed): it may be such a copy, so no received attach is passed on.
  bool EveryHeaderRead = true;
  // Of those, the Sent messages whose subject names a transit file by its
  // path (one the FLO export or a pass-on wrote, once a tosser exported
  // it): by file name part, the message number. The clean-up reads their
  // file checks before it removes such a file.
  std::unordered_map<std::string, int> SentTransitMessages;
  // The sysop's attaches for routed nodes that the tosser exported itself
  // (forwarder/sent_letters.h): the flow-file export sends them on.
  SentLetters Letters;
  // False when a FLO file could not be read (or was busy): a transit file
  // of the outbound that it may list must stay.
  bool FloFilesFullyRead = true;

  // What the export journal must know to take nothing it could not read for
  // an absence: whether the outbound was listed, and the FLO files that are
  // there but could not be read.
  bool OutboundListed = true;
  std::unordered_set<std::string> UnreadFloFiles;

  // The run's record of ARCmail moves: in MessageDir, made at first use.
  HandoverRecord& Moves() {
    if (!moves_) moves_ = std::make_unique<HandoverRecord>(env, MoveRecordPath(config.MessageDir));
    return *moves_;
  }

  // Set once any error line was printed: the run's exit status tells it.
  bool ErrorLinePrinted = false;

  // While the attach phase's group commit holds the output
  // (forwarder/group_commit.h), printed text goes to the open record's
  // piece, printed in record order (through Print) when the batch is
  // committed.
  std::string* heldOutput = nullptr;

  // Prints always; an error line among the text is remembered and printed
  // as one.
  void Print(std::string_view text) {
    if (heldOutput != nullptr)
      heldOutput->append(text);
    else if (PrintLines(env, text))
      ErrorLinePrinted = true;
  }
  // Print for a text known to be one error line (a scan prints many).
  void PrintErrorLine(std::string_view line) {
    if (heldOutput != nullptr) {
      heldOutput->append(line);
      return;
    }
    env.PrintError(line);
    ErrorLinePrinted = true;
  }
  // Prints only with DebugFlag.
  void Debug(std::string_view text) {
    if (run.DebugFlag) Print(text);
  }
  // The outbound nodes' busy flags, held from the scan of their FLO files
  // until the export has written them back (forwarder/busy_flag.h).
  NodeFlags& BusyFlags();

  // A new transit name (advances the counter).
  std::string NextTransitName() {
    return MakeTransitName(TransitOwner(), &Counter, env.Seconds());
  }
  // Whose digits this node's transit names carry (common/node_files.h).
  NodeAddress TransitOwner() const {
    return TransitNameOwner(config.OwnAddress.Node(), config.OwnAddress.point);
  }

 private:
  std::unique_ptr<HandoverRecord> moves_;
  std::unique_ptr<NodeFlags> busyFlags_;
};

}  // namespace hc
