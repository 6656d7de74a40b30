#include "support/mailer.h"

#include <cctype>
#include <cstdlib>
#include <memory>

#include "common/message_header.h"
#include "common/stored_message.h"
#include "host/env.h"
#include "support/node_dir.h"

namespace hctest {
namespace {

std::string Upper(std::string s) {
  for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// The number of a message file name "n.msg", or -1.
int MessageNumberOf(const std::string& name) {
  size_t digits = 0;
  while (digits < name.size() && std::isdigit(static_cast<unsigned char>(name[digits])))
    ++digits;
  if (digits == 0 || digits > 5 || Upper(name.substr(digits)) != ".MSG") return -1;
  return std::atoi(name.c_str());
}

}  // namespace

std::string TestNode::MessageDirText() const { return Upper(Netmail()) + "\\"; }
std::string TestNode::FilesDirText() const { return Upper(Files()) + "\\"; }
std::string TestNode::ArcmailDirText() const { return Upper(Arcmail()) + "\\"; }

void MakeNode(const TestNode& node, const std::string& statements) {
  MakeDirs(node.Netmail());
  MakeDirs(node.Files());
  MakeDirs(node.Arcmail());
  WriteBytes(node.ControlFile(),
             "NODE " + std::to_string(node.address.net) + "/" +
                 std::to_string(node.address.node) + "\r\nMSGS " + node.Netmail() +
                 "\r\nFILES " + node.Files() + "\r\nARCMAIL " + node.Arcmail() + "\r\n" +
                 statements);
}

std::map<int, std::string> Messages(const TestNode& node) {
  std::map<int, std::string> out;
  for (const auto& [rel, bytes] : Snapshot(node.Netmail())) {
    int n = MessageNumberOf(rel);
    if (n >= 0) out[n] = bytes;
  }
  return out;
}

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
      // directory; any other subject is a path the host layer finds.
      std::string path = hc::IsBareFileName(subject) ? from.Files() + "/" + subject : subject;
      if (host::ReadWholeFile(*env, path, &file) != 0) continue;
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
