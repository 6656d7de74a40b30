// Node directories for the forwarding tests: a node's netmail, files and
// ARCmail directories and its control file, and the messages it holds.
#pragma once

#include <map>
#include <string>

#include "common/node_address.h"

namespace hctest {

// One node under a test directory: netmail/, files/, arcmail/ and its
// control file Hopcarry.Ctl, which names the directories by absolute host
// paths.
struct TestNode {
  std::string root;  // host path of the node's directory
  hc::NodeAddress address;

  std::string Netmail() const { return root + "/netmail"; }
  std::string Files() const { return root + "/files"; }
  std::string Arcmail() const { return root + "/arcmail"; }
  std::string ControlFile() const { return root + "/Hopcarry.Ctl"; }
  // The directories as the forwarder holds and prints them: upper-cased by
  // the control file, with a backslash behind.
  std::string MessageDirText() const;
  std::string FilesDirText() const;
  std::string ArcmailDirText() const;
};

// Makes the node's directories and writes its control file: NODE, MSGS,
// FILES and ARCMAIL, then `statements` (lines of ROUTE-TO, SEND-TO, KILL...).
void MakeNode(const TestNode& node, const std::string& statements);

// The node's message files by number (n.msg in netmail/), with their bytes.
std::map<int, std::string> Messages(const TestNode& node);

}  // namespace hctest
