// Node directories for the forwarding tests, and a stand-in for the mailer
// that carries netmail and attached files from one node to another.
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

// What a mailer does between two nodes: every message in `from`'s netmail
// that is not marked Sent, comes from `from` and is addressed to `to` is
// stored at `to` under the next free number, with the bare name of its
// attached file as subject, AttrLocal cleared and AttrSent set (as a tosser
// stores a received message); the attached file goes into `to`'s files directory;
// the message at `from` is marked Sent in place. The attached file is the
// subject's path, or, for a bare name, that file in `from`'s files
// directory (a file received there and passed on). A message whose attached
// file cannot be read stays unsent. Returns the number of messages carried.
int DeliverMail(const TestNode& from, const TestNode& to);

}  // namespace hctest
