// Points and zones on the road: a file from a point to a point behind
// another node, a file through a zone gate, and a boss that passes a file
// on to a point that runs the forwarder itself. The real binary at every
// hop, the mailer's stand-in between them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/message_header.h"
#include "common/stored_message.h"
#include "forwarder/route_tables.h"
#include "support/files.h"
#include "support/mailer.h"
#include "support/message_files.h"
#include "support/programs.h"

namespace {

using hctest::TestNode;

constexpr uint16_t FA = hc::AttrFileAttached;
constexpr uint16_t L = hc::AttrLocal;

std::string FileData(size_t size) {
  std::string s(size, '\0');
  for (size_t i = 0; i < size; ++i) s[i] = char((i * 13 + 5) & 0xFF);
  return s;
}

class PointsZonesTest : public ::testing::Test {
 protected:
  // The node's own NODE statement replaces the 2D one MakeNode writes: the
  // later statement wins.
  TestNode Node(const std::string& dir, hc::NodeAddress netNode, const std::string& statements) {
    TestNode n{tmp_ / dir, netNode};
    hctest::MakeNode(n, statements);
    return n;
  }

  void WriteAttach(const TestNode& node, hc::NodeAddress dest, const std::string& kludges,
                   const std::string& name, const std::string& data) {
    hctest::WriteBytes(node.root + "/out/" + name, data);
    hc::MessageHeader h =
        hctest::MakeHeader("Sysop", "Sysop", node.root + "/out/" + name, node.address, dest, FA | L);
    hctest::WriteBytes(node.Netmail() + "/2.msg", hctest::MessageFile(h, kludges + "Here.\r"));
  }

  std::string Run(const TestNode& node) {
    hctest::RunResult r = hctest::RunHopcarry({"-E"}, node.root);
    EXPECT_EQ(r.status, 0) << r.output;
    return hctest::WithoutBanner(r.output);
  }

  // Runs each node, then carries its mail to the next one.
  void Travel(const std::vector<const TestNode*>& road) {
    for (size_t i = 0; i + 1 < road.size(); ++i) {
      Run(*road[i]);
      ASSERT_EQ(hctest::DeliverMail(*road[i], *road[i + 1]), 1) << road[i]->root;
    }
  }

  // The text of the one message at `node` (behind the header, before the NUL).
  std::string Text(const TestNode& node, hc::MessageHeader* h) {
    auto messages = hctest::Messages(node);
    EXPECT_EQ(messages.size(), 1u);
    if (messages.empty()) return "";
    const std::string& bytes = messages.begin()->second;
    *h = hctest::HeaderOf(bytes);
    return bytes.substr(hc::kHeaderSize, bytes.find('\0', hc::kHeaderSize) - hc::kHeaderSize);
  }

