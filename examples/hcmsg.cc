// hcmsg: writes, edits and shows stored netmail messages (the 190-byte
// header and its text) for the example node and the three-node demo. It
// plays the user who writes a file attach and the mailer that stores a
// received message; it is not part of the forwarder.
//
//   hcmsg new FILE FROM TO ORIG DEST ATTRS SUBJECT [TEXT]
//   hcmsg set FILE (subject=TEXT | dest=N/N | orig=N/N | +ATTR | -ATTR)...
//   hcmsg get (from|to|subject|orig|dest|attr) FILE
//   hcmsg show FILE...
//
// ATTRS is a comma-separated list of attribute names (Private, Crash, Sent,
// FileAttached, Orphan, KillSent, Local) or a number; a LF in TEXT becomes
// the CR that ends a message line.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/date_text.h"
#include "common/format.h"
#include "common/message_header.h"
#include "common/node_address.h"
#include "host/env.h"

namespace {

using hc::Format;

struct AttrName {
  const char* name;
  uint16_t bit;
};

// Read in both directions: ParseAttrName turns a name into its bit, and AttrText prints the names
// of the set bits in the order of this table.
constexpr AttrName kAttrNames[] = {
    {"Private", hc::AttrPrivate},   {"Crash", hc::AttrCrash},
    {"Sent", hc::AttrSent},         {"FileAttached", hc::AttrFileAttached},
    {"Orphan", hc::AttrOrphan},     {"KillSent", hc::AttrKillSent},
    {"Local", hc::AttrLocal},
};

// Folds ASCII letters only, so the result does not depend on the locale; other bytes must match
// exactly.
bool SameNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x -= 32;
    if (y >= 'a' && y <= 'z') y -= 32;
    if (x != y) return false;
  }
  return true;
}

// Leaves *bit unset when it returns false, so callers may read it only after true.
bool ParseAttrName(std::string_view name, uint16_t* bit) {
  for (const AttrName& a : kAttrNames) {
    if (SameNoCase(name, a.name)) {
      *bit = a.bit;
      return true;
    }
  }
  return false;
}

// "FileAttached,Local", "0x0110", "272" or "none".
bool ParseAttrs(const std::string& text, uint16_t* value) {
  *value = 0;
  if (text.empty() || SameNoCase(text, "none")) return true;
  // A leading digit selects the number form. Base 0 lets strtoul choose the radix from the prefix:
  // "0x0110" and "272" both give 0x0110, while "010" is octal and gives 8.
  if (text[0] >= '0' && text[0] <= '9') {
    char* end = nullptr;
    unsigned long v = std::strtoul(text.c_str(), &end, 0);
    // Refuses anything behind the digits, such as "12,Local", and values that do not fit the
    // 16-bit field. On overflow strtoul returns ULONG_MAX, which this range check refuses too.
    if (*end != '\0' || v > 0xFFFF) return false;
    *value = static_cast<uint16_t>(v);
    return true;
  }
  size_t start = 0;
  // With <= the loop also looks at the empty name behind a trailing comma, so "Local," is refused:
  // start becomes 6, the size of the text. After a last name without a comma, start is size + 1
  // and the loop ends.
  while (start <= text.size()) {
    size_t comma = text.find(',', start);
    if (comma == std::string::npos) comma = text.size();
    uint16_t bit;
    if (!ParseAttrName(std::string_view(text).substr(start, comma - start), &bit))
      return false;
    *value |= bit;
    start = comma + 1;
  }
  return true;
}

// Bits without a name in the table show only in the hexadecimal value, so a header with nothing
// but such bits reads "none" followed by a nonzero number.
std::string AttrText(uint16_t value) {
  std::string out;
  for (const AttrName& a : kAttrNames) {
    if (value & a.bit) {
      if (!out.empty()) out += ' ';
      out += a.name;
    }
  }
  if (out.empty()) out = "none";
  return out + Format(" (0x%04X)", value);
}

bool ParseNode(const std::string& text, hc::NodeAddress* addr) {
  return hc::ParseStrictNodeWord(text, addr);
}

std::string NodeText(int16_t net, int16_t node) { return Format("%d/%d", net, node); }

