/*
 * MakeHeader and MessageFile build a message's bytes in two steps, and HeaderOf reads the header
 * back.
 */
#include "support/message_files.h"

#include <stdexcept>

namespace hctest {

hc::MessageHeader MakeHeader(const std::string& from, const std::string& to,
                             const std::string& subject, hc::NodeAddress orig,
                             hc::NodeAddress dest, uint16_t attribute) {
  hc::MessageHeader h = hc::ZeroHeader();
  // SetFieldText returns false for text that does not fit, which is not checked here, so callers
  // keep names to 35 characters and subjects to 71.
  hc::SetFieldText(h.fromUserName, from);
  hc::SetFieldText(h.toUserName, to);
  hc::SetFieldText(h.subject, subject);
  // A fixed date makes equal arguments give equal bytes.
  hc::SetFieldText(h.dateTime, " 1 Jan 87  12:00:00");
  h.origNet = orig.net;
  h.origNode = orig.node;
  h.destNet = dest.net;
  h.destNode = dest.node;
  h.attribute = attribute;
  return h;
}

std::string MessageFile(const hc::MessageHeader& header, const std::string& text) {
  std::string out(hc::HeaderBytes(header));
  out += text;
  out.push_back('\0');
  return out;
}

hc::MessageHeader HeaderOf(const std::string& fileBytes) {
  if (fileBytes.size() < hc::kHeaderSize) throw std::runtime_error("short message file");
  return hc::DecodeHeader(fileBytes);
}

}  // namespace hctest