  hctest::TempDir tmp_;
};

TEST_F(PointsZonesTest, PointToPointBehindAnotherNode) {
  const TestNode p15 = Node("p15", {1, 1}, "NODE 1:1/1.5\r\nROUTE-TO 1/1 3/3\r\n");
  const TestNode n11 = Node("n11", {1, 1}, "NODE 1:1/1\r\nROUTE-TO 2/2 3/3\r\n");
  const TestNode n22 = Node("n22", {2, 2}, "NODE 1:2/2\r\nROUTE-TO 3/3 3/3\r\nSEND-TO 3/3\r\n");
  const TestNode n33 = Node("n33", {3, 3}, "NODE 1:3/3\r\n");
  const std::string data = FileData(40000);
  // As a tosser writes a point's netmail to a point: INTL, FMPT, TOPT.
  WriteAttach(p15, {3, 3}, "\x01INTL 1:3/3 1:1/1\r\x01""FMPT 5\r\x01TOPT 7\r", "PLAN.ZIP", data);

  Travel({&p15, &n11, &n22, &n33});
  const std::string arrival = Run(n33);
  EXPECT_NE(arrival.find("Arrived from 1/1.5 via 2/2"), std::string::npos) << arrival;

  // The point's file under its own name, and a plain attach from the
  // sending point that the tosser packs for point 7: Local and not Sent,
  // naming the file by the path the tosser opens.
  EXPECT_EQ(hctest::ReadBytes(n33.Files() + "/PLAN.ZIP"), data);
  hc::MessageHeader h;
  const std::string text = Text(n33, &h);
  EXPECT_EQ(hc::FieldText(h.subject), n33.Files() + "/PLAN.ZIP");
  EXPECT_EQ(h.attribute & (L | hc::AttrSent), L);
  EXPECT_EQ((hc::NodeAddress{h.origNet, h.origNode}), (hc::NodeAddress{1, 1}));
  EXPECT_EQ((hc::NodeAddress{h.destNet, h.destNode}), (hc::NodeAddress{3, 3}));
  EXPECT_EQ(text.find("\x01HOPCARRY"), std::string::npos) << text;
  EXPECT_EQ(text.find("\x01HCADDR"), std::string::npos) << text;
  EXPECT_EQ(text.find("\x01HCFILE"), std::string::npos) << text;
  EXPECT_NE(text.find("\x01INTL 1:3/3 1:1/1\r"), std::string::npos) << text;
  EXPECT_NE(text.find("\x01""FMPT 5\r"), std::string::npos) << text;
  EXPECT_NE(text.find("\x01TOPT 7\r"), std::string::npos) << text;
}

TEST_F(PointsZonesTest, ThroughAZoneGate) {
  const TestNode n11 = Node("n11", {1, 1}, "NODE 1:1/1\r\nROUTE-TO 2/2 2:5/5\r\n");
  // The gate is 1:2/2 and 2:2/2; it reaches 2:5/5 directly.
  const TestNode gate = Node("gate", {2, 2},
                             "NODE 1:2/2\r\nAKA 2:2/2\r\nROUTE-TO 2:5/5 2:5/5\r\nSEND-TO 2:5/5\r\n");
  const TestNode n55 = Node("n55", {5, 5}, "NODE 2:5/5\r\n");
  const std::string data = FileData(3000);
  WriteAttach(n11, {5, 5}, "\x01INTL 2:5/5 1:1/1\r", "ZONE.TXT", data);

  Run(n11);
  hc::MessageHeader h;
  std::string text = Text(n11, &h);
  EXPECT_NE(text.find("\x01HCADDR: 1:1/1.0 2:5/5.0\r"), std::string::npos) << text;
  EXPECT_NE(text.find("\x01INTL 1:2/2 1:1/1\r"), std::string::npos) << text;
  ASSERT_EQ(hctest::DeliverMail(n11, gate), 1);
  const std::string passOn = Run(gate);
  EXPECT_NE(passOn.find("In-Transit from 1/1 to 2:5/5 via 2:5/5"), std::string::npos) << passOn;
  // The gate signs in the zone it sends into.
  text = Text(gate, &h);
  EXPECT_NE(text.find("\x01INTL 2:5/5 2:2/2\r"), std::string::npos) << text;
  ASSERT_EQ(hctest::DeliverMail(gate, n55), 1);
  const std::string arrival = Run(n55);
  EXPECT_NE(arrival.find("Arrived from 1:1/1 via 2/2"), std::string::npos) << arrival;
  EXPECT_EQ(hctest::ReadBytes(n55.Files() + "/ZONE.TXT"), data);
  text = Text(n55, &h);
  EXPECT_EQ((hc::NodeAddress{h.origNet, h.origNode}), (hc::NodeAddress{1, 1}));
  EXPECT_NE(text.find("\x01INTL 2:5/5 1:1/1\r"), std::string::npos) << text;
}

TEST_F(PointsZonesTest, ABossPassesOnToAPointThatRunsTheForwarder) {
  const TestNode n11 = Node("n11", {1, 1}, "NODE 1:1/1\r\nROUTE-TO 3/3 3/3\r\n");
  const TestNode n33 = Node("n33", {3, 3}, "NODE 1:3/3\r\nROUTE-TO 3/3.7 3/3.7\r\nSEND-TO 3/3.7\r\n");
  const TestNode p37 = Node("p37", {3, 3}, "NODE 1:3/3.7\r\n");
  const std::string data = FileData(777);
  WriteAttach(n11, {3, 3}, "\x01TOPT 7\r", "POINT.ARJ", data);

  Travel({&n11, &n33, &p37});
  const std::string arrival = Run(p37);
  EXPECT_NE(arrival.find("Arrived from 1/1 via 3/3"), std::string::npos) << arrival;
  EXPECT_EQ(hctest::ReadBytes(p37.Files() + "/POINT.ARJ"), data);
  hc::MessageHeader h;
  const std::string text = Text(p37, &h);
  EXPECT_NE(text.find("\x01TOPT 7\r"), std::string::npos) << text;
}

// The most particular entry wins: the point itself, then its boss node,
// each in its zone before an entry with the zone left open, then net/node.
TEST(RouteTableTest, ThePointThenItsBossThenNetNode) {
  hc::RouteTable t;
  t.Add({3, 3}, {9, 9});                            // ROUTE-TO 9/9 3/3
  t.AddFull({1, 3, 3, 0}, {1, 8, 8, 0});            // ROUTE-TO 1:8/8 1:3/3
  t.AddFull({1, 3, 3, 7}, {1, 3, 3, 7});            // ROUTE-TO 3/3.7 3/3.7
  t.AddFull({0, 4, 4, 2}, {0, 6, 6, 0});            // own zone unknown
  auto via = [&](hc::FtnAddress a) {
    const hc::FtnAddress* v = t.Route(a);
    return v == nullptr ? std::string("none") : hc::AddressText(*v);
  };
  EXPECT_EQ(via({1, 3, 3, 7}), "1:3/3.7");
  EXPECT_EQ(via({1, 3, 3, 8}), "1:8/8");  // another point: its boss's route
  EXPECT_EQ(via({1, 3, 3, 0}), "1:8/8");
  EXPECT_EQ(via({2, 3, 3, 7}), "9/9");    // another zone: net/node's
  EXPECT_EQ(via({0, 3, 3, 0}), "9/9");    // no zone known: only what is open
  EXPECT_EQ(via({2, 4, 4, 2}), "6/6");
  EXPECT_EQ(via({2, 4, 4, 3}), "none");
  EXPECT_EQ(t.FindRoute({3, 3}), (hc::NodeAddress{9, 9}));
  EXPECT_TRUE(t.NamesExactly({1, 3, 3, 7}));
  EXPECT_FALSE(t.NamesExactly({1, 3, 3, 8}));
}

TEST_F(PointsZonesTest, CheckShowsTheAddressesItUnderstood) {
  const TestNode n = Node("n", {2, 2},
                          "NODE 1:2/2\r\nAKA 2:2/2 2/2.1@fidonet 1:2\r\nROUTE-TO 2:5/5 2:6/6 3/3.4\r\n"
                          "SEND-TO 2:5/5\r\nAKA\r\n");
  hctest::RunResult r = hctest::RunHopcarry({"--check"}, n.root);
  const std::string out = r.output;
  for (const char* line : {"Node statement, Address: 1:2/2\n", "Also known as 2:2/2\n",
                           "Also known as 1:2/2.1\n", "Bad node address '1:2' in control file, line 6\n",
                           "2:6/6 will be routed to 2:5/5\n", "1:3/3.4 will be routed to 2:5/5\n",
                           "Forwarded files can be sent to 2:5/5\n",
                           "Bad AKA statement in control file\n", "This node is 1:2/2\n"})
    EXPECT_NE(out.find(line), std::string::npos) << line << " in\n" << out;
  EXPECT_EQ(r.status, 1);  // the bad words are problems
}

}  // namespace
