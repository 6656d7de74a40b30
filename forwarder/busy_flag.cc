#include "forwarder/busy_flag.h"

#include <cerrno>
#include <string_view>
#include <vector>

#include "common/format.h"
#include "common/node_files.h"

namespace hc {

namespace {

// What the forwarder writes into its flags. Runs on one node never overlap
// (the run lock), so a flag with this text that a run finds was left behind
// by an earlier run that failed or crashed, and would otherwise keep the
// node busy for good.
constexpr std::string_view kOwnMark = "Hopcarry\n";

bool IsOwnStaleFlag(host::Env& env, const std::string& path) {
  std::string text;
  return host::ReadFilePrefix(env, path, kOwnMark.size() + 1, &text) == 0 && text == kOwnMark;
}

}  // namespace

int BusyFlag::Take() {
  if (held_) return 0;
  // The host looks names up without regard to case, so a flag written as
  // 0001000F.BSY makes this creation fail with EEXIST as well.
  int err = host::CreateNewFile(ctx_.env, path_, kOwnMark);
  if (err == 0) held_ = true;
  return err;
}

void RemoveStaleBusyFlags(host::Env& env, const std::string& outboundDir) {
  std::vector<host::ListedFile> flags;
  // A flag that cannot be listed is not removed: the mailer's own rule holds.
  host::IgnoreError(env.ListDirectory(outboundDir, kBusyFlagPattern, &flags));
  for (const host::ListedFile& f : flags) {
    std::string path = outboundDir + f.name;
    if (IsOwnStaleFlag(env, path)) host::IgnoreError(env.Delete(path));  // tried again next run
  }
}

int NodeFlags::Hold(const std::string& outboundDir, const std::string& floName) {
  const std::string key = FloNodeKey(floName);
  auto found = nodes_.find(key);
  if (found != nodes_.end()) return found->second.err;
  if (!staleRemoved_) {
    RemoveStaleBusyFlags(ctx_.env, outboundDir);
    staleRemoved_ = true;
  }
  Node& node = nodes_[key];
  node.flag = std::make_unique<BusyFlag>(ctx_, BusyFlagPath(outboundDir, floName));
  // A mailer that calls the node holds its .csy; the .bsy it holds too
  // makes the creation below fail. A .csy that cannot be looked for may be
  // there: the node is left alone.
  bool calling = false;
  node.err = host::FileExists(ctx_.env, CallingFlagPath(outboundDir, floName), &calling);
  if (node.err == 0) node.err = calling ? EEXIST : node.flag->Take();
  return node.err;
}

std::string NodeFlags::FlagPath(const std::string& floName) const {
  auto found = nodes_.find(FloNodeKey(floName));
  return found == nodes_.end() ? std::string() : found->second.flag->path();
}

void NodeFlags::Release(const std::string& floName) {
  auto found = nodes_.find(FloNodeKey(floName));
  if (found != nodes_.end()) found->second.flag->Release();
}

void BusyFlag::Release() {
  if (!held_) return;
  held_ = false;
  // A flag left behind would keep the mailer away from the node for good.
  if (int err = ctx_.env.Delete(path_); err != 0)
    ctx_.Print(Format("Hopcarry ERR %d: Can't remove busy flag '%s'\n", err, path_.c_str()));
}

}  // namespace hc
