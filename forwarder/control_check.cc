#include "forwarder/control_check.h"

#include <cctype>
#include <string>
#include <vector>

#include "common/error_line.h"
#include "common/format.h"
#include "common/message_header.h"
#include "common/node_files.h"
#include "forwarder/config.h"

namespace hc {
namespace {

struct CheckedDirectory {
  const char* keyword;
  const std::string* value;
  bool needed;           // a run does nothing useful without it
  const char* wildcard;  // the files a run looks for there (common/node_files.h)
};

// A pattern as the check shows it: in capitals, as listed names are.
std::string Shown(const char* wildcard) {
  std::string s = wildcard;
  for (char& ch : s) ch = char(std::toupper(static_cast<unsigned char>(ch)));
  return s;
}

void CheckDirectory(RunContext& ctx, const CheckedDirectory& d) {
  if (d.value->empty()) {
    if (d.needed)
      ctx.Print(Format("Hopcarry ERROR: No %s statement in control file\n", d.keyword));
    else
      ctx.Print(Format("%s is not set\n", d.keyword));
    return;
  }
  std::vector<host::ListedFile> files;
  if (int err = ctx.env.ListDirectory(*d.value, d.wildcard, &files); err != 0) {
    ctx.Print(CantListLine(err, d.keyword, *d.value));
    return;
  }
  ctx.Print(Format("%s directory '%s': %zu files %s\n", d.keyword, d.value->c_str(),
                   files.size(), Shown(d.wildcard).c_str()));
}

// A transit path in `transitDir`, which the keyword's `dir` holds (or is),
// must fit a subject: the run refuses one that does not, and the file
// waits where it is.
void CheckTransitPathRoom(RunContext& ctx, const char* keyword, const std::string& dir,
                          const std::string& transitDir) {
  const size_t longest = transitDir.size() + TransitNameFor(ctx.TransitOwner(), 0).size();
  if (dir.empty() || longest <= kMaxSubject) return;
  ctx.Print(Format("Warning: %s directory '%s' is too deep: a transit path there takes %zu "
                   "characters, a subject holds %zu\n",
                   keyword, dir.c_str(), longest, kMaxSubject));
}

}  // namespace

int CheckControlFile(RunContext& ctx) {
  ctx.run.DebugFlag = true;  // each statement reports what it set
  if (!ReadControlFile(ctx)) return 1;
  const Config& c = ctx.config;
  if (c.OwnAddress.Node() == kNoAddress)
    ctx.Print("Hopcarry ERROR: No NODE statement in control file\n");
  const CheckedDirectory dirs[] = {
      {"MSGS", &c.MessageDir, true, kMessagePattern},
      {"FILES", &c.FilesDir, true, kTransitPattern},
      {"ARCMAIL", &c.ArcmailDir, false, "*"},  // every file there may be sent
      {"OUTBOUND", &c.OutboundDir, false, kFloPattern},
  };
  for (const CheckedDirectory& d : dirs) CheckDirectory(ctx, d);
  CheckTransitPathRoom(ctx, "FILES", c.FilesDir, c.FilesDir);
  CheckTransitPathRoom(ctx, "OUTBOUND", c.OutboundDir, ExportDirectory(c.OutboundDir));
  // Every new attach for such a neighbour would travel under a transit
  // name, which a neighbour without a forwarder cannot use.
  for (NodeAddress a : c.Routes.RoutedToThemselves())
    ctx.Print(Format("Warning: %d/%d is routed through itself: name it in SEND-TO instead\n",
                     a.net, a.node));
  // The statements were reported one by one above.
  ctx.Print("This node is " + AddressText(c.OwnAddress) + "\n");
  for (const FtnAddress& aka : c.Akas) ctx.Print("Also known as " + AddressText(aka) + "\n");
  ctx.Print(ctx.ErrorLinePrinted ? "Check: problems found, see the lines above\n"
                                 : "Check: no problems found\n");
  return ctx.ErrorLinePrinted ? 1 : 0;
}

}  // namespace hc
