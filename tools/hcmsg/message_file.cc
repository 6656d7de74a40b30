/*
 * Loads a stored message and turns it back into bytes in two ways. LoadMessage fills both halves
 * of a LoadedMessage, the raw bytes and the parsed record. WithHeader puts a changed header on a
 * copy of the raw bytes, while Encoded builds the whole file from the record alone, so changes
 * made to the record reach the disk only through Encoded.
 */
#include "tools/hcmsg/message_file.h"

#include <memory>

#include "common/format.h"
#include "common/message_header.h"
#include "common/message_reader.h"
#include "common/stored_message.h"

namespace hcmsg {

bool LoadMessage(host::Env& env, const std::string& path, LoadedMessage* m, std::string* why) {
  int err = host::ReadWholeFile(env, path, &m->bytes);
  if (err != 0) {
    *why = hc::Format("can't read %s (error %d)", path.c_str(), err);
    return false;
  }
  if (m->bytes.size() < hc::kHeaderSize) {
    *why = path + " is too short for a message";
    return false;
  }
  // The text is read again through the reader the netmail scan uses, so that
  // the tool sees a message exactly as the forwarder does.
  std::unique_ptr<host::ReadableFile> file;
  char header[hc::kHeaderSize];
  size_t got = 0;
  std::string block;
  // The chain stops at the first step that fails, so err holds that step's error.
  if ((err = env.OpenForReading(path, &file)) == 0 &&
      (err = hc::ReadPrefix(file.get(), header, hc::kHeaderSize, &got)) == 0)
    err = hc::ReadMessageText(file.get(), &block, &m->record);
  if (err != 0) {
    *why = hc::Format("can't read %s (error %d)", path.c_str(), err);
    return false;
  }
  m->record.Header = hc::DecodeHeader(m->bytes);
  return true;
}

std::string WithHeader(const LoadedMessage& m, const hc::MessageHeader& header) {
  std::string bytes = m.bytes;
  bytes.replace(0, hc::kHeaderSize, hc::HeaderBytes(header));
  return bytes;
}

std::string Encoded(const hc::MessageRecord& record) {
  return hc::EncodeMessageFile(record, record.Disposition == hc::Disposition::InTransit, "");
}

}  // namespace hcmsg
