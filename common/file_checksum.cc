#include "common/file_checksum.h"

#include <algorithm>
#include <cerrno>
#include <memory>
#include <system_error>
#include <thread>
#include <vector>

#include "common/crc32.h"
#include "common/page_buffer.h"

namespace hc {
namespace {

// Small enough to stay in the processor's cache between the read that fills
// it and the CRC that reads it back.
constexpr size_t kCheckBlock = 128 * 1024;
// From kPartedFileSize on a file is read in parts, by up to kMaxThreads threads:
// measured on a warm 1 GiB file, one thread takes 1.7 times as long as the
// read alone, two about as long, four about 0.6 times.
constexpr unsigned kMaxThreads = 4;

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

int ChecksumOpenFile(host::ReadableFile* file, uint64_t size, FileCheck* check) {
  if (size >= kPartedFileSize) {
    int err = ChecksumInParts(file, size, check);
    if (err != ENOSYS && err != EAGAIN) return err;
  }
  return ChecksumFromStart(file, check);
}

int ChecksumFile(host::Env& env, const std::string& path, FileCheck* check) {
  std::unique_ptr<host::ReadableFile> file;
  int err = env.OpenForReading(path, &file);
  if (err != 0) return err;
  uint64_t size = 0;
  if (env.FileSize(path, &size) != 0) size = 0;  // unknown: read from start to end
  return ChecksumOpenFile(file.get(), size, check);
}

}  // namespace hc
