// new and attach: writing a message that was not there.
#include <algorithm>

#include "common/ftn_address.h"
#include "common/date_text.h"
#include "common/format.h"
#include "common/message_header.h"
#include "common/node_address.h"
#include "common/node_files.h"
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

int Create(host::Env& env, const std::string& path, const hc::MessageRecord& r) {
  // Never over a message that is there.
  if (int err = host::CreateNewFile(env, path, Encoded(r)); err != 0)
    return Fail(env, hc::Format("can't create %s (error %d)", path.c_str(), err));
  return 0;
}

}  // namespace

// new FILE FROM TO ORIG DEST ATTRS SUBJECT [TEXT]
int NewMessage(host::Env& env, const Args& a) {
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
  return Create(env, a[0], r);
}

// attach [-F control-file] DEST FILE [TEXT]: a file attach from the sysop
// of this node, as a user writes one, under the next message number.
int WriteAttach(host::Env& env, const Args& given) {
  Args a = given;
  hc::RunContext ctx(env);
  if (!ReadNode(&a, &ctx)) return 1;
  if (a.size() != 2 && a.size() != 3) return 2;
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

  // One above the highest number there, as a tosser numbers.
  std::vector<host::ListedFile> listed;
  const std::string& dir = ctx.config.MessageDir;
  if (int err = env.ListDirectory(dir, hc::kMessagePattern, &listed); err != 0)
    return Fail(env, hc::Format("can't list %s (error %d)", dir.c_str(), err));
  int number = hc::kLowestNewMessageNumber - 1;
  for (const host::ListedFile& f : listed) number = std::max(number, hc::MessageNumberOf(f.name));
  if (++number > hc::kHighestMessageNumber) return Fail(env, "no message number left");
  const std::string path = hc::MessagePath(dir, number);
  if (int status = Create(env, path, r); status != 0) return status;
  env.Print(hc::Format("Message #%d to %s attaches %s: %s\n", number,
                       hc::AddressText(dest).c_str(), a[1].c_str(), path.c_str()));
  return 0;
}

}  // namespace hcmsg
