#include "forwarder/attach_check.h"

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <memory>
#include <system_error>
#include <thread>
#include <vector>

#include "common/crc32.h"
#include "common/format.h"
#include "common/node_files.h"
#include "common/page_buffer.h"

namespace hc {
namespace {

// Small enough to stay in the processor's cache between the read that fills
// it and the CRC that reads it back.
constexpr size_t kCheckBlock = 128 * 1024;
// From this size on a file is read in parts, by up to kMaxThreads threads:
// measured on a warm 1 GiB file, one thread takes 1.7 times as long as the
// read alone, two about as long, four about 0.6 times.
constexpr uint64_t kPartedFileSize = 64ull << 20;
constexpr unsigned kMaxThreads = 4;

std::string CheckText(uint64_t size, uint32_t crc) {
  return Format("%" PRIu64 " bytes, CRC %08" PRIX32, size, crc);
}

// What a candidate file is: missing, there with its check, or unreadable.
struct Candidate {
  std::string name;
  int err = 0;  // ENOENT: no such file
  FileCheck check;
  bool read = false;  // check.crc holds the file's CRC (size alone otherwise)
};

// Looks at one file: its size first, the CRC only when the size matches.
Candidate Examine(RunContext& ctx, const std::string& dir, const std::string& name,
                  const FileCheck& wanted) {
  Candidate c;
  c.name = name;
  c.err = ctx.env.FileSize(dir + name, &c.check.size);
  if (c.err != 0 || c.check.size != wanted.size) return c;
  c.err = ChecksumFile(ctx.env, dir + name, &c.check);
  c.read = c.err == 0;
  return c;
}

// From the file's position on to its end, in one thread.
int ChecksumFromStart(host::ReadableFile* file, FileCheck* check) {
  PageBuffer buf(kCheckBlock);
  FileCheck sum;
  for (;;) {
    size_t got = 0;
    if (int err = file->Read(buf.data(), kCheckBlock, &got); err != 0) return err;
    if (got == 0) break;
    sum.crc = Crc32Update(sum.crc, buf.data(), got);
    sum.size += got;
  }
  *check = sum;
  return 0;
}

// One part of a file, [begin, end), read with ReadAt.
struct Part {
  uint64_t begin = 0, end = 0;
  uint32_t crc = 0;
  uint64_t read = 0;
  int err = 0;
};

void ChecksumPart(host::ReadableFile* file, Part* part) {
  PageBuffer buf(kCheckBlock);
  for (uint64_t at = part->begin; at < part->end;) {
    size_t got = 0;
    size_t want = size_t(std::min<uint64_t>(kCheckBlock, part->end - at));
    if ((part->err = file->ReadAt(buf.data(), want, at, &got)) != 0 || got == 0) return;
    part->crc = Crc32Update(part->crc, buf.data(), got);
    part->read += got;
    at += got;
  }
}

// The parts of a file of `size` bytes, each in a thread of its own, their
// CRCs then joined. ENOSYS: the host has no ReadAt; EAGAIN: the file was
// shorter than its size said, or no thread could be had: the caller reads
// it again from the start.
int ChecksumInParts(host::ReadableFile* file, uint64_t size, FileCheck* check) {
  const unsigned threads = std::clamp(std::thread::hardware_concurrency(), 1u, kMaxThreads);
  std::vector<Part> parts(threads);
  for (unsigned i = 0; i < threads; ++i) {
    parts[i].begin = size * i / threads;
    parts[i].end = size * (i + 1) / threads;
  }
  std::vector<std::thread> running;
  try {
    for (unsigned i = 1; i < threads; ++i) running.emplace_back(ChecksumPart, file, &parts[i]);
  } catch (const std::system_error&) {
    for (std::thread& t : running) t.join();
    return EAGAIN;
  }
  ChecksumPart(file, &parts[0]);
  for (std::thread& t : running) t.join();

  FileCheck sum;
  for (const Part& p : parts) {
    if (p.err != 0) return p.err;
    if (p.read != p.end - p.begin) return EAGAIN;
    sum.crc = Crc32Combine(sum.crc, p.crc, p.read);
    sum.size += p.read;
  }
  // Bytes behind the size (a file still growing) count too.
  PageBuffer buf(kCheckBlock);
  for (;;) {
    size_t got = 0;
    if (int err = file->ReadAt(buf.data(), kCheckBlock, sum.size, &got); err != 0) return err;
    if (got == 0) break;
    sum.crc = Crc32Update(sum.crc, buf.data(), got);
    sum.size += got;
  }
  *check = sum;
  return 0;
}

}  // namespace

int ChecksumFile(host::Env& env, const std::string& path, FileCheck* check) {
  std::unique_ptr<host::ReadableFile> file;
  int err = env.OpenForReading(path, &file);
  if (err != 0) return err;
  // A large file is read in parts by several threads at once: one thread
  // cannot take the CRC as fast as the kernel hands the data out.
  uint64_t size = 0;
  if (env.FileSize(path, &size) == 0 && size >= kPartedFileSize) {
    err = ChecksumInParts(file.get(), size, check);
    if (err != ENOSYS && err != EAGAIN) return err;
  }
  return ChecksumFromStart(file.get(), check);
}

void RecordFileCheck(MessageRecord* rec, const FileCheck& check) {
  rec->Text = FileCheckKludge(check) + TextWithoutFileCheck(rec->Text);
  rec->Check = check;
}

bool PickAttachFile(RunContext& ctx, const MessageRecord& rec, const std::string& dir,
                    const std::string& name, std::string* use, std::string* report) {
  *use = name;
  if (!rec.Check) {
    // A message from an older node: as before, unless a twin makes it a guess.
    const std::string twin = TwinName(name, 1);
    if (!host::FileExists(ctx.env, dir + twin)) return true;
    report->append(Format("Hopcarry ERROR: Message #%d: both '", rec.MessageNumber) + dir + name +
              "' and '" + dir + twin + "' are there, and no size and CRC tell which was sent\n");
    return false;
  }
  const FileCheck& wanted = *rec.Check;
  Candidate own = Examine(ctx, dir, name, wanted);
  if (own.err == 0 && own.read && own.check == wanted) return true;

  // The twins, in the mailer's order, up to the first number not taken.
  Candidate shown = own;  // the file the error line reports
  for (int n = 1;; ++n) {
    Candidate twin = Examine(ctx, dir, TwinName(name, n), wanted);
    if (twin.err == ENOENT) break;
    if (twin.err == 0 && twin.read && twin.check == wanted) {
      report->append(Format("Message #%d: '", rec.MessageNumber) + dir + twin.name +
                "' is the file sent; '" + dir + name + "' is left alone\n");
      *use = twin.name;
      return true;
    }
    if (shown.err == ENOENT) shown = twin;
  }
  if (shown.err == ENOENT) return true;  // nothing there: the caller reports it
  if (shown.err != 0) {
    report->append(Format("Hopcarry ERR %d: Can't read '", shown.err) + dir + shown.name + "'\n");
    return false;
  }
  if (!shown.read) {
    // The size differs: the CRC is worth reading only for the error line.
    if (int err = ChecksumFile(ctx.env, dir + shown.name, &shown.check); err != 0) {
      report->append(Format("Hopcarry ERR %d: Can't read '", err) + dir + shown.name + "'\n");
      return false;
    }
  }
  report->append(Format("Hopcarry ERROR: Message #%d: '", rec.MessageNumber) + dir + shown.name +
            "' is " + CheckText(shown.check.size, shown.check.crc) + ", the file sent was " +
            CheckText(wanted.size, wanted.crc) + "\n");
  return false;
}

}  // namespace hc
