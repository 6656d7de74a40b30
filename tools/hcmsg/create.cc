// new and attach: writing a message that was not there.
#include <algorithm>
#include <cstring>

#include "common/ftn_address.h"
#include "common/date_text.h"
#include "common/format.h"
#include "common/message_header.h"
#include "common/node_address.h"
#include "common/node_files.h"
#include "host/user_access.h"
#include "tools/hcmsg/attributes.h"
#include "tools/hcmsg/commands.h"
#include "tools/hcmsg/message_file.h"
#include "tools/hcmsg/node_control.h"

namespace hcmsg {
namespace {

// A LF in a text given on the command line is the CR that ends a message
// line.
std::string MessageText(std::string text) {
  for (char& c : text)
    if (c == '\n') c = '\r';
  return text;
}

// The owner of the directory `dir` (a path as the control file spells it).
int LookAtDirectory(host::Env& env, const std::string& dir, host::FileStamp* st) {
  std::string probe;
  int err = env.HostPath(dir + "x", &probe);  // a name in it: the directory resolved
  if (err == 0)
    err = host::DirectoryOwner(probe.substr(0, probe.rfind('/') + 1), &st->mode, &st->owner,
                               &st->group);
  if (err != 0) Fail(env, hc::Format("can't look at %s: %s", dir.c_str(), std::strerror(err)));
  return err;
}

// Writes the message at `path` in the directory `dir`, never over one that
// is there. Run as root, the message gets the directory's owner and group:
// the node's programs, run as that user, must be able to rewrite it.
int Create(host::Env& env, const std::string& dir, const std::string& path,
           const hc::MessageRecord& r) {
  host::FileStamp like;
  const bool asRoot = host::RunsAsRoot();
  if (asRoot) {
    if (LookAtDirectory(env, dir, &like) != 0) return 1;
    like.mode &= 0666;  // a message is no directory
  }
  if (int err = host::CreateNewFile(env, path, Encoded(r), true, asRoot ? &like : nullptr);
      err != 0)
    return Fail(env, hc::Format("can't create %s (error %d)", path.c_str(), err));
  return 0;
}

// The directory part of a path given on the command line.
std::string DirectoryOf(const std::string& path) {
  size_t end = path.find_last_of("/\\");
  return end == std::string::npos ? std::string("./") : path.substr(0, end + 1);
}

}  // namespace

// new FILE FROM TO ORIG DEST ATTRS SUBJECT [TEXT]
int NewMessage(host::Env& env, const Args& a) {
  if (int status = RefuseOptions(env, a, 1); status != 0) return status;
  if (a.size() != 7 && a.size() != 8) return 2;
  hc::MessageRecord r;
  hc::MessageHeader& h = r.Header;
  hc::FtnAddress orig, dest;
  if (!hc::SetFieldText(h.fromUserName, a[1]) || !hc::SetFieldText(h.toUserName, a[2]))
    return Fail(env, "a name holds at most 35 characters");
  if (!hc::ParseFtnAddress(a[3], &orig) || !hc::ParseFtnAddress(a[4], &dest))
    return Fail(env, "a node is written net/node, zone:net/node or with .point");
  if (!ParseAttributes(a[5], &h.attribute)) return Fail(env, "unknown attribute in '" + a[5] + "'");
  if (!hc::SetFieldText(h.subject, a[6]))
    return Fail(env, "the subject holds at most 71 characters");
  hc::FillFieldText(h.dateTime, hc::FtsDateText(env.Now()));
  h.origNet = orig.net;
  h.origNode = orig.node;
  h.destNet = dest.net;
  h.destNode = dest.node;
  if (a.size() > 7) r.Text = MessageText(a[7]);
  if (!orig.Is2D() || !dest.Is2D()) r.Text = hc::TextWithAddresses(r.Text, {orig, dest});
  return Create(env, DirectoryOf(a[0]), a[0], r);
}

// attach [-F control-file] DEST FILE [TEXT]: a file attach from the sysop
// of this node, as a user writes one, under the next message number.
int WriteAttach(host::Env& env, const Args& given) {
  Args a = given;
  hc::RunContext ctx(env);
  if (int status = ReadNode(&a, &ctx, 2); status != 0) return status;
  if (a.size() != 2 && a.size() != 3) return 2;
  if (ctx.config.OwnAddressBad || ctx.config.OwnAddress.Node() == hc::kNoAddress)
    return Fail(env, "the control file gives no NODE address to send from");
  hc::MessageRecord r;
  hc::MessageHeader& h = r.Header;
  hc::FtnAddress dest;
  if (!hc::ParseFtnAddress(a[0], &dest))
    return Fail(env, "a node is written net/node, zone:net/node or with .point");
  dest = ctx.config.InOwnZone(dest);
  const hc::FtnAddress orig = ctx.config.OwnIn(dest.zone);
  if (!hc::SetFieldText(h.subject, a[1]))
    return Fail(env, "the subject holds at most 71 characters");
  hc::SetFieldText(h.fromUserName, "Sysop");
  hc::SetFieldText(h.toUserName, "Sysop");
  hc::FillFieldText(h.dateTime, hc::FtsDateText(env.Now()));
  h.origNet = orig.net;
  h.origNode = orig.node;
  h.destNet = dest.net;
  h.destNode = dest.node;
  h.attribute = hc::AttrFileAttached | hc::AttrLocal;
  if (a.size() > 2) r.Text = MessageText(a[2]);
  // The zones and points go into the addressing lines, as a tosser reads
  // them; a node of one zone without points writes none.
  if (!dest.Is2D() || !orig.Is2D())
    r.Text = hc::TextWithAddresses(r.Text, {ctx.config.InOwnZone(orig), dest});

  // The file must be there for the node's user, who runs the forwarder:
  // else the attach fails at every run.
  const std::string& dir = ctx.config.MessageDir;
  std::string file;
  uint64_t size = 0;
  int there = env.FileSize(a[1], &size);
  if (int err = there != 0 ? there : env.HostPath(a[1], &file); err != 0)
    return Fail(env, hc::Format("can't attach %s: %s", a[1].c_str(), std::strerror(err)));
  host::FileStamp node;
  if (LookAtDirectory(env, dir, &node) != 0) return 1;
  if (int err = host::ReadableBy(file, node.owner, node.group); err != 0)
    return Fail(env, hc::Format("can't attach %s: the node's user (uid %u) can't read it: %s",
                                file.c_str(), node.owner, std::strerror(err)));

  // One above the highest number there, as a tosser numbers.
  std::vector<host::ListedFile> listed;
  if (int err = env.ListDirectory(dir, hc::kMessagePattern, &listed); err != 0)
    return Fail(env, hc::Format("can't list %s (error %d)", dir.c_str(), err));
  int number = hc::kLowestNewMessageNumber - 1;
  for (const host::ListedFile& f : listed) number = std::max(number, hc::MessageNumberOf(f.name));
  if (++number > hc::kHighestMessageNumber) return Fail(env, "no message number left");
  const std::string path = hc::MessagePath(dir, number);
  if (int status = Create(env, dir, path, r); status != 0) return status;
  // The path as it is on disk, not as the control file spells it.
  std::string shown = path;
  if (env.HostPath(path, &shown) != 0) shown = path;  // the message is there; only its name
  env.Print(hc::Format("Message #%d to %s attaches %s: %s\n", number,
                       hc::AddressText(dest).c_str(), a[1].c_str(), shown.c_str()));
  return 0;
}

}  // namespace hcmsg
