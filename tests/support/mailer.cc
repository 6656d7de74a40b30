#include "support/mailer.h"

#include <memory>

#include "common/message_header.h"
#include "common/stored_message.h"
#include "host/env.h"
#include "support/files.h"
#include "support/message_files.h"

namespace hctest {

int DeliverMail(const TestNode& from, const TestNode& to) {
  std::unique_ptr<host::Env> env = host::NewPosixEnv();
  std::map<int, std::string> received = Messages(to);
  int next = received.empty() ? 1 : received.rbegin()->first + 1;
  int carried = 0;
  for (const auto& [number, bytes] : Messages(from)) {
    if (bytes.size() < hc::kHeaderSize) continue;
    hc::MessageHeader h = HeaderOf(bytes);
    if ((h.attribute & hc::AttrSent) || hc::NodeAddress{h.origNet, h.origNode} != from.address ||
        hc::NodeAddress{h.destNet, h.destNode} != to.address)
      continue;
    std::string subject = hc::FieldText(h.subject);
    std::string name = hc::BareFileName(subject);
    std::string file;
    if (h.attribute & hc::AttrFileAttached) {
      // A bare name is a file received here and passed on from the files
      // directory; any other subject is a host path, looked up as a tosser
      // does: backslashes read as slashes, letter case as written.
      std::string path = subject;
      for (char& c : path)
        if (c == '\\') c = '/';
      if (hc::IsBareFileName(subject)) path = from.Files() + "/" + subject;
      if (!Exists(path)) continue;
      file = ReadBytes(path);
      WriteBytes(to.Files() + "/" + name, file);
    }

    hc::MessageHeader copy = h;
    hc::FillFieldText(copy.subject, name);
    // As a tosser stores every netmail it receives: Sent set, Local clear.
    copy.attribute = uint16_t((copy.attribute & ~hc::AttrLocal) | hc::AttrSent);
    std::string stored(hc::HeaderBytes(copy));
    stored += bytes.substr(hc::kHeaderSize);
    WriteBytes(to.Netmail() + "/" + std::to_string(next++) + ".msg", stored);

    h.attribute |= hc::AttrSent;
    std::string sent(hc::HeaderBytes(h));
    sent += bytes.substr(hc::kHeaderSize);
    WriteBytes(from.Netmail() + "/" + std::to_string(number) + ".msg", sent);
    ++carried;
  }
  return carried;
}

}  // namespace hctest
