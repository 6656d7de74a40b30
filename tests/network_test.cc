// Three nodes and a mailer between them: forwarded attaches travel hop by
// hop through the real binary and arrive under their own names.
#include <gtest/gtest.h>

#include <string>

#include "common/message_header.h"
#include "support/files.h"
#include "support/mailer.h"
#include "support/message_files.h"
#include "support/programs.h"

namespace {

using hc::MessageHeader;
using hc::NodeAddress;
using hctest::TestNode;

constexpr uint16_t FA = hc::AttrFileAttached;
constexpr uint16_t L = hc::AttrLocal;
constexpr uint16_t P = hc::AttrPrivate;

size_t Occurrences(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + 1))
    ++n;
  return n;
}

// Every byte value, and then some, so that nothing is taken as text.
std::string FileData(char seed, size_t size) {
  std::string s(size, '\0');
  for (size_t i = 0; i < size; ++i) s[i] = char((i * 7 + size_t(seed)) & 0xFF);
  return s;
}

class NetworkTest : public ::testing::Test {
 protected:
  NetworkTest()
      : n1_{tmp_ / "n1", {1, 1}}, n2_{tmp_ / "n2", {2, 2}}, n3_{tmp_ / "n3", {3, 3}} {
    // 1/1 sends to 3/3 and 5/5 through 2/2. 2/2 reaches 3/3 directly; its
    // route to 1/1 goes through a hub, 4/4, but SEND-TO lets it deliver
    // straight to 1/1; it has no route to 5/5. 3/3 sends to 1/1 through 2/2.
    hctest::MakeNode(n1_, "ROUTE-TO 2/2 3/3 5/5\r\n");
    hctest::MakeNode(n2_, "ROUTE-TO 3/3 3/3\r\nROUTE-TO 4/4 1/1\r\nSEND-TO 1/1\r\n");
    hctest::MakeNode(n3_, "ROUTE-TO 2/2 1/1\r\n");
  }

  // A user's attach: written here (Local), the file's path as subject.
  void WriteAttach(const TestNode& node, int number, NodeAddress dest, const std::string& name,
                   const std::string& data) {
    hctest::WriteBytes(node.root + "/out/" + name, data);
    MessageHeader h = hctest::MakeHeader("Sysop", "Sysop", node.root + "\\OUT\\" + name,
                                         node.address, dest, FA | L | P);
    hctest::WriteBytes(node.Netmail() + "/" + std::to_string(number) + ".msg",
                       hctest::MessageFile(h, "Here it is.\r"));
  }

  // Status 2 where the run has an error line to tell (an orphan kept).
  std::string Run(const TestNode& node, int status = 0) {
    hctest::RunResult r = hctest::RunHopcarry({"-E"}, node.root);
    EXPECT_EQ(r.status, status) << r.output;
    return r.output;
  }

  size_t TransitFiles(const TestNode& node) {
    size_t n = 0;
    for (const auto& [rel, bytes] : hctest::Snapshot(node.Files()))
      if (rel.size() > 4 && rel.substr(rel.size() - 4) == ".@HC") ++n;
    return n;
  }

  hctest::TempDir tmp_;
  TestNode n1_, n2_, n3_;
};

