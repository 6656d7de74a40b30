#include "forwarder/busy_flag.h"

#include <cerrno>
#include <string_view>
#include <vector>

#include "common/format.h"
#include "common/node_files.h"
#include "host/temporary_name.h"

namespace hc {

namespace {

// The forwarder's flags carry its name and process id, as its temporaries
// carry the id: an operator sees who holds a node, and a flag whose writer
// is gone (host::WriterGone) was left by a run that failed or crashed, and
// would otherwise keep the node busy for good. A flag of the name alone was
// left by an older forwarder, whose runs on one node never overlapped.
constexpr std::string_view kOwnName = "Hopcarry";

std::string OwnText() { return std::string(kOwnName) + " " + std::to_string(host::OwnProcessId()) + "\n"; }

bool IsOwnStaleFlag(host::Env& env, const std::string& path) {
  std::string text;
  if (host::ReadFilePrefix(env, path, 32, &text) != 0) return false;
  std::string_view t = text;
  if (t.substr(0, kOwnName.size()) != kOwnName) return false;
  t.remove_prefix(kOwnName.size());
  if (t == "\n") return true;
  if (t.size() < 3 || t.size() > 11 || t[0] != ' ' || t.back() != '\n') return false;
  std::string_view digits = t.substr(1, t.size() - 2);
  if (digits.find_first_not_of("0123456789") != std::string_view::npos) return false;
  // The flags go before this run takes any: one of this process's id is
  // not this run's (an id used again), and stale too.
  const long pid = std::stol(std::string(digits));
  return pid == host::OwnProcessId() || host::WriterGone(env, pid, path);
}

}  // namespace

int BusyFlag::Take() {
  if (held_) return 0;
  // The host looks names up without regard to case, so a flag written as
  // 0001000F.BSY makes this creation fail with EEXIST as well.
  int err = host::CreateNewFile(ctx_.env, path_, OwnText());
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
