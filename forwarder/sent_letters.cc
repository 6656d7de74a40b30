/*
 * Ties flow-file entries to messages through one text key made of destination net/node and file
 * name. SentLetters fills up as Note is called and hands numbers out through Take, while
 * ForwardedHere copies what it needs from MessageList once, so it must be built after the list is
 * complete. ReadLetter loads a message by such a number.
 */
#include "forwarder/sent_letters.h"

#include <memory>

#include "common/format.h"
#include "common/message_reader.h"
#include "common/node_files.h"
#include "common/stored_message.h"
#include "forwarder/run_context.h"

namespace hc {
namespace {

// Zone and point are left out and case counts: 2/5 with A.ZIP gives "2/5 A.ZIP".
std::string Key(NodeAddress destination, const std::string& fileName) {
  return Format("%d/%d ", destination.net, destination.node) + fileName;
}

}  // namespace

bool SentLetters::IsLetter(const RunContext& ctx, const MessageHeader& h) {
  const uint16_t wanted = AttrFileAttached | AttrLocal | AttrSent;
  // Only net and node are compared below, so a letter written at one of this node's points matches
  // too.
  const NodeAddress own = ctx.config.OwnAddress.Node();
  return (h.attribute & wanted) == wanted && h.origNet == own.net && h.origNode == own.node &&
         ctx.config.Routes.MayRoute(NodeAddress{h.destNet, h.destNode});
}

void SentLetters::Note(const RunContext& ctx, int number, const MessageHeader& h) {
  if (!IsLetter(ctx, h)) return;
  const NodeAddress destination{h.destNet, h.destNode};
  byFile_[Key(destination, FileNamePart(FieldText(h.subject)))].push_back(number);
}

int SentLetters::Take(NodeAddress destination, const std::string& fileName) {
  auto it = byFile_.find(Key(destination, fileName));
  // A list whose letters were all taken stays in the map, empty, so finding the key is not enough.
  if (it == byFile_.end() || it->second.empty()) return 0;
  const int number = it->second.front();
  it->second.erase(it->second.begin());
  return number;
}

ForwardedHere::ForwardedHere(const RunContext& ctx) {
  // A record without a Check is skipped, so Named does not see it either.
  for (const MessageRecord& r : ctx.MessageList)
    if (r.StartNode.Node() == ctx.config.OwnAddress.Node() && r.Check &&
        r.Disposition != Disposition::Orphan)
      byFile_[Key(r.FinalDestination.Node(), r.OriginalFileName)].push_back(
          {r.MessageNumber, *r.Check});
}

bool ForwardedHere::Named(NodeAddress destination, const std::string& fileName) const {
  return byFile_.count(Key(destination, fileName)) != 0;
}

int ForwardedHere::Find(NodeAddress destination, const std::string& fileName,
                        const FileCheck& check) const {
  auto it = byFile_.find(Key(destination, fileName));
  if (it == byFile_.end()) return 0;
  // One name may stand for several files to the same node; size and CRC tell them apart.
  for (const auto& [number, fileCheck] : it->second)
    if (fileCheck == check) return number;
  return 0;
}

bool ReadLetter(RunContext& ctx, int number, MessageRecord* letter) {
  const std::string path = MessagePath(ctx.config.MessageDir, number);
  std::unique_ptr<host::ReadableFile> file;
  char header[kHeaderSize];
  size_t got = 0;
  int err = ctx.env.OpenForReading(path, &file);
  if (err == 0) err = ReadPrefix(file.get(), header, kHeaderSize, &got);
  if (err == 0 && got < kHeaderSize) err = EINVAL;  // cut short since the scan
  std::string block;
  if (err == 0) {
    // The header is stored before the text is read, so after a false return `letter` may be half
    // filled.
    letter->Header = DecodeHeader(std::string_view(header, kHeaderSize));
    err = ReadMessageText(file.get(), &block, letter);
  }
  if (err != 0) {
    ctx.Print(Format("Hopcarry ERR %d: Can't read '%s'\n", err, path.c_str()));
    return false;
  }
  return true;
}

}  // namespace hc
