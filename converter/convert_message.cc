#include "converter/convert_message.h"

#include <cerrno>

#include <cstring>

#include "common/format.h"
#include "common/handover_record.h"
#include "common/name_handover.h"
#include "common/message_record.h"
#include "common/node_files.h"
#include "common/stored_message.h"
#include "converter/old_addressing.h"

namespace hc {
namespace {

constexpr char kOldSender[] = "Hopcarry";
constexpr size_t kMaxSender = sizeof(MessageHeader::fromUserName) - 1;
constexpr size_t kMaxOriginalFileName = 71;

// A transit name for this node that is not yet taken in the files
// directory: the clock's serial, or the next free one behind it, so that
// messages converted within one second do not share a name. The search
// starts where the run's last one ended when that is ahead of the clock, so
// the names taken earlier in the run are not tested again: a constant cost
// per message however many are converted within one second. The last name
// found is tested once more by the next search, which keeps it free for the
// next message when this one was not converted.
std::string FreeTransitName(const ConverterSettings& s, TransitNameSearch& search,
                            host::Env& env) {
  const uint32_t clock = uint32_t(env.Seconds());
  uint32_t serial = clock;
  if (search.started && search.serial - clock < kTransitSerials) serial = search.serial;
  std::string name = TransitNameFor(s.OwnAddress, serial);
  // A name whose look-up fails is taken: the rename to it never replaces,
  // and reports.
  bool taken = false;
  for (uint32_t tried = 1; tried < kTransitSerials &&
                           host::FileExists(env, s.FilesDir + name, &taken) == 0 && taken;
       ++tried)
    name = TransitNameFor(s.OwnAddress, ++serial);
  search.started = true;
  search.serial = serial;
  return name;
}

}  // namespace

bool ConvertMessage(const ConverterSettings& s, const std::string& listedName,
                    host::Env& env, HandoverRecord& record, TransitNameSearch& search) {
  const std::string path = s.MessageDir + listedName;
  if (s.DebugFlag) env.Print(Format("Reading message file %s\n", path.c_str()));
  std::string file;
  if (host::ReadWholeFile(env, path, &file) != 0) {
    env.PrintError(Format("FixOldHC ERROR: Can't open '%s' for reading\n", path.c_str()));
    return false;
  }

  MessageRecord rec;
  rec.MessageNumber = MessageNumberOf(listedName);
  // A file shorter than a header reads as if the missing bytes were 0.
  std::string headerBytes = file.substr(0, kHeaderSize);
  headerBytes.resize(kHeaderSize, '\0');
  rec.Header = DecodeHeader(headerBytes);
  if (s.DebugFlag)
    env.Print(Format("Message is from %s\n", FieldText(rec.Header.fromUserName).c_str()));
  if (std::memcmp(rec.Header.fromUserName, kOldSender, 8) != 0) return true;

  const int number = rec.MessageNumber;
  env.Print(Format("Converting Hopcarry addressing info for message #%d...\n", number));

  // The body is the text up to its first NUL.
  std::string_view body;
  if (file.size() > kHeaderSize) body = std::string_view(file).substr(kHeaderSize);
  body = body.substr(0, body.find('\0'));
  OldAddressing old;
  if (!ReadOldAddressing(body, &old)) {
    env.PrintError(Format("FixOldHC ERROR: Message #%d has no valid addressing lines\n", number));
    return false;
  }
  if (old.sender.size() > kMaxSender) {
    env.PrintError(Format("FixOldHC ERROR: Message #%d: sender '%s' is longer than %zu characters\n",
                     number, old.sender.c_str(), kMaxSender));
    return false;
  }
  if (old.OriginalFileName.size() > kMaxOriginalFileName) {
    env.PrintError(Format("FixOldHC ERROR: Message #%d: file name '%s' is longer than %zu characters\n",
                     number, old.OriginalFileName.c_str(), kMaxOriginalFileName));
    return false;
  }

  const std::string oldTransit = FieldText(rec.Header.subject);
  const std::string newTransit = s.FilesDir + FreeTransitName(s, search, env);
  if (newTransit.size() > kMaxSubject) {
    env.PrintError(Format("FixOldHC ERROR: Message #%d: new subject '%s' is longer than %zu characters\n",
                     number, newTransit.c_str(), kMaxSubject));
    return false;
  }

  // The new file is made whole before anything on disk changes.
  if (old.hasSender) SetFieldText(rec.Header.fromUserName, old.sender);
  SetFieldText(rec.Header.subject, newTransit);
  rec.Header.attribute = old.attribute;
  rec.StartNode = From2D(old.StartNode);
  rec.FinalDestination = From2D(old.FinalDestination);
  rec.OriginalFileName = old.OriginalFileName;
  rec.Text = std::string(body.substr(old.restOffset));
  const std::string bytes = EncodeMessageFile(rec, true, "");

  // The file gets its new name as a second link first, so that whatever
  // happens to the run, the message names a file that is there: a crash
  // before the message is replaced leaves the old name (and a spare new
  // one), one after it the new name (and a spare old one); the record lets
  // the next run drop the spare.
  Handover rename{oldTransit, newTransit};
  host::ReplaceStep step = host::ReplaceStep::kNone;
  int err = 0;
  const HandoverResult r = HandOver(env, &rename, {path, FirstName::kGone, &record}, [&] {
    if (s.DebugFlag) env.Print(Format("%zu bytes of message body read\n", rec.Text.size()));
    err = host::ReplaceFileContent(env, path, bytes, &step);
    return err == 0;
  });
  switch (r.failed) {
    case HandoverStep::kNote:
      env.PrintError(Format("FixOldHC ERROR: Can't write '%s', err = %d\n", record.path().c_str(), r.err));
      return false;
    case HandoverStep::kGive:
      env.PrintError(Format("Hopcarry ERROR: Can't rename '%s' to '%s', err = %d\n", oldTransit.c_str(),
                       newTransit.c_str(), r.err));
      return false;
    case HandoverStep::kNone:
    case HandoverStep::kGuard:
    case HandoverStep::kDrop:
      // The message names the new name; a spare old one is the record's.
      return true;
    case HandoverStep::kWrite:
    case HandoverStep::kTakeBack:
      break;
  }
  // The message still names the old transit path: the file keeps (or gets
  // back) its old name, so that the two agree.
  if (step == host::ReplaceStep::kCreate)
    env.PrintError(Format("FixOldHC ERROR: Can't open '%s' for writing\n", path.c_str()));
  else if (step == host::ReplaceStep::kKeepOwner)
    env.PrintError(Format("FixOldHC ERROR: Can't keep the owner of '%s', err = %d\n",
                          path.c_str(), err));
  else
    env.PrintError(Format("FixOldHC ERROR: Can't write '%s', err = %d\n", path.c_str(), err));
  if (r.failed == HandoverStep::kTakeBack && rename.renamed)
    env.PrintError(Format("Hopcarry ERROR: Can't rename '%s' to '%s', err = %d\n",
                     newTransit.c_str(), oldTransit.c_str(), r.err));
  return false;
}

}  // namespace hc
