// show and get: a message as the forwarder reads it.
#include <string_view>

#include "common/format.h"
#include "common/message_header.h"
#include "tools/hcmsg/attributes.h"
#include "tools/hcmsg/commands.h"
#include "tools/hcmsg/message_file.h"

namespace hcmsg {
namespace {

std::string NodeText(int16_t net, int16_t node) { return hc::Format("%d/%d", net, node); }
std::string NodeText(const hc::FtnAddress& a) { return hc::AddressText(a); }

// The message text as lines: CR ends a line, LF is dropped, 0x01 shows as
// ^A, other control bytes as ^X, bytes with the top bit as \xNN.
std::vector<std::string> TextLines(std::string_view text) {
  std::vector<std::string> lines;
  std::string line;
  // The unsigned type matters: as a signed char, a byte from 0x80 up would be negative and be
  // taken for a control byte below 0x20.
  for (unsigned char c : text) {
    // An empty line is kept too: "a\r\rb" gives "a", "" and "b".
    if (c == '\r') {
      lines.push_back(line);
      line.clear();
    } else if (c == '\n') {
      continue;
    } else if (c < 0x20 || c == 0x7F) {
      line += '^';
      // Adding '@' (0x40) gives the caret letter, so 0x1B shows as ^[. That sum doesn't work for
      // 0x7F, which is shown as ^?.
      line += static_cast<char>(c == 0x7F ? '?' : c + '@');
    } else if (c >= 0x80) {
      line += hc::Format("\\x%02X", c);
    } else {
      line += static_cast<char>(c);
    }
  }
  // Keeps a last line that has no CR; text that ends in CR gets no extra empty line.
  if (!line.empty()) lines.push_back(line);
  return lines;
}

}  // namespace

int ShowMessages(host::Env& env, const Args& paths) {
  if (int status = RefuseOptions(env, paths); status != 0) return status;
  if (paths.empty()) return 2;
  int status = 0;
  for (const std::string& path : paths) {
    LoadedMessage m;
    std::string why;
    if (!LoadMessage(env, path, &m, &why)) {
      status = Fail(env, why);
      continue;
    }
    const hc::MessageRecord& r = m.record;
    const hc::MessageHeader& h = r.Header;
    std::string out = path + "\n";
    out += "  From:    " + hc::FieldText(h.fromUserName) + " on " +
           NodeText(h.origNet, h.origNode) + "\n";
    out += "  To:      " + hc::FieldText(h.toUserName) + " on " +
           NodeText(h.destNet, h.destNode) + "\n";
    out += "  Subject: " + hc::FieldText(h.subject) + "\n";
    out += "  Date:    " + hc::FieldText(h.dateTime) + "\n";
    out += "  Attr:    " + AttributeText(h.attribute) + "\n";
    if (r.Disposition == hc::Disposition::InTransit)
      out += "  Transit: " + r.OriginalFileName + " from " + NodeText(r.StartNode) + " to " +
             NodeText(r.FinalDestination) + "\n";
    const char* label = "  Text:    ";
    for (const std::string& line : TextLines(r.Text)) {
      out += label + line + "\n";
      label = "           ";
    }
    env.Print(out);
  }
  return status;
}

int GetField(host::Env& env, const Args& args) {
  if (int status = RefuseOptions(env, args); status != 0) return status;
  if (args.size() != 2) return 2;
  const std::string& field = args[0];
  LoadedMessage m;
  std::string why;
  if (!LoadMessage(env, args[1], &m, &why)) return Fail(env, why);
  const hc::MessageHeader& h = m.record.Header;
  std::string value;
  if (field == "from")
    value = hc::FieldText(h.fromUserName);
  else if (field == "to")
    value = hc::FieldText(h.toUserName);
  else if (field == "subject")
    value = hc::FieldText(h.subject);
  else if (field == "orig")
    value = NodeText(h.origNet, h.origNode);
  else if (field == "dest")
    value = NodeText(h.destNet, h.destNode);
  else if (field == "attr")
    value = hc::Format("0x%04X", h.attribute);
  else
    return 2;
  env.Print(value + "\n");
  return 0;
}

}  // namespace hcmsg