TEST_F(NetworkTest, AttachesTravelHopByHop) {
  const std::string report = FileData(1, 300000);
  const std::string lost = FileData(2, 1000);
  const std::string back = FileData(3, 5000);
  WriteAttach(n1_, 1, {3, 3}, "REPORT.TXT", report);  // 1/1 -> 2/2 -> 3/3
  WriteAttach(n1_, 2, {5, 5}, "LOST.ZIP", lost);      // 1/1 -> 2/2, no further
  WriteAttach(n3_, 1, {1, 1}, "BACK.ARC", back);      // 3/3 -> 2/2 -> 1/1

  std::string out1 = Run(n1_);
  EXPECT_NE(out1.find("Message #2, Sending to 5/5 via 2/2\n"), std::string::npos) << out1;
  EXPECT_NE(out1.find("Message #1, Sending to 3/3 via 2/2\n"), std::string::npos) << out1;
  EXPECT_EQ(TransitFiles(n1_), 2u);
  EXPECT_EQ(hctest::DeliverMail(n1_, n2_), 2);
  Run(n3_);
  EXPECT_EQ(hctest::DeliverMail(n3_, n2_), 1);

  std::string out2 = Run(n2_, 2);
  EXPECT_NE(out2.find("Message #1, In-Transit from 1/1 to 3/3 via 3/3\n"), std::string::npos)
      << out2;
  EXPECT_NE(out2.find("\nMessage #2, Orphan, 1/1 to 5/5 from 1/1\n"), std::string::npos)
      << out2;
  EXPECT_NE(out2.find("Hopcarry ERROR: Message #2: no route to 5/5, kept as Orphan with its "
                      "file\n"),
            std::string::npos)
      << out2;
  // The route says 4/4; SEND-TO takes the shortcut.
  EXPECT_NE(out2.find("Message #3, In-Transit from 3/3 to 1/1 via 1/1\n"), std::string::npos)
      << out2;
  EXPECT_EQ(hctest::DeliverMail(n2_, n3_), 1) << out2;
  EXPECT_EQ(hctest::DeliverMail(n2_, n1_), 1);

  std::string out3 = Run(n3_);
  EXPECT_NE(out3.find("Message #2, Arrived from 1/1 via 2/2\n\t(REPORT.TXT as "),
            std::string::npos)
      << out3;
  std::string out1b = Run(n1_);
  EXPECT_NE(out1b.find("Message #3, Arrived from 3/3 via 2/2\n\t(BACK.ARC as "),
            std::string::npos)
      << out1b;

  // The files are home, byte for byte.
  EXPECT_TRUE(hctest::ReadBytes(n3_.Files() + "/REPORT.TXT") == report);
  EXPECT_TRUE(hctest::ReadBytes(n1_.Files() + "/BACK.ARC") == back);

  // Plain attaches from their start nodes, signed once by 2/2, no kludge.
  struct Arrival {
    const TestNode* node;
    int number;
    NodeAddress from;
    const char* name;
  };
  for (const Arrival& a : {Arrival{&n3_, 2, {1, 1}, "REPORT.TXT"},
                           Arrival{&n1_, 3, {3, 3}, "BACK.ARC"}}) {
    SCOPED_TRACE(a.name);
    std::string bytes = hctest::Messages(*a.node)[a.number];
    ASSERT_GE(bytes.size(), hc::kHeaderSize);
    MessageHeader h = hctest::HeaderOf(bytes);
    EXPECT_EQ(hc::FieldText(h.subject), a.name);
    EXPECT_EQ((NodeAddress{h.origNet, h.origNode}), a.from);
    EXPECT_EQ((NodeAddress{h.destNet, h.destNode}), a.node->address);
    // Sent, as the tosser stored it: it is not exported again.
    EXPECT_EQ(h.attribute, FA | P | hc::AttrSent);
    std::string text = bytes.substr(hc::kHeaderSize);
    EXPECT_EQ(text.find("\x01HOPCARRY"), std::string::npos);
    EXPECT_EQ(text.rfind("Here it is.\rvia Hopcarry V1.00 on 2/2, ", 0), 0u);
    EXPECT_EQ(Occurrences(text, "via Hopcarry"), 1u);
    // The via line ends in the date text's own line end, then CR LF; then NUL.
    EXPECT_EQ(text.substr(text.size() - 4), std::string("\n\r\n\0", 4));
  }

  // The orphan is marked and skipped from now on; its file waits with it.
  MessageHeader orphan = hctest::HeaderOf(hctest::Messages(n2_)[2]);
  EXPECT_TRUE(orphan.attribute & hc::AttrOrphan);

  // The next runs leave no transit file anywhere but the orphan's, and
  // nothing more to carry.
  Run(n1_);
  Run(n2_);
  Run(n3_);
  for (const TestNode* n : {&n1_, &n2_, &n3_}) {
    SCOPED_TRACE(n->root);
    EXPECT_EQ(TransitFiles(*n), n == &n2_ ? 1u : 0u);
  }
  EXPECT_TRUE(hctest::ReadBytes(n2_.Files() + "/" + hc::FieldText(orphan.subject)) == lost);
  EXPECT_EQ(hctest::DeliverMail(n1_, n2_) + hctest::DeliverMail(n2_, n1_) +
                hctest::DeliverMail(n2_, n3_) + hctest::DeliverMail(n3_, n2_),
            0);
  EXPECT_TRUE(hctest::ReadBytes(n3_.Files() + "/REPORT.TXT") == report);
  EXPECT_TRUE(hctest::ReadBytes(n1_.Files() + "/BACK.ARC") == back);
  // The sources were copied, not moved.
  EXPECT_TRUE(hctest::ReadBytes(n1_.root + "/out/REPORT.TXT") == report);
  EXPECT_TRUE(hctest::ReadBytes(n1_.root + "/out/LOST.ZIP") == lost);
}

}  // namespace
