#include "forwarder/sent_letters.h"

#include <memory>

#include "common/format.h"
#include "common/message_reader.h"
#include "common/node_files.h"
#include "common/stored_message.h"
#include "forwarder/run_context.h"

namespace hc {
namespace {

std::string Key(NodeAddress destination, const std::string& fileName) {
  return Format("%d/%d ", destination.net, destination.node) + fileName;
}

}  // namespace

void SentLetters::Note(const RunContext& ctx, int number, const MessageHeader& h) {
  const uint16_t wanted = AttrFileAttached | AttrLocal | AttrSent;
  if ((h.attribute & wanted) != wanted) return;
  const NodeAddress own = ctx.config.OwnAddress;
  if (h.origNet != own.net || h.origNode != own.node) return;
  const NodeAddress destination{h.destNet, h.destNode};
  if (!ctx.config.Routes.IsRouted(destination)) return;
  byFile_[Key(destination, FileNamePart(FieldText(h.subject)))].push_back(number);
}

int SentLetters::Take(NodeAddress destination, const std::string& fileName) {
  auto it = byFile_.find(Key(destination, fileName));
  if (it == byFile_.end() || it->second.empty()) return 0;
  const int number = it->second.front();
  it->second.erase(it->second.begin());
  return number;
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
