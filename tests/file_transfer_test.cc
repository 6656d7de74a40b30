// Copying and moving files into the transit store, with faults injected.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "common/crc32.h"
#include "forwarder/file_transfer.h"
#include "forwarder/run_context.h"
#include "host/fault_env.h"
#include "support/files.h"
#include "support/in_process_node.h"

namespace {

using hctest::Exists;
using hctest::ReadBytes;
using hctest::WriteBytes;

const std::string kOddBytes = std::string("\x1A\x0D\x0A\xFF", 4);

// A whole move as the programs make one when nothing has to be made durable
// between its halves.
int Move(hc::RunContext& ctx, const std::string& source, const std::string& dest) {
  hc::Handover move{source, dest};
  int err = hc::BeginMove(ctx, &move);
  if (err != 0) return err;
  // No message names either name: there is nothing to make durable first.
  if (move.state == hc::HandoverState::kBoth) move.state = hc::HandoverState::kNamed;
  return hc::FinishMove(ctx, &move, dest);
}

class TransferTest : public ::testing::Test, public hctest::InProcessNode {
 protected:
  std::string Path(const std::string& name) const { return dir_ / name; }
  std::string Out() const { return env_.output(); }
};

TEST_F(TransferTest, CopyPassesEveryByte) {
  struct Case {
    const char* name;
    std::string data;
  };
  const Case kCases[] = {
      {"empty", ""},
      {"odd bytes", kOddBytes},
      // More than one block, and not a multiple of it.
      {"large", std::string((3 << 20) + 17, '\0') + kOddBytes},
  };
  ctx_.run.DebugFlag = true;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    env_.ClearOutput();
    WriteBytes(Path("SRC"), c.data);
    std::string dest = Path(std::string("DST.") + c.name[0]);
    EXPECT_EQ(hc::CopyFile(ctx_, Path("SRC"), dest, true), 0);
    EXPECT_TRUE(Exists(dest));
    EXPECT_EQ(ReadBytes(dest), c.data);
    EXPECT_EQ(ReadBytes(Path("SRC")), c.data);
    EXPECT_EQ(Out(), "Copying '" + Path("SRC") + "' to '" + dest + "'\n");
  }
}

TEST_F(TransferTest, CopyOverExistingNameOnlyWhenNotExclusive) {
  WriteBytes(Path("SRC"), "new");
  WriteBytes(Path("DST"), "older and longer");
  EXPECT_EQ(hc::CopyFile(ctx_, Path("SRC"), Path("DST"), true), 1);
  EXPECT_EQ(Out(), "Hopcarry ERR: Can't open " + Path("DST") + ", CopyFile dest\n");
  EXPECT_EQ(ReadBytes(Path("DST")), "older and longer");

  env_.ClearOutput();
  EXPECT_EQ(hc::CopyFile(ctx_, Path("SRC"), Path("DST"), false), 0);
  EXPECT_EQ(Out(), "");  // no debug line without DebugFlag
  EXPECT_EQ(ReadBytes(Path("DST")), "new");
}

