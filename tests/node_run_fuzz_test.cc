// The whole-forwarder fuzz target as a plain test: its seeds reach every
// disposition and keep its oracle quiet, and no input, however it spells a
// path, makes it touch a file outside its scratch tree.
#include <dirent.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/message_header.h"
#include "node_run.h"
#include "support/files.h"
#include "support/message_files.h"

namespace fs = std::filesystem;

namespace {

const std::string kCorpus = std::string(HOPCARRY_SOURCE_DIR) + "/tests/fuzz/corpus/node_run/";

std::string Input(const std::vector<std::string>& parts) {
  std::string in;
  for (size_t i = 0; i < parts.size(); ++i) in += (i ? "\n----\n" : "") + parts[i];
  return in;
}

TEST(NodeRunFuzzTest, SeedsReachEveryDispositionAndKeepEveryFile) {
  struct Seed {
    const char* file;
    const char* line;  // printed by the run when it goes where the seed aims
  };
  const Seed kSeeds[] = {
      {"arrival", "Arrived from 3/3 via 2/2"},
      {"arrival_killed", "Arrived from 3/3 via 2/2"},
      {"pass_on", "In-Transit from 4/4 to 3/3 via 2/2"},
      {"orphan", "Orphan, 4/4 to 9/9"},
      {"originate_copy", "Sending to 3/3 via 2/2"},
      {"arcmail_move", "Sending to 3/3 via 2/2"},
      {"flo_export", "NEWS.ZIP"},
      {"same_name", "Arrived from 3/3 via 2/2"},
  };
  for (const Seed& s : kSeeds) {
    SCOPED_TRACE(s.file);
    std::string output;
    EXPECT_EQ("", hcfuzz::RunNodeInput(hctest::ReadBytes(kCorpus + s.file), &output)) << output;
    EXPECT_NE(std::string::npos, output.find(s.line)) << output;
  }
}

// The control reader clears each byte's top bit ("MSG\xd3" reads as MSGS)
// and a message may name any path: whatever leads out of the scratch tree
// is refused before it reaches the disk.
TEST(NodeRunFuzzTest, NothingOutsideTheScratchTreeIsTouched) {
  hctest::TempDir outside;
  const std::string o = outside.path();
  hctest::WriteBytes(outside / "00030003.MO0", "someone else's bundle");
  hctest::WriteBytes(outside / "1.msg", "someone else's message");
  const std::string arcmail = hctest::MessageFile(
      hctest::MakeHeader("ARCmail", "Sysop", o + "/00030003.MO0", {1, 1}, {3, 3},
                         hc::AttrFileAttached | hc::AttrLocal),
      "");
  const std::string plain = hctest::MessageFile(
      hctest::MakeHeader("Sysop", "Bob", "Hello", {1, 1}, {2, 2}, hc::AttrLocal), "plain\r");
  struct Case {
    const char* name;
    std::string input;
  };
  const Case kCases[] = {
      {"message area by a top-bit spelling", Input({plain, "", "MSG\xd3 " + o + "\r\n"})},
      {"transit directory by a top-bit spelling",
       Input({arcmail, "", "FILE\xd3 " + o + "\r\n"})},
      {"ARCmail directory by a top-bit spelling",
       Input({arcmail, "", "ARCMAI\xcc " + o + "\r\n"})},
      {"outbound by a top-bit spelling", Input({plain, "", "OUTBOUN\xc4 " + o + "\r\n"})},
      {"an ARCmail bundle moved from its path", Input({arcmail})},
      {"the same by its DOS spelling and a way up",
       Input({hctest::MessageFile(
           hctest::MakeHeader("ARCmail", "Sysop",
                              "C:\\..\\..\\..\\..\\..\\..\\..\\.." + o + "/00030003.MO0",
                              {1, 1}, {3, 3}, hc::AttrFileAttached | hc::AttrLocal),
           "")})},
  };
  const auto start = hctest::Snapshot(o);
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::string output;
    (void)hcfuzz::RunNodeInput(c.input, &output);
    EXPECT_EQ(start, hctest::Snapshot(o)) << output;
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(o)) names.push_back(e.path().filename().string());
    EXPECT_EQ(2u, names.size()) << output;  // no lock file, no hidden temporary
  }
}

}  // namespace
