/*
 * Sets up a node on disk and reads its messages back: MakeNode creates the directories and the
 * control file naming them, and Messages filters a Snapshot of netmail by file name.
 */
#include "support/node_dir.h"

#include <cctype>
#include <cstdlib>

#include "support/files.h"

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
  // Five digits at most keep atoi within int. "12.Msg" gives 12, while ".msg", "123456.msg" and
  // "12.msg.bak" give -1.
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
  // The statements are appended as they stand, so they bring their own line ends.
  WriteBytes(node.ControlFile(),
             "NODE " + std::to_string(node.address.net) + "/" +
                 std::to_string(node.address.node) + "\r\nMSGS " + node.Netmail() +
                 "\r\nFILES " + node.Files() + "\r\nARCMAIL " + node.Arcmail() + "\r\n" +
                 statements);
}

std::map<int, std::string> Messages(const TestNode& node) {
  std::map<int, std::string> out;
  for (const auto& [rel, bytes] : Snapshot(node.Netmail())) {
    // A file in a subdirectory has a slash in rel and so never counts as a message.
    int n = MessageNumberOf(rel);
    if (n >= 0) out[n] = bytes;
  }
  return out;
}

}  // namespace hctest