// Every failure leaves no destination behind and says which side failed.
TEST_F(TransferTest, CopyFailures) {
  struct Case {
    const char* name;
    host::Call call;  // fails every time; kList for "no fault"
    int err;
    bool sourceMissing;
    const char* dest;
    const char* side;  // "open source", "open dest", "read", "write"
  };
  const Case kCases[] = {
      {"missing source", host::Call::kList, 0, true, "DST", "open source"},
      {"no such dest directory", host::Call::kList, 0, false, "NODIR/DST", "open dest"},
      {"source unreadable", host::Call::kOpenRead, EACCES, false, "DST", "open source"},
      {"dest not creatable", host::Call::kOpenWrite, EACCES, false, "DST", "open dest"},
      {"read fails", host::Call::kRead, EIO, false, "DST", "read"},
      {"disk full", host::Call::kAppend, ENOSPC, false, "DST", "write"},
      {"sync fails", host::Call::kSync, EIO, false, "DST", "write"},
      {"close fails", host::Call::kClose, EIO, false, "DST", "write"},
      {"directory sync fails", host::Call::kSyncDir, EIO, false, "DST", "write"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    env_.ClearOutput();
    env_.ClearFaults();
    std::string src = Path(c.sourceMissing ? "MISSING" : "SRC");
    if (!c.sourceMissing) WriteBytes(src, kOddBytes);
    std::string dest = Path(c.dest);
    if (c.err != 0) env_.FailEvery(c.call, c.err);
    EXPECT_EQ(hc::CopyFile(ctx_, src, dest, true), 1);
    std::string side = c.side;
    std::string line = side == "open source" ? "Hopcarry ERR: Can't open " + src + ", CopyFile source\n"
                       : side == "open dest" ? "Hopcarry ERR: Can't open " + dest + ", CopyFile dest\n"
                       : side == "read"      ? "Hopcarry ERR: Can't read " + src + ", CopyFile source\n"
                                             : "Hopcarry ERR: Can't write " + dest + ", CopyFile dest\n";
    EXPECT_EQ(Out(), line);
    EXPECT_FALSE(Exists(dest));
    if (!c.sourceMissing) {
      EXPECT_EQ(ReadBytes(src), kOddBytes);
    }
  }
}

TEST_F(TransferTest, WriteFailureMidCopyRemovesPartialDestination) {
  std::string data(5 << 20, 'x');
  WriteBytes(Path("SRC"), data);
  // open source, open dest, the kernel copy (which gives up here), then
  // read/append pairs: the third append fails with two blocks written.
  env_.FailEvery(host::Call::kCopy, ENOSYS);
  env_.FailNth(9, ENOSPC);
  EXPECT_EQ(hc::CopyFile(ctx_, Path("SRC"), Path("DST"), true), 1);
  EXPECT_EQ(Out(), "Hopcarry ERR: Can't write " + Path("DST") + ", CopyFile dest\n");
  EXPECT_FALSE(Exists(Path("DST")));
  EXPECT_EQ(ReadBytes(Path("SRC")), data);
}

// A large file is copied by the kernel and its check read back from the
// copy; whichever way it goes, the check is that of the bytes, and a copy
// that cannot be read back is not left behind.
TEST_F(TransferTest, LargeCopyChecksTheBytesOfTheCopy) {
  std::string data((64 << 20) + 12345, '\0');
  for (size_t i = 0; i < data.size(); ++i) data[i] = char((i * 2654435761u) >> 13);
  WriteBytes(Path("SRC"), data);
  const hc::FileCheck want{data.size(), hc::Crc32Update(0, data.data(), data.size())};
  struct Case {
    const char* name;
    host::Call call;  // fails every time on the path; kList for "no fault"
    const char* pathPart;
    bool copied;
  };
  const Case kCases[] = {
      {"kernel copy, read back", host::Call::kList, "", true},
      {"no size: copied as a small file", host::Call::kStamp, "SRC", true},
      {"no kernel copy: block by block", host::Call::kCopy, "", true},
      {"copy not opened again", host::Call::kOpenRead, "DST", false},
      {"copy not read back", host::Call::kRead, "DST", false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    env_.ClearOutput();
    env_.ClearFaults();
    const int err = c.call == host::Call::kCopy ? ENOSYS : EIO;
    if (c.call != host::Call::kList) env_.FailEvery(c.call, err, c.pathPart);
    hc::FileCheck got;
    EXPECT_EQ(hc::CopyFile(ctx_, Path("SRC"), Path("DST"), true, &got), c.copied ? 0 : 1);
    EXPECT_EQ(Exists(Path("DST")), c.copied);
    if (c.copied) {
      EXPECT_EQ(got, want);
      EXPECT_EQ(ReadBytes(Path("DST")), data);
      ASSERT_EQ(std::remove(Path("DST").c_str()), 0);
    }
  }
}

TEST_F(TransferTest, MoveLeavesEmptySourceAndDataAtDest) {
  ctx_.run.DebugFlag = true;
  WriteBytes(Path("SRC"), kOddBytes);
  EXPECT_EQ(Move(ctx_, Path("SRC"), Path("DST")), 0);
  EXPECT_EQ(Out(), "Moving '" + Path("SRC") + "' to '" + Path("DST") + "'\n");
  EXPECT_TRUE(Exists(Path("SRC")));
  EXPECT_EQ(ReadBytes(Path("SRC")), "");
  EXPECT_EQ(ReadBytes(Path("DST")), kOddBytes);
}

// Between the halves both names hold the data; making the source anew
// never empties the transit file through the shared data.
TEST_F(TransferTest, MoveHalvesKeepDataAtEveryStep) {
  WriteBytes(Path("SRC"), kOddBytes);
  hc::Handover move{Path("SRC"), Path("DST")};
  ASSERT_EQ(hc::BeginMove(ctx_, &move), 0);
  EXPECT_EQ(ReadBytes(Path("SRC")), kOddBytes);
  EXPECT_EQ(ReadBytes(Path("DST")), kOddBytes);
  ASSERT_EQ(hc::FinishMove(ctx_, &move, Path("SRC")), 0);
  EXPECT_EQ(ReadBytes(Path("SRC")), "");
  EXPECT_EQ(ReadBytes(Path("DST")), kOddBytes);

  WriteBytes(Path("SRC2"), "abc");
  hc::Handover second{Path("SRC2"), Path("DST2")};
  ASSERT_EQ(hc::BeginMove(ctx_, &second), 0);
  hc::AbortMove(ctx_, &second);
  EXPECT_FALSE(Exists(Path("DST2")));
  EXPECT_EQ(ReadBytes(Path("SRC2")), "abc");
  EXPECT_EQ(Out(), "");
}

// Without hard links the move renames; aborting it brings the data back.
TEST_F(TransferTest, MoveWithoutHardLinks) {
  for (int err : {EPERM, EOPNOTSUPP, EMLINK}) {
    SCOPED_TRACE(err);
    env_.FailEvery(host::Call::kLink, err);
    WriteBytes(Path("A"), kOddBytes);
    hc::Handover move{Path("A"), Path("B")};
    ASSERT_EQ(hc::BeginMove(ctx_, &move), 0);
    EXPECT_FALSE(Exists(Path("A")));
    hc::AbortMove(ctx_, &move);
    EXPECT_EQ(ReadBytes(Path("A")), kOddBytes);
    EXPECT_FALSE(Exists(Path("B")));

    EXPECT_EQ(Move(ctx_, Path("A"), Path("B")), 0);
    EXPECT_EQ(ReadBytes(Path("A")), "");
    EXPECT_EQ(ReadBytes(Path("B")), kOddBytes);
    std::remove(Path("B").c_str());
    EXPECT_EQ(Out(), "");
  }
}

TEST_F(TransferTest, MoveFailures) {
  struct Case {
    const char* name;
    bool sourceExists;
    bool destExists;
    host::Call call;  // fails every time; kList for "no fault"
    int err;
    int result;
    bool truncateLine;   // else the rename line
    const char* source;  // what the source holds afterwards; nullptr: absent
    const char* dest;    // likewise
  };
  const Case kCases[] = {
      {"dest exists", true, true, host::Call::kList, 0, EEXIST, false, "data", "other"},
      {"missing source", false, false, host::Call::kList, 0, ENOENT, false, nullptr, nullptr},
      {"link refused", true, false, host::Call::kLink, EACCES, EACCES, false, "data", nullptr},
      {"other drive", true, false, host::Call::kLink, EXDEV, EXDEV, false, "data", nullptr},
      {"directory sync fails", true, false, host::Call::kSyncDir, EIO, EIO, false, "data",
       nullptr},
      // The data is safe under the transit name either way.
      {"source not creatable", true, false, host::Call::kOpenWrite, EACCES, -1, true, nullptr,
       "data"},
      // A source that cannot be removed is emptied in place once the
      // transit file has data of its own: the two never share it.
      {"source not removable", true, false, host::Call::kDelete, EACCES, 0, false, "",
       "data"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    hctest::TempDir dir;
    std::string src = dir / "SRC", dst = dir / "DST";
    if (c.sourceExists) WriteBytes(src, "data");
    if (c.destExists) WriteBytes(dst, "other");
    env_.ClearOutput();
    env_.ClearFaults();
    if (c.err != 0) env_.FailEvery(c.call, c.err);
    EXPECT_EQ(Move(ctx_, src, dst), c.result);
    EXPECT_EQ(Out(), c.result == 0    ? ""
                     : c.truncateLine ? "Hopcarry ERR: Can't truncate '" + src + "'\n"
                                      : "Hopcarry ERR: Can't rename " + src + " to " + dst + "\n");
    env_.ClearFaults();
    EXPECT_EQ(Exists(src), c.source != nullptr);
    if (c.source) {
      EXPECT_EQ(ReadBytes(src), c.source);
    }
    EXPECT_EQ(Exists(dst), c.dest != nullptr);
    if (c.dest) {
      EXPECT_EQ(ReadBytes(dst), c.dest);
    }
    if (c.source && c.dest) {
      EXPECT_FALSE(std::filesystem::equivalent(src, dst)) << "source still shares the data";
    }
  }
}

// A source no link can reach (another file system) goes by a durable copy
// when the caller asks for it; the source then gets what the move asks for
// once the message is on disk, and an aborted copy leaves the source alone.
TEST_F(TransferTest, MoveAcrossFileSystemsByCopy) {
  struct Case {
    const char* name;
    hc::FirstName after;
    host::Call call;  // fails every time besides the link; kList for none
    int result;
    const char* source;  // what the source holds afterwards; nullptr: absent
  };
  const Case kCases[] = {
      {"made empty", hc::FirstName::kEmpty, host::Call::kList, 0, ""},
      {"removed", hc::FirstName::kGone, host::Call::kList, 0, nullptr},
      {"not removable: emptied in place", hc::FirstName::kGone, host::Call::kDelete, 0, ""},
      // The message may not be on disk: the source keeps the data.
      {"message not flushed", hc::FirstName::kGone, host::Call::kSyncDir, -1, "data"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    hctest::TempDir dir;
    std::string src = dir / "SRC", dst = dir / "DST";
    WriteBytes(src, "data");
    env_.ClearOutput();
    env_.ClearFaults();
    env_.FailEvery(host::Call::kLink, EXDEV);
    hc::Handover move{src, dst};
    ASSERT_EQ(hc::BeginMove(ctx_, &move, /*copyAcross=*/true), 0);
    EXPECT_TRUE(move.copied);
    EXPECT_EQ(ReadBytes(src), "data");
    EXPECT_EQ(ReadBytes(dst), "data");
    if (c.call != host::Call::kList) env_.FailEvery(c.call, EACCES);
    EXPECT_EQ(hc::FinishMove(ctx_, &move, dir / "MSG", c.after), c.result);
    EXPECT_EQ(Out(), c.result == 0 ? "" : "Hopcarry ERR: Can't truncate '" + src + "'\n");
    env_.ClearFaults();
    EXPECT_EQ(Exists(src), c.source != nullptr);
    if (c.source) {
      EXPECT_EQ(ReadBytes(src), c.source);
    }
    EXPECT_EQ(ReadBytes(dst), "data");
  }

  hctest::TempDir dir;
  std::string src = dir / "SRC", dst = dir / "DST";
  WriteBytes(src, "data");
  env_.ClearOutput();
  env_.FailEvery(host::Call::kLink, EXDEV);
  hc::Handover move{src, dst};
  ASSERT_EQ(hc::BeginMove(ctx_, &move, /*copyAcross=*/true), 0);
  hc::AbortMove(ctx_, &move);
  EXPECT_EQ(ReadBytes(src), "data");
  EXPECT_FALSE(Exists(dst));
  EXPECT_EQ(Out(), "");
  // Not asked for: the move fails as it did.
  hc::Handover plain{src, dst};
  EXPECT_EQ(hc::BeginMove(ctx_, &plain), EXDEV);
  EXPECT_FALSE(Exists(dst));
  EXPECT_EQ(Out(), "Hopcarry ERR: Can't rename " + src + " to " + dst + "\n");
}

// A name is taken when any of the directories has it: the export's own
// directory, or the outbound where the tosser's copy of a file still waits.
TEST_F(TransferTest, UnusedTransitNameSkipsNamesInUse) {
  ctx_.config.OwnAddress = {104, 56};
  env_.SetClock({}, 837);
  std::string dir = dir_.path() + "/";
  std::string other = dir_.path() + "/other/";
  std::filesystem::create_directories(other);
  WriteBytes(dir + "381O00Q5.@HC", "taken");
  WriteBytes(other + "381o00q6.@hc", "taken too");  // names compare without case
  WriteBytes(dir + "381O00Q8.@HC", "taken where the other directory is not looked at");
  EXPECT_EQ(hc::UnusedTransitName(ctx_, {dir, other}), "381O00Q7.@HC");
  EXPECT_EQ(hc::UnusedTransitName(ctx_, {other}), "381O00Q8.@HC");
}

}  // namespace
