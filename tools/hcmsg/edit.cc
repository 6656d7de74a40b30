// set and unorphan: changing messages that are already there.
#include "common/format.h"
#include "common/message_header.h"
#include "common/node_address.h"
#include "tools/hcmsg/attributes.h"
#include "tools/hcmsg/commands.h"
#include "tools/hcmsg/message_file.h"
#include "tools/hcmsg/node_control.h"

namespace hcmsg {

// Only the header changes; every byte behind it stays as it is.
int SetFields(host::Env& env, const Args& args) {
  if (int status = RefuseOptions(env, args, 1); status != 0) return status;
  if (args.size() < 2) return 2;
  LoadedMessage m;
  std::string why;
  if (!LoadMessage(env, args[0], &m, &why)) return Fail(env, why);
  hc::MessageHeader h = m.record.Header;
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& op = args[i];
    uint16_t bit;
    hc::NodeAddress addr;
    if (op.rfind("subject=", 0) == 0) {
      if (!hc::SetFieldText(h.subject, op.substr(8)))
        return Fail(env, "the subject holds at most 71 characters");
    } else if (op.rfind("dest=", 0) == 0 && hc::ParseStrictNodeWord(op.substr(5), &addr)) {
      h.destNet = addr.net;
      h.destNode = addr.node;
    } else if (op.rfind("orig=", 0) == 0 && hc::ParseStrictNodeWord(op.substr(5), &addr)) {
      h.origNet = addr.net;
      h.origNode = addr.node;
    } else if ((op[0] == '+' || op[0] == '-') && ParseAttributeName(op.substr(1), &bit)) {
      if (op[0] == '+')
        h.attribute |= bit;
      else
        h.attribute &= static_cast<uint16_t>(~bit);
    } else {
      return Fail(env, "can't understand '" + op + "'");
    }
  }
  if (int err = host::ReplaceFileContent(env, args[0], WithHeader(m, h)); err != 0)
    return Fail(env, hc::Format("can't write %s (error %d)", args[0].c_str(), err));
  return 0;
}

// An orphan stays one until its mark is cleared; clearing it before the
// route is there only makes the next run mark it again, so the route is
// looked up in the node's control file first.
int ClearOrphan(host::Env& env, const Args& given) {
  Args args = given;
  hc::RunContext ctx(env);
  if (int status = ReadNode(&args, &ctx); status != 0) return status;
  if (args.empty()) return 2;
  int status = 0;
  for (const std::string& path : args) {
    LoadedMessage m;
    std::string why;
    if (!LoadMessage(env, path, &m, &why)) {
      status = Fail(env, why);
      continue;
    }
    hc::MessageRecord& r = m.record;
    const hc::FtnAddress to = ctx.config.InOwnZone(r.FinalDestination);
    const std::string toText = hc::AddressText(r.FinalDestination);
    if (!(r.Header.attribute & hc::AttrOrphan)) {
      status = Fail(env, path + " is not marked Orphan");
      continue;
    }
    if (r.Disposition == hc::Disposition::InTransit && ctx.config.Routes.Route(to) == nullptr) {
      status = Fail(env, path + ": no ROUTE-TO for " + toText +
                             " yet; the next run would mark it Orphan again");
      continue;
    }
    r.Header.attribute &= static_cast<uint16_t>(~hc::AttrOrphan);
    // Written as a rewrite of the forwarder writes it.
    if (int err = host::ReplaceFileContent(env, path, Encoded(r)); err != 0) {
      status = Fail(env, hc::Format("can't write %s (error %d)", path.c_str(), err));
      continue;
    }
    env.Print(path + ": Orphan cleared; the next run forwards it to " + toText + "\n");
  }
  return status;
}

}  // namespace hcmsg