// The message text as lines: CR ends a line, LF is dropped, 0x01 shows as ^A,
// other control bytes as ^X, bytes with the top bit as \xNN.
std::vector<std::string> TextLines(std::string_view text) {
  std::vector<std::string> lines;
  std::string line;
  // The bytes are taken as unsigned so that those with the top bit compare as 0x80 and above, not
  // as negative values below 0x20.
  for (unsigned char c : text) {
    if (c == '\r') {
      lines.push_back(line);
      line.clear();
    } else if (c == '\n') {
      continue;
    } else if (c < 0x20 || c == 0x7F) {
      line += '^';
      // Adding '@' (0x40) maps a control byte to its letter: 0x01 becomes 'A', 0x1B becomes '['.
      // 0x7F lies outside that range and gets '?'.
      line += static_cast<char>(c == 0x7F ? '?' : c + '@');
    } else if (c >= 0x80) {
      line += Format("\\x%02X", c);
    } else {
      line += static_cast<char>(c);
    }
  }
  // Keeps a last line that has no CR. A text that ends in CR gets no extra empty line, while empty
  // lines between two CRs stay.
  if (!line.empty()) lines.push_back(line);
  return lines;
}

// Runs one command per call and returns the exit status: 0 for success, 1 when a command fails, 2
// for wrong usage. It borrows the environment, which must outlive it.
class Tool {
 public:
  explicit Tool(host::Env& env) : env_(env) {}

  int Run(const std::vector<std::string>& args) {
    if (args.empty()) return Usage();
    const std::string& cmd = args[0];
    std::vector<std::string> rest(args.begin() + 1, args.end());
    if (cmd == "new" && (rest.size() == 7 || rest.size() == 8)) return New(rest);
    if (cmd == "set" && rest.size() >= 2) return Set(rest);
    if (cmd == "get" && rest.size() == 2) return Get(rest[0], rest[1]);
    if (cmd == "show" && !rest.empty()) return Show(rest);
    return Usage();
  }

 private:
  int Usage() {
    Err("usage: hcmsg new FILE FROM TO ORIG DEST ATTRS SUBJECT [TEXT]\n"
        "       hcmsg set FILE (subject=TEXT | dest=N/N | orig=N/N | +ATTR | -ATTR)...\n"
        "       hcmsg get (from|to|subject|orig|dest|attr) FILE\n"
        "       hcmsg show FILE...\n");
    return 2;
  }

  void Err(const std::string& text) { env_.Print(text); }

  // Every argument is checked and put into the header in memory before the file is created, so a
  // refused argument leaves nothing on disk.
  int New(const std::vector<std::string>& a) {
    const std::string& path = a[0];
    hc::MessageHeader h = hc::ZeroHeader();
    hc::NodeAddress orig, dest;
    uint16_t attr;
    if (!hc::SetFieldText(h.fromUserName, a[1]) || !hc::SetFieldText(h.toUserName, a[2]))
      return Fail("a name holds at most 35 characters");
    if (!ParseNode(a[3], &orig) || !ParseNode(a[4], &dest))
      return Fail("a node is written net/node");
    if (!ParseAttrs(a[5], &attr)) return Fail("unknown attribute in '" + a[5] + "'");
    if (!hc::SetFieldText(h.subject, a[6]))
      return Fail("the subject holds at most 71 characters");
    hc::FillFieldText(h.dateTime, hc::FtsDateText(env_.Now()));
    h.origNet = orig.net;
    h.origNode = orig.node;
    h.destNet = dest.net;
    h.destNode = dest.node;
    h.attribute = attr;
    std::string text = a.size() > 7 ? a[7] : std::string();
    for (char& c : text)
      if (c == '\n') c = '\r';
    std::string bytes(hc::HeaderBytes(h));
    bytes += text;
    // The NUL ends the message text; Show reads up to the first one.
    bytes.push_back('\0');
    int err = host::CreateNewFile(env_, path, bytes);
    if (err != 0) return Fail(Format("can't create %s (error %d)", path.c_str(), err));
    return 0;
  }

