// gen_arrival: makes a node at which one forwarded attach of a given size
// arrives, for the benchmark of the file check: the run checks the file's
// size and CRC-32 against the message's HCFILE line and gives it its own
// name back.
//
//   gen_arrival -d DIR -B bytes [-x seed] [-P plan] [-M meta]
//
// DIR gets Hopcarry.Ctl (node 1/1, absolute paths), netmail/2.msg (from
// 2/2, started at 3/3) and files/ with the transit file. The plan (-P) is
// left empty and the meta file (-M) says that one arrival is expected, in
// the form bench/run reads from gen_node.
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "common/crc32.h"
#include "common/file_check.h"
#include "common/message_header.h"
#include "common/stored_message.h"

namespace {

constexpr const char* kTransit = "0303ABCD.@HC";

[[noreturn]] void Die(const std::string& what) {
  std::fprintf(stderr, "gen_arrival: %s\n", what.c_str());
  std::exit(2);
}

void MakeDir(const std::string& path) {
  if (mkdir(path.c_str(), 0755) != 0 && errno != EEXIST)
    Die("can't make " + path + ": " + std::strerror(errno));
}

int Create(const std::string& path) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) Die("can't create " + path + ": " + std::strerror(errno));
  return fd;
}

void WriteAll(int fd, const std::string& path, const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = write(fd, data, size);
    if (n < 0) Die("can't write " + path + ": " + std::strerror(errno));
    data += n;
    size -= size_t(n);
  }
}

void WriteFile(const std::string& path, const std::string& bytes) {
  int fd = Create(path);
  WriteAll(fd, path, bytes.data(), bytes.size());
  if (close(fd) != 0) Die("can't close " + path + ": " + std::strerror(errno));
}

// Pseudo-random bytes from the seed, their check taken on the way.
hc::FileCheck WriteData(const std::string& path, uint64_t size, uint64_t seed) {
  std::mt19937_64 rng(seed);
  std::vector<uint64_t> block(1 << 17);
  int fd = Create(path);
  hc::FileCheck check;
  while (check.size < size) {
    for (uint64_t& w : block) w = rng();
    size_t n = size_t(std::min<uint64_t>(block.size() * 8, size - check.size));
    WriteAll(fd, path, reinterpret_cast<const char*>(block.data()), n);
    check.crc = hc::Crc32Update(check.crc, block.data(), n);
    check.size += n;
  }
  if (close(fd) != 0) Die("can't close " + path + ": " + std::strerror(errno));
  return check;
}

}  // namespace

int main(int argc, char** argv) {
  std::string dir, plan, meta;
  uint64_t bytes = 0, seed = 1;
  for (int c; (c = getopt(argc, argv, "d:B:x:P:M:")) != -1;) {
    switch (c) {
      case 'd': dir = optarg; break;
      case 'B': bytes = std::strtoull(optarg, nullptr, 10); break;
      case 'x': seed = std::strtoull(optarg, nullptr, 10); break;
      case 'P': plan = optarg; break;
      case 'M': meta = optarg; break;
      default: Die("usage: gen_arrival -d DIR -B bytes [-x seed] [-P plan] [-M meta]");
    }
  }
  if (dir.empty() || bytes == 0) Die("usage: gen_arrival -d DIR -B bytes [-x seed] [-P plan] [-M meta]");
  MakeDir(dir);
  MakeDir(dir + "/netmail");
  MakeDir(dir + "/files");
  WriteFile(dir + "/Hopcarry.Ctl",
            "NODE 1/1\r\nMSGS " + dir + "/netmail\r\nFILES " + dir + "/files\r\n");
  const hc::FileCheck check = WriteData(dir + "/files/" + kTransit, bytes, seed);

  // As the tosser stores it: Sent, not Local, the bare transit name.
  hc::MessageHeader h = hc::ZeroHeader();
  hc::SetFieldText(h.fromUserName, "Sysop");
  hc::SetFieldText(h.toUserName, "Sysop");
  hc::SetFieldText(h.subject, kTransit);
  hc::SetFieldText(h.dateTime, " 1 Jan 87  12:00:00");
  h.origNet = 2, h.origNode = 2, h.destNet = 1, h.destNode = 1;
  h.attribute = hc::AttrFileAttached | hc::AttrSent;
  std::string msg(hc::HeaderBytes(h));
  msg += hc::TransitKludge({3, 3}, {1, 1}, "BIG.DAT");
  msg += hc::FileCheckKludge(check);
  msg += "File BIG.DAT for 1/1\r";
  msg.push_back('\0');
  WriteFile(dir + "/netmail/2.msg", msg);

  if (!plan.empty()) WriteFile(plan, "");
  if (!meta.empty())
    WriteFile(meta, "kept_text_bytes=0\nexpect_in_transit=0\nexpect_sending=0\n"
                    "expect_arrived=1\nexpect_killed=0\nexpect_orphan=0\nexpect_converting=0\n");
  return 0;
}
