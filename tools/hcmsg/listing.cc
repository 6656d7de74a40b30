// list: the netmail area and the transit files of a node, each with its
// state, as the node's control file names them.
#include <map>
#include <memory>
#include <vector>

#include "common/format.h"
#include "common/message_header.h"
#include "common/node_files.h"
#include "common/stored_message.h"
#include "forwarder/routing_loop.h"
#include "tools/hcmsg/attributes.h"
#include "tools/hcmsg/commands.h"
#include "tools/hcmsg/message_file.h"
#include "tools/hcmsg/node_control.h"

namespace hcmsg {
namespace {


// Only a to z change, by the ASCII distance of 32 ('a', 97, becomes 'A', 65). Digits, '@' and
// bytes above 127 stay as they are, whatever the locale.
std::string Upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = char(c - 32);
  return s;
}

// What the next run does with the message, in a few words.
std::string MessageState(const hc::RunContext& ctx, const hc::MessageRecord& r) {
  // The tests below run from the special case to the general one and the first that fits wins, so
  // their order matters.
  const uint16_t attr = r.Header.attribute;
  const hc::NodeAddress dest{r.Header.destNet, r.Header.destNode};
  const bool forwarded = r.Disposition == hc::Disposition::InTransit;
  const std::string final = hc::AddressText(r.FinalDestination);
  if (!(attr & hc::AttrFileAttached)) return "no file attached";
  // Asked before the plain orphan case, which would otherwise answer for a looping message too and
  // advise clearing a mark that is not the real trouble.
  if ((attr & hc::AttrOrphan) && forwarded && hc::PassedHereBefore(r, ctx.config))
    return "stopped: a routing loop, it has passed " + hc::AddressText(ctx.config.OwnAddress) +
           " before (see its via lines)";
  if (attr & hc::AttrOrphan)
    return forwarded ? "orphan: no route to " + final + " (clear with unorphan)" : "orphan";
  if (forwarded) {
    // The zone is filled in first, so that an address written without one can be compared with
    // this node's own.
    const hc::FtnAddress to = ctx.config.InOwnZone(r.FinalDestination);
    if (ctx.config.IsOwn(to) || ctx.config.ReceivesFor(to)) return "forwarded, arrived here";
    // Sent with Local must be caught before the next test, which takes Sent alone as received:
    // Sent and Local gives "sent", Sent without Local gives "received, to pass on".
    if ((attr & hc::AttrSent) && (attr & hc::AttrLocal)) return "forwarded to " + final + ", sent";
    // Addressed to this node, Sent or not (as a tosser stores it or as a
    // user wrote it): the next run passes it on.
    if ((attr & hc::AttrSent) || dest == ctx.config.OwnAddress.Node())
      return "forwarded to " + final + ", received, to pass on";
    return "forwarded to " + final + ", waiting for the mailer";
  }
  if (attr & hc::AttrSent) return "attach, sent";
  // The text is read as well as the header, whose fields hold only net and node.
  const hc::MessageAddresses addresses = hc::ReadMessageAddresses(r.Header, r.Text);
  if (ctx.config.Routes.Route(ctx.config.InOwnZone(addresses.dest)) != nullptr)
    return "attach to a routed node, forwarded by -E";
  return "attach, left to the mailer";
}

}  // namespace

int ListNode(host::Env& env, const Args& given) {
  // A copy, because ReadNode works on the list itself; whatever it leaves there is an argument
  // this command does not take.
  Args args = given;
  hc::RunContext ctx(env);
  if (int status = ReadNode(&args, &ctx); status != 0) return status;
  if (!args.empty()) return 2;
  // Once set to 1 it stays so: a failure below is reported and the listing goes on with what can
  // still be read.
  int status = 0;

  // Transit file name (in capitals) -> the messages whose subject names it.
  std::map<std::string, std::vector<int>> namedBy;
  const std::string& mail = ctx.config.MessageDir;
  std::vector<host::ListedFile> listed;
  if (int err = env.ListDirectory(mail, hc::kMessagePattern, &listed); err != 0)
    status = Fail(env, hc::Format("can't list %s (error %d)", mail.c_str(), err));
  std::string out = hc::Format("Netmail area %s: %zu messages\n", mail.c_str(), listed.size());
  for (const host::ListedFile& f : listed) {
    LoadedMessage m;
    std::string why;
    // Directory and name are joined as they are, so MessageDir has to end in its separator.
    if (!LoadMessage(env, mail + f.name, &m, &why)) {
      out += "  " + f.name + "  " + why + "\n";
      status = 1;
      continue;
    }
    const hc::MessageRecord& r = m.record;
    const hc::MessageHeader& h = r.Header;
    const int number = hc::MessageNumberOf(f.name);
    out += hc::Format("  #%-5d %d/%d -> %d/%d  %s  %s\n", number, h.origNet, h.origNode,
                      h.destNet, h.destNode, AttributeText(h.attribute).c_str(),
                      hc::FieldText(h.subject).c_str());
    out += "         " + MessageState(ctx, r) + "\n";
    // Directory and case are dropped from the key: FILES\0101abce.@hc is filed under 0101ABCE.@HC.
    // Several messages may name one file, so each number is kept.
    if (h.attribute & hc::AttrFileAttached)
      namedBy[Upper(hc::FileNamePart(hc::FieldText(h.subject)))].push_back(number);
  }

  // The export directory is made by the first export: until then there is
  // none to list.
  struct Listed {
    std::string dir;
    bool mayBeMissing;
  };
  std::vector<Listed> dirs = {{ctx.config.FilesDir, false}};
  if (!ctx.config.OutboundDir.empty()) {
    dirs.push_back({hc::ExportDirectory(ctx.config.OutboundDir), true});
    // Where both settings name the same directory it is listed once only.
    if (ctx.config.OutboundDir != ctx.config.FilesDir) dirs.push_back({ctx.config.OutboundDir, false});
  }
  for (const auto& [dir, mayBeMissing] : dirs) {
    std::vector<host::ListedFile> transit;
    if (int err = env.ListDirectory(dir, hc::kTransitPattern, &transit); err != 0) {
      // Only a directory that does not exist is excused; another error, such as refused access,
      // still counts as a failure.
      if (err == ENOENT && mayBeMissing) continue;
      out += hc::Format("Transit files in %s: can't list (error %d)\n", dir.c_str(), err);
      status = 1;
      continue;
    }
    out += hc::Format("Transit files in %s: %zu\n", dir.c_str(), transit.size());
    for (const host::ListedFile& t : transit) {
      // The keys are in capitals, so this relies on the listing giving its names in capitals too.
      auto it = namedBy.find(t.name);
      std::string state = "named by no message: the next run's clean-up removes it";
      if (it != namedBy.end()) {
        state = "named by";
        for (int n : it->second) state += hc::Format(" #%d", n);
      }
      out += hc::Format("  %-12s %10llu bytes  %s\n", t.name.c_str(),
                        static_cast<unsigned long long>(t.size), state.c_str());
    }
  }
  // Printed in one piece at the end, so a line from Fail above comes out ahead of the listing.
  env.Print(out);
  return status;
}

}  // namespace hcmsg