  // Applies the operations from left to right to the header in memory and writes once at the end.
  // One bad operation therefore leaves the file as it was, and of two that set the same field the
  // later one wins.
  int Set(const std::vector<std::string>& a) {
    std::string bytes;
    hc::MessageHeader h;
    if (!Load(a[0], &bytes, &h)) return 1;
    for (size_t i = 1; i < a.size(); ++i) {
      const std::string& op = a[i];
      uint16_t bit;
      hc::NodeAddress addr;
      // rfind with position 0 tests for a prefix without searching further. A "dest=" or "orig="
      // whose address does not parse matches no later branch and ends in the error below, as does
      // an empty operation, whose op[0] is the terminating NUL.
      if (op.rfind("subject=", 0) == 0) {
        if (!hc::SetFieldText(h.subject, op.substr(8)))
          return Fail("the subject holds at most 71 characters");
      } else if (op.rfind("dest=", 0) == 0 && ParseNode(op.substr(5), &addr)) {
        h.destNet = addr.net;
        h.destNode = addr.node;
      } else if (op.rfind("orig=", 0) == 0 && ParseNode(op.substr(5), &addr)) {
        h.origNet = addr.net;
        h.origNode = addr.node;
      } else if ((op[0] == '+' || op[0] == '-') && ParseAttrName(op.substr(1), &bit)) {
        if (op[0] == '+')
          h.attribute |= bit;
        else
          h.attribute &= static_cast<uint16_t>(~bit);
      } else {
        return Fail("can't understand '" + op + "'");
      }
    }
    // Load has made sure that a whole header is there, so this swaps just those bytes and keeps
    // the text behind them.
    bytes.replace(0, hc::kHeaderSize, hc::HeaderBytes(h));
    int err = host::ReplaceFileContent(env_, a[0], bytes);
    if (err != 0) return Fail(Format("can't write %s (error %d)", a[0].c_str(), err));
    return 0;
  }

  // Prints the bare value on a line of its own. The field name is looked at only after the file
  // has loaded, so an unreadable file gives status 1 even when the field is unknown too.
  int Get(const std::string& field, const std::string& path) {
    std::string bytes;
    hc::MessageHeader h;
    if (!Load(path, &bytes, &h)) return 1;
    std::string value;
    if (field == "from") value = hc::FieldText(h.fromUserName);
    else if (field == "to") value = hc::FieldText(h.toUserName);
    else if (field == "subject") value = hc::FieldText(h.subject);
    else if (field == "orig") value = NodeText(h.origNet, h.origNode);
    else if (field == "dest") value = NodeText(h.destNet, h.destNode);
    else if (field == "attr") value = Format("0x%04X", h.attribute);
    else return Usage();
    env_.Print(value + "\n");
    return 0;
  }

  // A file that does not load is reported and skipped; the others are still shown, and the status
  // is 1 at the end.
  int Show(const std::vector<std::string>& paths) {
    int status = 0;
    for (const std::string& path : paths) {
      std::string bytes;
      hc::MessageHeader h;
      if (!Load(path, &bytes, &h)) {
        status = 1;
        continue;
      }
      std::string_view text = std::string_view(bytes).substr(hc::kHeaderSize);
      // Without a NUL, find returns npos and the whole rest counts as text.
      text = text.substr(0, text.find('\0'));
      std::string out = Format("%s\n", path.c_str());
      out += "  From:    " + hc::FieldText(h.fromUserName) + " on " +
             NodeText(h.origNet, h.origNode) + "\n";
      out += "  To:      " + hc::FieldText(h.toUserName) + " on " +
             NodeText(h.destNet, h.destNode) + "\n";
      out += "  Subject: " + hc::FieldText(h.subject) + "\n";
      out += "  Date:    " + hc::FieldText(h.dateTime) + "\n";
      out += "  Attr:    " + AttrText(h.attribute) + "\n";
      // Only the first text line carries the label; the later ones get blanks of the same width,
      // 11 columns. An empty text prints no such line at all.
      const char* label = "  Text:    ";
      for (const std::string& line : TextLines(text)) {
        out += label + line + "\n";
        label = "           ";
      }
      env_.Print(out);
    }
    return status;
  }

  // Prints its own error when it returns false, so callers only pass on status 1. The size is
  // checked before decoding, which lets callers cut the bytes at kHeaderSize without a check of
  // their own; *h is set only on success.
  bool Load(const std::string& path, std::string* bytes, hc::MessageHeader* h) {
    int err = host::ReadWholeFile(env_, path, bytes);
    if (err != 0) {
      Fail(Format("can't read %s (error %d)", path.c_str(), err));
      return false;
    }
    if (bytes->size() < hc::kHeaderSize) {
      Fail(path + " is too short for a message");
      return false;
    }
    *h = hc::DecodeHeader(*bytes);
    return true;
  }

  // Returns 1 so that a command can report and end in a single return statement.
  int Fail(const std::string& why) {
    Err("hcmsg: " + why + "\n");
    return 1;
  }

  host::Env& env_;
};

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  auto env = host::NewPosixEnv();
  // env owns the environment until main returns, so the reference held by the temporary Tool stays
  // valid for the whole run.
  return Tool(*env).Run(args);
}
