// A file queued in a FLO file travels the network: queued at 1/1 for the
// routed node 3/3, it leaves 1/1 as a forwarded attach, passes 2/2 and
// arrives at 3/3 under its own name. Each node is a directory; the mailer
// stand-in carries mail between runs of the real binary.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/message_header.h"
#include "support/files.h"
#include "support/mailer.h"
#include "support/message_files.h"
#include "support/programs.h"

namespace {

using hctest::TestNode;

// Runs the enclosing block in another working directory.
class InDirectory {
 public:
  explicit InDirectory(const std::string& dir) : old_(std::filesystem::current_path()) {
    std::filesystem::current_path(dir);
  }
  ~InDirectory() { std::filesystem::current_path(old_); }

 private:
  std::filesystem::path old_;
};

hctest::RunResult RunNode(const TestNode& node, const std::vector<std::string>& flags) {
  std::vector<std::string> args = flags;
  args.push_back("-F");
  args.push_back(node.ControlFile());
  hctest::RunResult r = hctest::RunHopcarry(args, node.root);
  EXPECT_EQ(r.status, 0) << r.output;
  return r;
}

TEST(NetworkFlo, QueuedFileReachesRoutedNodeUnderItsOwnName) {
  hctest::TempDir net;
  const TestNode n1{net / "n1", {1, 1}}, n2{net / "n2", {2, 2}}, n3{net / "n3", {3, 3}};
  hctest::MakeNode(n1, "OUTBOUND " + n1.root + "/outbound\r\nROUTE-TO 2/2 3/3\r\n");
  hctest::MakeNode(n2, "ROUTE-TO 3/3 3/3\r\n");
  hctest::MakeNode(n3, "");
  hctest::MakeDirs(n1.root + "/outbound");

  const std::string data = std::string("news of the week\r\n\x1A\xFF", 20);
  hctest::WriteBytes(n1.root + "/queue/NEWS.ZIP", data);
  hctest::WriteBytes(n1.root + "/outbound/00030003.FLO", "#" + n1.root + "/queue\\NEWS.ZIP\r\n");

  // 1/1: the FLO entry leaves as a forwarded attach to 2/2; the FLO file
  // is gone and the queued file truncated, as the "#" asks.
  RunNode(n1, {"-O", "-E"});
  EXPECT_FALSE(hctest::Exists(n1.root + "/outbound/00030003.FLO"));
  EXPECT_EQ(hctest::ReadBytes(n1.root + "/queue/NEWS.ZIP"), "");
  ASSERT_EQ(hctest::DeliverMail(n1, n2), 1);

  std::string out2 = RunNode(n2, {"-E"}).output;
  {
    // A passed-on message names its file by the bare name, which the
    // mailer at 2/2 finds in the directory it runs in: the files directory.
    InDirectory here(n2.Files());
    ASSERT_EQ(hctest::DeliverMail(n2, n3), 1) << out2;
  }

  RunNode(n3, {"-E"});
  EXPECT_EQ(hctest::ReadBytes(n3.Files() + "/NEWS.ZIP"), data);
  auto messages = hctest::Messages(n3);
  ASSERT_EQ(messages.size(), 1u);
  const std::string& bytes = messages.begin()->second;
  hc::MessageHeader h = hctest::HeaderOf(bytes);
  EXPECT_EQ(hc::FieldText(h.subject), "NEWS.ZIP");
  EXPECT_EQ((hc::NodeAddress{h.origNet, h.origNode}), (hc::NodeAddress{1, 1}));
  EXPECT_EQ((hc::NodeAddress{h.destNet, h.destNode}), (hc::NodeAddress{3, 3}));
  EXPECT_TRUE(h.attribute & hc::AttrFileAttached);
  // One via line, from 2/2, and no transit kludge any more.
  std::string text = bytes.substr(hc::kHeaderSize);
  EXPECT_EQ(text.find("\x01HOPCARRY:"), std::string::npos) << text;
  size_t via = text.find("via Hopcarry V1.00 on 2/2, ");
  EXPECT_NE(via, std::string::npos) << text;
  EXPECT_EQ(text.find("via Hopcarry", via + 1), std::string::npos) << text;

  // Later runs leave no transit file behind: at 1/1 the mailer has
  // truncated the transit file it sent and killed its message (Kill/Sent),
  // and the clean-up then removes the empty file. (A Sent message that
  // still records the file's size keeps it: a tosser that copied the file
  // onto itself empties it so.)
  int truncated = 0;
  for (const auto& [rel, content] : hctest::Snapshot(n1.root + "/outbound")) {
    EXPECT_EQ(content, data) << rel;
    hctest::WriteBytes(n1.root + "/outbound/" + rel, "");
    ++truncated;
  }
  EXPECT_EQ(truncated, 1);
  for (const auto& [number, message] : hctest::Messages(n1))
    if (hctest::HeaderOf(message).attribute & hc::AttrKillSent)
      std::filesystem::remove(n1.Netmail() + "/" + std::to_string(number) + ".msg");
  RunNode(n1, {"-O", "-E"});
  RunNode(n2, {"-E"});
  RunNode(n3, {"-E"});
  for (const TestNode* n : {&n1, &n2, &n3})
    for (const auto& [rel, content] : hctest::Snapshot(n->root))
      EXPECT_EQ(rel.find(".@HC"), std::string::npos) << n->root << "/" << rel;
}

}  // namespace
