#include "common/file_copy.h"

#include <memory>

#include "common/crc32.h"
#include "common/file_checksum.h"
#include "common/page_buffer.h"

namespace hc {
namespace {

// Large enough that a big file copies at the disk's speed.
constexpr size_t kCopyBlock = 1 << 20;

int Failed(host::Env& env, std::unique_ptr<host::WritableFile>* out, const std::string& dest,
           CopyStep step, int err, CopyStep* failed) {
  if (failed != nullptr) *failed = step;
  out->reset();
  host::IgnoreError(env.Delete(dest));  // the copy's own error is the one to report
  return err;
}

}  // namespace

int CopyData(host::Env& env, const std::string& source, const std::string& dest, bool exclusive,
             CopyStep* failed, FileCheck* check, bool flush) {
  if (failed != nullptr) *failed = CopyStep::kNone;
  std::unique_ptr<host::ReadableFile> in;
  int err = env.OpenForReading(source, &in);
  if (err != 0) {
    if (failed != nullptr) *failed = CopyStep::kOpenSource;
    return err;
  }
  std::unique_ptr<host::WritableFile> out;
  if ((err = env.OpenForWriting(dest, exclusive, &out)) != 0) {
    if (failed != nullptr) *failed = CopyStep::kOpenDest;
    return err;
  }
  // Inside the kernel where the host can, unless the CRC of a small file is
  // wanted; block by block for the rest. A large file's CRC is taken from
  // the copy afterwards, in parts at once, while its pages are still in
  // memory.
  // (A source that cannot tell its size is copied as a small one.)
  host::FileStamp stamp;
  const bool large = check != nullptr && in->Stamp(&stamp) == 0 && stamp.size >= kPartedFileSize;
  std::unique_ptr<PageBuffer> buf;
  if ((check != nullptr && !large) || out->AppendRest(*in) != 0)
    buf = std::make_unique<PageBuffer>(kCopyBlock);
  FileCheck sum;
  while (buf) {
    size_t got = 0;
    if ((err = in->Read(buf->data(), buf->size(), &got)) != 0)
      return Failed(env, &out, dest, CopyStep::kRead, err, failed);
    if (got == 0) break;
    if ((err = out->Append(std::string_view(buf->data(), got))) != 0)
      return Failed(env, &out, dest, CopyStep::kWrite, err, failed);
    sum.crc = Crc32Update(sum.crc, buf->data(), got);
    sum.size += got;
  }
  if (large) {
    // The bytes the copy holds, read back under its name.
    std::unique_ptr<host::ReadableFile> copy;
    if ((err = env.OpenForReading(dest, &copy)) != 0 ||
        (err = ChecksumOpenFile(copy.get(), stamp.size, &sum)) != 0)
      return Failed(env, &out, dest, CopyStep::kRead, err, failed);
  }
  // The copy is only done once it is on disk, name and all.
  if ((flush && (err = out->Sync()) != 0) || (err = out->Close()) != 0 ||
      (flush && (err = env.SyncDirectoryOf(dest)) != 0))
    return Failed(env, &out, dest, CopyStep::kWrite, err, failed);
  if (check != nullptr) *check = sum;
  return 0;
}

}  // namespace hc
