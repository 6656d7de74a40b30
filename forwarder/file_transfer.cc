#include "forwarder/file_transfer.h"

#include <cerrno>
#include <memory>
#include <vector>

#include "common/format.h"
#include "common/node_files.h"

namespace hc {
namespace {

// Large enough that a big file copies at the disk's speed.
constexpr size_t kCopyBlock = 1 << 20;

// A file system that cannot give a file a second name: the move falls back
// to a plain rename.
bool NoHardLinks(int err) {
  return err == EPERM || err == EOPNOTSUPP || err == EMLINK || err == ENOSYS;
}

int CopyFailed(RunContext& ctx, std::unique_ptr<host::WritableFile>* out,
               const std::string& dest, const std::string& line) {
  ctx.Print(line);
  out->reset();
  ctx.env.Delete(dest);
  return 1;
}

}  // namespace

std::string UnusedTransitName(RunContext& ctx, const std::string& dir) {
  std::string name = ctx.NextTransitName();
  for (uint32_t tries = 1; tries < kTransitSerials && host::FileExists(ctx.env, dir + name);
       ++tries)
    name = ctx.NextTransitName();
  return name;
}

int CopyFile(RunContext& ctx, const std::string& source, const std::string& dest,
             bool exclusive) {
  ctx.Debug("Copying '" + source + "' to '" + dest + "'\n");
  std::unique_ptr<host::ReadableFile> in;
  if (ctx.env.OpenForReading(source, &in) != 0) {
    ctx.Print("Hopcarry ERR: Can't open " + source + ", CopyFile source\n");
    return 1;
  }
  std::unique_ptr<host::WritableFile> out;
  if (ctx.env.OpenForWriting(dest, exclusive, &out) != 0) {
    ctx.Print("Hopcarry ERR: Can't open " + dest + ", CopyFile dest\n");
    return 1;
  }
  const std::string readFailed = "Hopcarry ERR: Can't read " + source + ", CopyFile source\n";
  const std::string writeFailed = "Hopcarry ERR: Can't write " + dest + ", CopyFile dest\n";

  // Inside the kernel where the host can; block by block for the rest.
  std::vector<char> buf;
  if (out->AppendRest(*in) != 0) buf.resize(kCopyBlock);
  while (!buf.empty()) {
    size_t got = 0;
    if (in->Read(buf.data(), buf.size(), &got) != 0)
      return CopyFailed(ctx, &out, dest, readFailed);
    if (got == 0) break;
    if (out->Append(std::string_view(buf.data(), got)) != 0)
      return CopyFailed(ctx, &out, dest, writeFailed);
  }
  // The copy is only done once it is on disk, name and all.
  if (out->Sync() != 0 || out->Close() != 0 || ctx.env.SyncDirectoryOf(dest) != 0)
    return CopyFailed(ctx, &out, dest, writeFailed);
  return 0;
}

int BeginMove(RunContext& ctx, const std::string& source, const std::string& dest) {
  ctx.Debug("Moving '" + source + "' to '" + dest + "'\n");
  int err = ctx.env.Link(source, dest);
  if (NoHardLinks(err)) err = ctx.env.Rename(source, dest);
  if (err == 0 && (err = ctx.env.SyncDirectoryOf(dest)) != 0) AbortMove(ctx, source, dest);
  if (err != 0) {
    ctx.Print("Hopcarry ERR: Can't rename " + source + " to " + dest + "\n");
    return err;
  }
  return 0;
}

int FinishMove(RunContext& ctx, const std::string& source, const std::string&) {
  // The data keeps its transit name; only the source name goes. Created
  // anew rather than cut to length 0, which would empty the transit file
  // too while both names lead to the same data. ENOENT: a plain rename
  // has taken the source name already.
  int err = ctx.env.Delete(source);
  std::unique_ptr<host::WritableFile> empty;
  if ((err == 0 || err == ENOENT) &&
      ctx.env.OpenForWriting(source, /*exclusive=*/true, &empty) == 0 && empty->Close() == 0)
    return 0;
  ctx.Print("Hopcarry ERR: Can't truncate '" + source + "'\n");
  return -1;
}

void AbortMove(RunContext& ctx, const std::string& source, const std::string& dest) {
  // With the source name still there the transit name is a second link
  // and can go; after a plain rename the data must go back.
  if (host::FileExists(ctx.env, source))
    ctx.env.Delete(dest);
  else
    ctx.env.Rename(dest, source);
}

}  // namespace hc
